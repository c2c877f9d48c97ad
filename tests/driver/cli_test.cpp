// kartos as a Linux user meets it, driven through the installed program (cmake --install into
// a staging prefix): its options, the device list, -o for every device family, the messages
// on standard error with the system's reasons, the checks before drawing, the key waits (only
// on a terminal, ended by a key or Ctrl-C), the progress line (only on a terminal), the
// manual pages and the shell completion. A pseudo-terminal stands in for the user's terminal;
// runs as an ordinary user (setpriv) show what root would never see.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/pty.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using zv::test::read_file;
using zv::test::RunOptions;
using zv::test::RunResult;
using zv::test::TempDir;
using zv::test::write_file;

// The build passes the staging prefix in as a macro. The programs, the device files in lib/zv, the
// manual pages and the completion script are looked up below it, so the tests need a finished
// install there and do not look at the build tree.
const fs::path INSTALL_PREFIX = ZV_INSTALL_STAGE;

std::string kartos() {
    return (INSTALL_PREFIX / "bin" / "kartos").string();
}

// Counts the places where part begins in text. The search resumes one character after the last
// hit, so overlapping hits count too: "aa" is found twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A directory of the test's own with the example graph in it, open to an ordinary user.
struct WorkDir : TempDir {
    // The directory and the graph get all permission bits because some launches run as uid 65534,
    // which must enter the directory, read the graph and create output beside it. Cases about
    // missing permissions take bits away again afterwards.
    WorkDir() : TempDir("zvcli") {
        fs::permissions(path(), fs::perms::all);
        fs::copy_file(fs::path(ZV_SOURCE_DIR) / "examples" / "CHART.GRF", path() / "CHART.GRF");
        fs::permissions(path() / "CHART.GRF", fs::perms::all);
    }
    fs::path operator/(const std::string& name) const { return path() / name; }
};

// Describes one start of a program. Both ways of running, through pipes and on a pseudo-terminal,
// turn it into an argument vector with command_of and into options with options_of, so a new field
// has to be handled in one of those two.
struct Launch {
    std::vector<std::string> args;
    fs::path cwd;
    std::string input;             // written to standard input
    bool keep_input_open = false;  // standard input never reaches its end
    bool as_user = false;          // run as the ordinary user nobody
    int timeout_ms = 20000;

    // Not explicit, so that a test can write run({{"-l"}, dir.path()}) and have the braces become
    // a Launch. Fields other than the arguments and the directory are set on a named Launch before
    // it is run.
    Launch(std::vector<std::string> arguments, fs::path directory = ".")
        : args(std::move(arguments)), cwd(std::move(directory)) {}
};

// The argument vector: the program, or setpriv running it as nobody.
std::vector<std::string> command_of(const Launch& l, const std::string& program) {
    std::vector<std::string> argv;
    // Changing the user needs root, so tests check program_dir_open_to_users before they set
    // as_user. Clearing the supplementary groups matters because a group left over from root could
    // still open a file that the test expects to be refused.
    if (l.as_user) argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    argv.push_back(program);
    argv.insert(argv.end(), l.args.begin(), l.args.end());
    return argv;
}

// In the launch's directory, without a display.
RunOptions options_of(const Launch& l) {
    RunOptions o;
    o.cwd = l.cwd;
    // Taking both variables out makes the result independent of the desktop session the tests are
    // started from. The screen devices are expected to write a picture file here.
    o.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
    // Assigned even when the text is empty, in which case the program meets the end of its input
    // at once unless keep_input_open is set. A terminal run resets this member again.
    o.input = l.input;
    o.keep_input_open = l.keep_input_open;
    o.timeout = std::chrono::milliseconds(l.timeout_ms);
    return o;
}

// Runs a program with pipes for its three standard streams.
RunResult run(const Launch& l, const std::string& program = kartos()) {
    return zv::test::run(command_of(l, program), options_of(l));
}

// kartos on a pseudo-terminal of 80 x 25: its standard input, output and error are the
// terminal, and what it writes there is collected.
struct TerminalRun {
    // Starting the process needs the address of the pseudo-terminal, which on_terminal puts into
    // the options. This works because terminal is declared before process: members are constructed
    // in the order of their declaration, whatever the initialiser list says.
    explicit TerminalRun(const Launch& l) : process(command_of(l, kartos()), on_terminal(l)) {}
    RunOptions on_terminal(const Launch& l) {
        RunOptions o = options_of(l);
        // The keyboard is the terminal here, so the input prepared for a pipe is dropped; keys are
        // sent later with type().
        o.input.reset();
        o.terminal = &terminal;
        return o;
    }
    bool wait_for(const std::string& text) { return terminal.wait_for_text(text); }
    void type(const std::string& keys) {
        if (!terminal.type(keys)) ADD_FAILURE() << "write to pty";
    }
    // Whether the program is still running after `ms` milliseconds.
    bool still_running_after(int ms) { return !ended_within(ms); }
    // The exit code, or -1 when the program did not end within the time.
    int exit_code(int ms = 10000) {
        // Returns as soon as the program ends, so a generous time costs nothing in a passing test.
        // The value -1 cannot be mistaken for one of the exit codes the tests expect, which are
        // all zero or above.
        const auto result = ended_within(ms);
        return result ? result->exit_code : -1;
    }
    // Holds what has been read from the terminal so far. It is complete only after the program has
    // ended and ended_within has made its last read.
    const std::string& seen() const { return terminal.seen(); }

  private:
    std::optional<RunResult> ended_within(int ms) {
        // The callback empties the terminal while the wait goes on. A pseudo-terminal buffers a
        // limited amount, and a program that writes much progress text would block on a full
        // buffer and never reach its end.
        auto result = process.end_within(std::chrono::milliseconds(ms),
                                         [&] { terminal.read(std::chrono::milliseconds(0)); });
        // What the program wrote just before its end.
        if (result) terminal.read(std::chrono::milliseconds(20));
        return result;
    }

  public:
    // Must stay above process: it is then constructed before the program that uses it starts, and
    // destroyed after the process object is gone.
    zv::test::Pty terminal{80, 25};
    zv::test::Process process;
};

// Condition for the cases that run as nobody: the staged lib/zv/kartos exists and the tests
// themselves run as root, without which setpriv cannot change the user. Where it is false those
// cases are skipped, not failed.
bool program_dir_open_to_users() {
    return access((INSTALL_PREFIX / "lib" / "zv" / "kartos").c_str(), F_OK) == 0 && geteuid() == 0;
}

// ---- Options ---------------------------------------------------------------------------------

struct OptionCase {
    // Becomes the last part of the test's name through the lambda at the end of the instantiation,
    // so it must be unique in the table and consist of letters, digits and underscores.
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* out_has;  // "" : standard output stays empty
    const char* err_has;  // "" : standard error stays empty
};

// GoogleTest finds this overload by the type of the parameter and uses it in its messages. Without
// it a failing case would be shown as the raw bytes of the structure.
void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << c.name;
}

class Options : public ::testing::TestWithParam<OptionCase> {};

// Runs one row of the table in a fresh directory. An empty expectation is a strict one: the stream
// must then be empty, whereas a text that is given need only occur somewhere in it.
TEST_P(Options, AnswerWithTheirTextAndExitCode) {
    const OptionCase& c = GetParam();
    WorkDir dir;
    RunResult r = run({c.args, dir.path()});
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    if (*c.out_has)
        EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
    else
        EXPECT_EQ(r.out, "");
    if (*c.err_has)
        EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    else
        EXPECT_EQ(r.err, "");
    // A refused command line draws nothing.
    if (c.code == 2) EXPECT_FALSE(fs::exists(dir / "plot.hpgl"));
}

// Exit code 2 stands for a refused command line, 101 and 104 for files not found. The last two
// rows fix how words are sorted: after "--" the word -x.grf is a graph file and gives 104, and -q
// behind the graph file is taken as a device name, so the program looks for -q.CFG and ends with
// 101.
INSTANTIATE_TEST_SUITE_P(
    Kartos, Options,
    ::testing::Values(
        OptionCase{"Help", {"--help"}, 0, "Usage: kartos [-q] [-o FILE] GRAPHFILE", ""},
        OptionCase{"ShortHelp", {"-h"}, 0, "--list-devices", ""},
        OptionCase{"Version", {"--version"}, 0, "kartos 1.0.0\n", ""},
        OptionCase{"ShortVersion", {"-V"}, 0, "kartos 1.0.0\n", ""},
        OptionCase{"UnknownLongOption",
                   {"--foo", "CHART.GRF"},
                   2,
                   "",
                   "kartos: unknown option '--foo'\nUsage: kartos"},
        OptionCase{"UnknownShortOption",
                   {"-x", "CHART.GRF", "HPGLFILE"},
                   2,
                   "",
                   "kartos: unknown option '-x'\nUsage: kartos"},
        OptionCase{"OutputWithoutFile", {"-o"}, 2, "", "option '-o' needs an argument"},
        OptionCase{"NoGraphFile", {}, 2, "", "Usage: kartos"},
        OptionCase{"MoreThanThreePositionals",
                   {"CHART.GRF", "HPGLFILE", "0:0", "x"},
                   2,
                   "",
                   "kartos: too many arguments\nUsage: kartos"},
        OptionCase{"DoubleDashEndsTheOptions",
                   {"--", "-x.grf"},
                   104,
                   "",
                   "kartos: Graph File -x.grf not found\n"},
        OptionCase{"AnOptionAfterTheGraphFileIsTheDevice",
                   {"CHART.GRF", "-q"},
                   101,
                   "",
                   "kartos: File -q.CFG not found\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KartosHelp, NamesTheProgramDirectory) {
    RunResult r = run({{"--help"}});
    EXPECT_EQ(r.exit_code, 0);
    // The expected path has its symbolic links resolved, because the help is expected to show the
    // real directory. The blanks before it and the slash and line end after it make sure that the
    // whole path is compared, not a part of a longer one.
    const std::string dir = fs::canonical(INSTALL_PREFIX / "lib" / "zv").string();
    EXPECT_NE(r.out.find("  " + dir + "/\n"), std::string::npos) << r.out;
}

TEST(KartosQuiet, LeavesOutBannerProgressAndNoticeButNotErrors) {
    WorkDir dir;
    RunResult loud = run({{"CHART.GRF", "HPGLFILE"}, dir.path()});
    EXPECT_EQ(loud.exit_code, 0);
    // The whole text is compared, which also fixes the order: banner, progress, then the notice
    // with the file name.
    EXPECT_EQ(loud.err, "KARTOS in operation\nPlotting on Device\nkartos: Written to plot.hpgl\n");
    EXPECT_EQ(loud.out, "");
    // Removed so that the size check further down can be met only by a plot the quiet run has
    // drawn itself.
    fs::remove(dir / "plot.hpgl");
    RunResult quiet = run({{"-q", "CHART.GRF", "HPGLFILE"}, dir.path()});
    EXPECT_EQ(quiet.exit_code, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_GT(fs::file_size(dir / "plot.hpgl"), 1000u);
    // Quiet silences what a successful run says. An error must still come through, here as the
    // single line on standard error and as the exit code.
    RunResult failing = run({{"--quiet", "NOSUCH.GRF"}, dir.path()});
    EXPECT_EQ(failing.exit_code, 104);
    EXPECT_EQ(failing.err, "kartos: Graph File NOSUCH.GRF not found\n");
}

TEST(KartosGraphFile, IsFoundWithoutRegardToCase) {
    WorkDir dir;
    // Both names are given in small letters: the graph is stored as CHART.GRF and the device file
    // is installed as HPGLFILE.CFG.
    RunResult plot = run({{"-q", "chart.grf", "hpglfile"}, dir.path()});
    EXPECT_EQ(plot.exit_code, 0) << plot.err;
    EXPECT_TRUE(fs::exists(dir / "plot.hpgl"));
    // The picture beside the graph is named after the file found.
    RunResult screen = run({{"chart.grf", "EGA"}, dir.path()});
    EXPECT_EQ(screen.exit_code, 0) << screen.err;
    EXPECT_EQ(screen.err, "kartos: Picture written to CHART.GRF.png\n");
    EXPECT_TRUE(fs::exists(dir / "CHART.GRF.png"));
}

// ---- -o for every device family ----------------------------------------------------------------

struct OutputCase {
    // Like the other case tables, this name ends up in the test name and in failure messages.
    const char* name;
    const char* device;
    const char* signature;     // how the output begins
    const char* default_file;  // what the device writes without -o ("" : a device)
    bool screen;
};

void PrintTo(const OutputCase& c, std::ostream* os) {
    *os << c.name;
}

class Output : public ::testing::TestWithParam<OutputCase> {};

// Checks that -o replaces the place a device would write to by itself: the data must be in
// drawn.out, and neither the device's default file nor the default picture may appear beside it.
TEST_P(Output, GoesToTheNamedFile) {
    const OutputCase& c = GetParam();
    WorkDir dir;
    RunResult r = run({{"-o", "drawn.out", "CHART.GRF", c.device}, dir.path()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string bytes = read_file(dir / "drawn.out");
    // Searching backwards from position 0 can match at the very beginning alone, so this is a test
    // for a prefix that does not scan the rest of the output.
    EXPECT_EQ(bytes.rfind(c.signature, 0), 0u) << c.device;
    // More than the opening sequence must be there, so a device that starts up and then draws
    // nothing is noticed.
    EXPECT_GT(bytes.size(), 500u);
    // The test for an empty name is needed: joining "" to the directory yields the directory
    // itself, which exists, and the expectation would fail for devices without a default file.
    if (*c.default_file) EXPECT_FALSE(fs::exists(dir / c.default_file));
    EXPECT_FALSE(fs::exists(dir / "CHART.GRF.png"));
    const std::string notice =
        c.screen ? "kartos: Picture written to drawn.out\n" : "kartos: Written to drawn.out\n";
    // Compares just the end of the text, as banner and progress may come first. The minimum keeps
    // the subtraction from wrapping: with 10 bytes of messages and a notice of 29 the start is 10
    // - 10 = 0 and the short text is compared whole, where 10 - 29 would make substr throw.
    EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), notice.size())), notice);
    EXPECT_EQ(r.out, "");
}

// Draws the same graph twice, into a file and to standard output, and wants identical bytes. A
// message that slipped into standard output would therefore show up as a difference, even in the
// middle of the data.
TEST_P(Output, DashIsStandardOutputAndMessagesStayOnStandardError) {
    const OutputCase& c = GetParam();
    WorkDir dir;
    RunResult file = run({{"-q", "-o", "drawn.out", "CHART.GRF", c.device}, dir.path()});
    ASSERT_EQ(file.exit_code, 0) << file.err;
    RunResult r = run({{"-o", "-", "CHART.GRF", c.device}, dir.path()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, read_file(dir / "drawn.out")) << "the same bytes as into a file";
    // The reverse check: the data must not turn up among the messages.
    EXPECT_EQ(r.err.find(c.signature), std::string::npos);
    if (!c.screen) EXPECT_NE(r.err.find("kartos: Written to standard output\n"), std::string::npos);
    if (*c.default_file) EXPECT_FALSE(fs::exists(dir / c.default_file));
}

// One row for each way a device delivers its output. EPSON prints to a port and EGA draws a
// picture, so both have an empty default file and the check for one is left out.
INSTANTIATE_TEST_SUITE_P(
    EveryFamily, Output,
    ::testing::Values(OutputCase{"PenPlotter", "HPGLFILE", "IN;SP1;PA", "plot.hpgl", false},
                      OutputCase{"PrinterOnAPort", "EPSON", "\x1b@", "", false},
                      OutputCase{"PrinterToFile", "EPSNFILE", "\x1b@", "epson.prn", false},
                      OutputCase{"EscP2Printer", "ESC2FILE", "\x1b@", "escp2.prn", false},
                      OutputCase{"Screen", "EGA", "\x89PNG\r\n", "", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs without -o, so the file names in the notices come from the shipped device files themselves.
TEST(KartosPrinterToFile, ShippedDevicesWriteTheirFilesAndSaySo) {
    WorkDir dir;
    RunResult epson = run({{"CHART.GRF", "EPSNFILE"}, dir.path()});
    EXPECT_EQ(epson.exit_code, 0) << epson.err;
    EXPECT_NE(epson.err.find("kartos: Written to epson.prn\n"), std::string::npos);
    RunResult escp2 = run({{"CHART.GRF", "ESC2FILE"}, dir.path()});
    EXPECT_EQ(escp2.exit_code, 0) << escp2.err;
    // netpbm reads the ESC/P2 page back: 8 inches at 180 dpi.
    RunResult pbm = run({{"-c", "escp2topbm < escp2.prn | pnmfile"}, dir.path()}, "sh");
    // The expected width is 8 x 180 = 1440 dots. The height is left open, and the messages of the
    // shell are printed on failure because a missing netpbm would show there.
    EXPECT_NE(pbm.out.find("1440 by"), std::string::npos) << pbm.out << pbm.err;
}

// ---- The device list ---------------------------------------------------------------------------

TEST(KartosListDevices, ShowsEveryDeviceFileWithKindPlaceAndDescription) {
    WorkDir dir;
    // Three files for three rules: this one is a device known to the current directory alone, with
    // UNIT 2 for a pen plotter.
    write_file(dir / "LOCAL.CFG", "! a plotter of this directory\r\nUNIT = 2\r\nDEVICE = x\r\n");
    // Differs from the shipped EGA.CFG in case and in its unit, so the list shows which of the two
    // files was taken.
    write_file(dir / "egA.cfg", "UNIT = 1\r\n");
    // Has the extension of a device file but no UNIT line, and must therefore be left out of the
    // list.
    write_file(dir / "ZV.CFG", "Use Color: Yes\r\n");
    RunResult r = run({{"-l"}, dir.path()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("DEVICE", 0), 0u);
    EXPECT_NE(lines[0].find("KIND"), std::string::npos);
    EXPECT_NE(lines[0].find("DESCRIPTION"), std::string::npos);
    // Finds the line that begins with the name and a blank. The blank keeps EPSON from matching
    // the line of EPSONT. A missing device gives "", in which no text is found, so the
    // expectations below fail cleanly for it. Case counts, which is how egA and EGA are told
    // apart.
    auto row = [&](const std::string& name) -> std::string {
        for (const auto& l : lines)
            if (l.rfind(name + " ", 0) == 0) return l;
        return "";
    };
    // Every device file the installation ships is listed, with its kind.
    int shipped = 0;
    for (const auto& e : fs::directory_iterator(INSTALL_PREFIX / "lib" / "zv")) {
        const std::string file = e.path().filename().string();
        if (e.path().extension() != ".CFG") continue;
        // Cuts off the four characters of ".CFG", which the line above has made sure of: "VGA.CFG"
        // gives "VGA".
        const std::string name = file.substr(0, file.size() - 4);
        if (name == "EGA") continue;  // hidden by the current directory's egA.cfg
        ++shipped;
        EXPECT_NE(row(name), "") << name;
    }
    // Keeps the loop from passing on an empty or half-filled installation, where there would be
    // few rows or none to look for.
    EXPECT_GE(shipped, 15);
    EXPECT_NE(row("EPSNFILE").find("raster printer"), std::string::npos);
    EXPECT_NE(row("EPSNFILE").find("program"), std::string::npos);
    EXPECT_NE(row("EPSNFILE").find("To File: Epson 9-pin printer data written into the file"),
              std::string::npos);
    EXPECT_NE(row("EPSONT").find("raster printer, turned"), std::string::npos);
    EXPECT_NE(row("HPGLFILE").find("pen plotter"), std::string::npos);
    EXPECT_NE(row("VGA").find("screen"), std::string::npos);
    EXPECT_NE(row("LOCAL").find("pen plotter"), std::string::npos);
    EXPECT_NE(row("LOCAL").find("current"), std::string::npos);
    // The current directory's file hides the program directory's, as the lookup does.
    EXPECT_NE(row("egA").find("screen (LOW)"), std::string::npos);
    EXPECT_NE(row("egA").find("current"), std::string::npos);
    // The device appears once, under the spelling of the file that wins; the hidden file must not
    // have a line of its own.
    EXPECT_EQ(row("EGA"), "");
    EXPECT_EQ(row("ZV"), "") << "no UNIT line: no device";
}

// ---- Messages, reasons and the checks before drawing ------------------------------------------

struct MessageCase {
    const char* name;
    // Called with the fresh directory before the program starts, to create or lock what the case
    // is about.
    std::function<void(const WorkDir&)> prepare;
    std::vector<std::string> args;
    // Needed wherever a permission is refused, because root passes the permission bits of files
    // and directories.
    bool as_user;
    int code;
    const char* err;  // the whole of standard error
};

void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << c.name;
}

class Messages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(Messages, GoToStandardErrorWithTheReason) {
    const MessageCase& c = GetParam();
    // Comes first, so that a case that cannot be tried here is reported as skipped before anything
    // is set up.
    if (c.as_user && !program_dir_open_to_users()) GTEST_SKIP() << "needs root to change user";
    WorkDir dir;
    c.prepare(dir);
    Launch l{c.args, dir.path()};
    l.as_user = c.as_user;
    RunResult r = run(l);
    EXPECT_EQ(r.exit_code, c.code);
    // The whole text must match, so a banner printed before the failure was found would make the
    // case fail.
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    // Failures found before the drawing leave no scratch files and no picture behind.
    EXPECT_FALSE(fs::exists(dir / "TEMP123.A"));
}

// For cases that need no more than the example graph that WorkDir has already copied.
void nothing(const WorkDir&) {}

// Codes are grouped by what could not be opened: 104 for the graph, 101 for the device file, 110
// for the output. A graph or device file that is simply missing gives one line; when it is there
// but cannot be used, a second line adds the system's reason. For outputs the reason is expected
// each time. With PORTS.MAP the first line names the port, LPT1, and the second the path it is
// mapped to.
INSTANTIATE_TEST_SUITE_P(
    Kartos, Messages,
    ::testing::Values(
        MessageCase{"GraphMissing",
                    nothing,
                    {"NOSUCH.GRF"},
                    false,
                    104,
                    "kartos: Graph File NOSUCH.GRF not found\n"},
        MessageCase{"GraphIsADirectory",
                    [](const WorkDir& d) { fs::create_directory(d / "D.GRF"); },
                    {"D.GRF"},
                    false,
                    104,
                    "kartos: Graph File D.GRF not found\nkartos: D.GRF: Is a directory\n"},
        MessageCase{
            "GraphNotReadable",
            [](const WorkDir& d) { fs::permissions(d / "CHART.GRF", fs::perms::none); },
            {"CHART.GRF"},
            true,
            104,
            "kartos: Graph File CHART.GRF not found\nkartos: CHART.GRF: Permission denied\n"},
        MessageCase{"DeviceFileMissing",
                    nothing,
                    {"CHART.GRF", "NOPE"},
                    false,
                    101,
                    "kartos: File NOPE.CFG not found\n"},
        MessageCase{"DeviceFileIsADirectory",
                    [](const WorkDir& d) { fs::create_directory(d / "DIRDEV.CFG"); },
                    {"CHART.GRF", "DIRDEV"},
                    false,
                    101,
                    "kartos: File DIRDEV.CFG not found\nkartos: DIRDEV.CFG: Is a directory\n"},
        MessageCase{"DeviceFileNotReadable",
                    [](const WorkDir& d) {
                        write_file(d / "LOCKED.CFG", "UNIT = 2\r\n");
                        // With no permission bits left, even looking into the file is refused to
                        // nobody, while its name remains visible in the directory. That is what
                        // separates this case from a missing file.
                        fs::permissions(d / "LOCKED.CFG", fs::perms::none);
                    },
                    {"CHART.GRF", "LOCKED"},
                    true,
                    101,
                    "kartos: File LOCKED.CFG not found\nkartos: LOCKED.CFG: Permission denied\n"},
        MessageCase{"OutputDirectoryMissing",
                    nothing,
                    {"-o", "nodir/x.hpgl", "CHART.GRF", "HPGLFILE"},
                    false,
                    110,
                    "kartos: Unable to open file nodir/x.hpgl\n"
                    "kartos: nodir/x.hpgl: No such file or directory\n"},
        MessageCase{"OutputIsADirectory",
                    [](const WorkDir& d) { fs::create_directory(d / "out.prn"); },
                    {"-o", "out.prn", "CHART.GRF", "EPSON"},
                    false,
                    110,
                    "kartos: Unable to open file out.prn\nkartos: out.prn: Is a directory\n"},
        // Checked before the drawing: no banner, no "Dumping Raster...".
        MessageCase{
            "PrinterThatDoesNotExist",
            [](const WorkDir& d) { write_file(d / "PORTS.MAP", "LPT1 = /dev/zv-no-printer\r\n"); },
            {"CHART.GRF", "EPSON"},
            false,
            110,
            "kartos: Unable to open file LPT1\n"
            "kartos: /dev/zv-no-printer: No such file or directory\n"},
        MessageCase{
            "PlotterFileInAReadOnlyDirectory",
            [](const WorkDir& d) {
                // Mode 0755. The user nobody is neither the owner nor in a group of the directory,
                // so the bits for others decide: it can enter and read the graph but cannot create
                // plot.hpgl.
                fs::permissions(d.path(), fs::perms::owner_all | fs::perms::group_read |
                                              fs::perms::group_exec | fs::perms::others_read |
                                              fs::perms::others_exec);
            },
            {"CHART.GRF", "HPGLFILE"},
            true,
            110,
            "kartos: Unable to open file plot.hpgl\nkartos: plot.hpgl: Permission denied\n"},
        MessageCase{
            "PrinterFileInAReadOnlyDirectory",
            [](const WorkDir& d) {
                // Mode 0705, again without the right to write for others. The printer's file must
                // be refused before any raster is drawn.
                fs::permissions(d.path(), fs::perms::owner_all | fs::perms::others_read |
                                              fs::perms::others_exec);
            },
            {"CHART.GRF", "EPSNFILE"},
            true,
            110,
            "kartos: Unable to open file epson.prn\nkartos: epson.prn: Permission denied\n"},
        MessageCase{"ScreenPictureInAReadOnlyDirectory",
                    [](const WorkDir& d) {
                        // The same directory mode for a screen device, whose picture would be
                        // created beside the graph under the graph's name.
                        fs::permissions(d.path(), fs::perms::owner_all | fs::perms::others_read |
                                                      fs::perms::others_exec);
                    },
                    {"CHART.GRF", "VGA"},
                    true,
                    110,
                    "kartos: Unable to open file CHART.GRF.png\n"
                    "kartos: CHART.GRF.png: Permission denied\n"},
        MessageCase{"FullDeviceOffersRetryAndTheEndOfInputAborts",
                    nothing,
                    {"-o", "/dev/full", "CHART.GRF", "HPGLFILE"},
                    false,
                    100,
                    // The plotter's device opens at its start, before the banner.
                    "kartos: Write fault writing device full    ; Retry or Abort?\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Waits -------------------------------------------------------------------------------------

TEST(KartosWaits, NoKeyWaitWithoutATerminal) {
    WorkDir dir;
    Launch l{{"NOSUCH.GRF"}, dir.path()};
    l.keep_input_open = true;  // a keyboard that never types and never ends
    // Shorter than the default of 20 seconds, so that a wrong wait fails quickly.
    l.timeout_ms = 5000;
    RunResult r = run(l);
    EXPECT_FALSE(r.timed_out) << "waited for a key without a terminal";
    EXPECT_EQ(r.exit_code, 104);
    EXPECT_EQ(r.err.find("Press a key"), std::string::npos);
}

TEST(KartosWaits, RetryQuestionTakesItsAnswerFromAnyInput) {
    WorkDir dir;
    // Writing to /dev/full fails each time with "no space left", which makes a retry fail as
    // surely as the first attempt.
    Launch retry{{"-o", "/dev/full", "CHART.GRF", "HPGLFILE"}, dir.path()};
    retry.input = "xr";  // x is ignored, r retries (and fails again), then the end: Abort
    RunResult twice = run(retry);
    EXPECT_EQ(twice.exit_code, 100);
    // Asked once for the first failure and once more after r, which makes two. The ignored x must
    // not print the question again.
    EXPECT_EQ(count_of(twice.err, "; Retry or Abort?\n"), 2u) << twice.err;
    Launch abort{{"-o", "/dev/full", "CHART.GRF", "HPGLFILE"}, dir.path()};
    // The a aborts at once, and the r behind it must have no effect: a second question would raise
    // the count to 2.
    abort.input = "ar";
    // Keeps the input from ending, so that the abort can come from the letter a and not from the
    // end of input.
    abort.keep_input_open = true;
    RunResult once = run(abort);
    EXPECT_FALSE(once.timed_out);
    EXPECT_EQ(once.exit_code, 100);
    EXPECT_EQ(count_of(once.err, "; Retry or Abort?\n"), 1u) << once.err;
}

TEST(KartosWaits, OnATerminalTheErrorSaysPressAKeyAndWaitsForIt) {
    WorkDir dir;
    TerminalRun t({{"NOSUCH.GRF"}, dir.path()});
    // The terminal turns a line end written by the program into CR LF, hence \r\n here where the
    // tests with pipes expect \n.
    ASSERT_TRUE(t.wait_for("kartos: Graph File NOSUCH.GRF not found\r\nPress a key to end"))
        << t.seen();
    // Shows that the program really waits and has not just printed the prompt on its way out. A
    // single key without Enter must then end it.
    EXPECT_TRUE(t.still_running_after(300));
    t.type("x");
    EXPECT_EQ(t.exit_code(), 104);
}

TEST(KartosWaits, CtrlCEndsTheKeyWaitAndTheErrorsExitCodeStands) {
    WorkDir dir;
    TerminalRun t({{"CHART.GRF", "NOPE"}, dir.path()});
    ASSERT_TRUE(t.wait_for("Press a key to end")) << t.seen();
    EXPECT_TRUE(t.still_running_after(200));
    // Byte 3 is what a terminal sends for Ctrl-C. The program must end with the code of the error
    // it has already reported, not with one that stands for an interruption.
    t.type("\x03");
    EXPECT_EQ(t.exit_code(), 101);
}

TEST(KartosWaits, CtrlCAnswersTheRetryQuestionWithAbort) {
    WorkDir dir;
    TerminalRun t({{"-o", "/dev/full", "CHART.GRF", "HPGLFILE"}, dir.path()});
    ASSERT_TRUE(t.wait_for("; Retry or Abort?")) << t.seen();
    EXPECT_TRUE(t.still_running_after(200));
    // At this question Ctrl-C counts as the answer Abort, so the code is 100, the same as for the
    // letter a or the end of input.
    t.type("\x03");
    EXPECT_EQ(t.exit_code(), 100);
}

// ---- Progress ----------------------------------------------------------------------------------

TEST(KartosProgress, OnATerminalALineRewrittenInPlaceAndErasedAtTheEnd) {
    WorkDir dir;
    TerminalRun t({{"CHART.GRF", "EPSNFILE"}, dir.path()});
    // Waiting for the end comes before looking at the text, because the wait is also what collects
    // the output.
    ASSERT_EQ(t.exit_code(20000), 0) << t.seen();
    const std::string& s = t.seen();
    EXPECT_NE(s.find("\rReading CHART.GRF "), std::string::npos) << s;
    const std::size_t first = s.find("\rPrinting band 0 of ");
    const std::size_t last = s.rfind("\rPrinting band ");
    ASSERT_NE(first, std::string::npos) << s;
    // Two different positions mean that the line was written at least twice, each time starting
    // with a carriage return.
    EXPECT_LT(first, last) << "updated in place";
    // The last band, then the line erased before the notice.
    const std::size_t total_at = first + std::strlen("\rPrinting band 0 of ");
    // Takes the number of bands from the first progress line, where it stands between "of " and
    // the escape sequence that erases the rest of the line. If that line reads "band 0 of 12",
    // total is "12" and the text searched for next begins with "band 12 of 12". The test thus
    // holds for any number of bands.
    const std::string total = s.substr(total_at, s.find('\x1b', total_at) - total_at);
    EXPECT_NE(s.find("\rPrinting band " + total + " of " + total +
                     "\x1b[K\r\x1b[Kkartos: Written to "
                     "epson.prn"),
              std::string::npos)
        << s;
}

TEST(KartosProgress, NothingOfItInAPipe) {
    WorkDir dir;
    RunResult r = run({{"CHART.GRF", "EPSNFILE"}, dir.path()});
    EXPECT_EQ(r.exit_code, 0);
    // Without a terminal the same run prints plain lines, and no carriage return or escape
    // sequence may get into them.
    EXPECT_EQ(r.err,
              "KARTOS in operation\nPlotting on Device\nDumping Raster...\n"
              "kartos: Written to epson.prn\n");
}

// ---- Manual pages and completion ---------------------------------------------------------------

class ManualPage : public ::testing::TestWithParam<const char*> {};

TEST_P(ManualPage, IsInstalledAndRendersWithoutWarnings) {
    const fs::path page = INSTALL_PREFIX / "share" / "man" / GetParam();
    ASSERT_TRUE(fs::is_regular_file(page)) << page;
    // Here -ww turns on all of groff's warnings and -z suppresses the formatted page, so anything
    // on standard error is a complaint about the page's source.
    RunResult r = run({{"-ww", "-z", "-man", page.string()}}, "groff");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    RunResult text = run({{"-man", "-Tutf8", page.string()}}, "groff");
    // A page can be free of warnings and still nearly empty, so the rendered text must have some
    // length as well.
    EXPECT_GT(text.out.size(), 1000u);
}

INSTANTIATE_TEST_SUITE_P(Pages, ManualPage,
                         ::testing::Values("man1/kartos.1", "man1/preparo.1", "man1/novaform.1",
                                           "man5/zv-devices.5"),
                         [](const auto& info) {
                             std::string n = fs::path(info.param).stem().string();
                             // GoogleTest names cannot contain a hyphen: man5/zv-devices.5 is
                             // first cut to zv-devices and then becomes zv_devices.
                             for (char& ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });

// What the completion offers after `words`, one per line.
std::string completions(const std::string& words, int cword, const fs::path& cwd) {
    // Plays the part of bash at a Tab key: it loads the script, fills COMP_WORDS and COMP_CWORD,
    // calls the function and prints the offers. The index counts from 0 with the program's name.
    // The staged bin directory leads the PATH, so a kartos called by the script is the staged one.
    // The words go into the script unquoted and are split by bash, so they must not contain
    // special characters.
    const std::string script =
        "source '" + (INSTALL_PREFIX / "share/bash-completion/completions/kartos").string() +
        "'; PATH='" + (INSTALL_PREFIX / "bin").string() + "':$PATH; COMP_WORDS=(" + words +
        "); COMP_CWORD=" + std::to_string(cword) + "; _kartos; printf '%s\\n' \"${COMPREPLY[@]}\"";
    return run({{"-c", script}, cwd}, "bash").out;
}

TEST(KartosCompletion, OffersOptionsGraphFilesAndDeviceNames) {
    WorkDir dir;
    EXPECT_EQ(completions("kartos --li", 1, dir.path()), "--list-devices\n");
    EXPECT_EQ(completions("kartos CH", 1, dir.path()), "CHART.GRF\n");
    // Word 5 is the one being completed: kartos is 0, -q 1, -o 2, x.png 3, CHART.GRF 4. The script
    // has to skip the options and the file behind -o to see that a device is due, and small
    // letters must find the device names in capitals.
    EXPECT_EQ(completions("kartos -q -o x.png CHART.GRF esc", 5, dir.path()),
              "ESC2FILE\nESCP2\nESCP2T\n");
    EXPECT_EQ(completions("kartos CHART.GRF HPGL", 2, dir.path()), "HPGLFILE\n");
}

}  // namespace
