// PREPARO end to end on a real terminal: the program is installed with cmake --install into
// a staging prefix of the test process's own and runs from bin/ (a link into the program
// directory) in a tmux pane, in a directory that holds the shipped device lists unless a test
// takes them away; keys go in with send-keys, the pane is read back with capture-pane, and the
// ZV.CFG written is checked byte for byte. Each test has a tmux server and a directory of its
// own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/tmux_server.h"

namespace {

namespace fs = std::filesystem;
using zv::test::crlf;
using zv::test::lines_of;
using zv::test::TmuxServer;

// The staging prefix, and the program directory and the program's link on PATH in it.
const fs::path PREFIX = fs::temp_directory_path() / ("zvprefix" + std::to_string(getpid()));
const fs::path PROGRAM_DIR = PREFIX / ZV_PROGRAM_DIR;
const std::string PREPARO = (PREFIX / "bin" / "preparo").string();

// Installs the build into PREFIX once a process; true when the program is there.
bool install_once() {
    static bool installed = [] {
        std::error_code ignored;
        fs::remove_all(PREFIX, ignored);
        zv::test::RunOptions options;
        options.merge_stderr = true;
        const std::string output = zv::test::run({ZV_CMAKE_COMMAND, "--install", ZV_BINARY_DIR,
                                                  "--prefix", PREFIX.string()},
                                                 options)
                                       .out;
        bool ok = fs::exists(PREPARO) && fs::exists(PROGRAM_DIR / "DISPLAY.DEV");
        if (!ok) std::fprintf(stderr, "cmake --install failed:\n%s\n", output.c_str());
        return ok;
    }();
    return installed;
}

// Removes the staging prefix when the tests of the process are done.
class StagingPrefix : public ::testing::Environment {
  public:
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(PREFIX, ignored);
    }
};
[[maybe_unused]] ::testing::Environment* const staging_prefix =
    ::testing::AddGlobalTestEnvironment(new StagingPrefix);

class PreparoTerminalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(install_once());
        static int counter = 0;
        socket_ = "zvsetup" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        dir_ = fs::temp_directory_path() / socket_;
        term.use(socket_);
        fs::create_directories(dir_);
        for (const char* name : {"DISPLAY.DEV", "PLOT.DEV"}) {
            fs::copy_file(fs::path(ZV_SOURCE_DIR) / "data" / name, dir_ / name);
        }
    }
    void TearDown() override {
        term.stop();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Starts preparo in the test directory; `wrapper` goes in front of the program (prlimit).
    // The shell around it prints the exit status and stays, so the pane can be read after.
    void start(const std::string& wrapper = "", int columns = 80, int rows = 25,
               const std::string& term_type = "tmux-256color") {
        term.start("cd " + zv::test::shell_quoted(dir_.string()) + " && env LANG=C.UTF-8 TERM=" +
                       term_type + " ASAN_OPTIONS=detect_leaks=0 " + wrapper + " " +
                       zv::test::shell_quoted(PREPARO) + "; echo status=$?; sleep 600",
                   columns, rows);
    }
    bool wait_main_menu() { return term.wait_for_text("PREPARO Main Menu"); }
    // The colours (foreground, background) of the cell at (column, row0).
    std::pair<int, int> colours_at(int column, int row0) {
        const zv::test::Cell cell = zv::test::parse_cells(term.screen(true))[row0][column];
        return {cell.foreground, cell.background};
    }
    // Presses keys one after the other, each once the screen shows what the one before did.
    void key_then(const std::string& key, const std::string& shown) {
        term.keys(key);
        ASSERT_TRUE(term.wait_for_text(shown)) << key << " did not show " << shown << "\n"
                                               << term.screen();
    }

    // The program has ended with this status and left a blank screen.
    void expect_ended(int status) {
        ASSERT_TRUE(term.wait_for_text("status=")) << term.screen();
        std::vector<std::string> lines = lines_of(term.screen());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "status=" + std::to_string(status));
        for (std::size_t i = 1; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].find_first_not_of(' '), std::string::npos)
                << "row " << i << ": " << lines[i];
        }
    }
    std::vector<std::string> files() {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string socket_;
    TmuxServer term;
    fs::path dir_;
};

TEST_F(PreparoTerminalTest, QuitQuestionThenQuitWithoutSaving) {
    start();
    ASSERT_TRUE(wait_main_menu()) << term.screen();
    EXPECT_EQ(term.line(0), std::string(23, ' ') + "Zandrel Vuvu - Configuration Set-up");
    EXPECT_EQ(term.line(2), "     Use Color:                         Yes");
    EXPECT_EQ(term.line(21),
              "     │      A  Select Display Attributes       F4  Save ZV.CFG File        │");
    auto title = colours_at(30, 0);
    EXPECT_EQ(title, std::make_pair(6, 0));  // cyan on black
    key_then("q", "ZV.CFG not updated..Quit anyway? (Y/N):");
    EXPECT_EQ(term.line(9), "               ╔════════════════════ WARNING ════════════════════╗");
    EXPECT_EQ(term.line(10), "               ║     ZV.CFG not updated..Quit anyway? (Y/N):     ║");
    auto box = colours_at(30, 10);
    EXPECT_EQ(box, std::make_pair(7, 1));  // light grey on red
    term.keys("n");
    ASSERT_TRUE(term.wait_gone("WARNING")) << term.screen();
    EXPECT_EQ(term.line(10), "");
    key_then("q", "WARNING");
    term.keys("y");
    expect_ended(0);
    EXPECT_FALSE(fs::exists(dir_ / "ZV.CFG"));
}

TEST_F(PreparoTerminalTest, ChooseDevicesAndSaveWithF4) {
    zv::test::write_file(
        dir_ / "ZV.CFG",
        crlf("Display Options: VGA\nOutput Devices: NOSUCH\nSolid Line Headings: No\n"));
    start();
    ASSERT_TRUE(wait_main_menu()) << term.screen();
    key_then("d", "Device Description");
    EXPECT_EQ(term.line(13), "│▒│    CGA Mono    EGA 16 Col  Hercules");
    EXPECT_EQ(term.line(14), "│▒│    CGA 4 Col  *VGA 16 Col  Herc Color");
    EXPECT_EQ(term.line(21),
              "     │   CGA high resolution graphics, BIOS mode 6                         │");
    // The bar on the first entry: black on green.
    EXPECT_EQ(colours_at(8, 13), std::make_pair(0, 2));
    term.keys("Down Space Right Right Down Space");
    ASSERT_TRUE(term.wait_for_text("Display Options:    VGA       CGA4      HERCCOL"))
        << term.screen();
    EXPECT_EQ(term.line(13), "│▒│    CGA Mono    EGA 16 Col  Hercules");
    EXPECT_EQ(term.line(14), "│▒│   *CGA 4 Col  *VGA 16 Col *Herc Color");
    key_then("F1", "Help (PREPARO-1.0)");
    EXPECT_EQ(term.line(22),
              "     │   ↑ ↓ Move Bar Up/Down                Esc Exit to Main Menu         │");
    term.keys("Escape");
    ASSERT_TRUE(wait_main_menu()) << term.screen();
    key_then("o", "HP-GL Pen");
    term.keys("Right Down Space Left Space");
    ASSERT_TRUE(term.wait_for_text("Output Devices:     NOSUCH    EPSONT    PLOTTER"))
        << term.screen();
    term.keys("Escape");
    ASSERT_TRUE(wait_main_menu()) << term.screen();
    EXPECT_EQ(term.line(7), "     Display Options:    VGA       CGA4      HERCCOL");
    term.keys("F4");
    term.keys("q");  // after a save no question is asked
    expect_ended(0);
    EXPECT_EQ(zv::test::read_file(dir_ / "ZV.CFG"),
              crlf("\" Zandrel configuration file\n"
                   "Use Color:                   Yes\n"
                   "Slow Redisplay:              Yes\n"
                   "Solid Line Headings:         No\n"
                   "Bottom Prompt Line:          Yes\n"
                   "Display Options:             VGA,CGA4,HERCCOL\n"
                   "Output Devices:              NOSUCH,EPSONT,PLOTTER\n"));
    EXPECT_EQ(files(), (std::vector<std::string>{"DISPLAY.DEV", "PLOT.DEV", "ZV.CFG"}));
}

TEST_F(PreparoTerminalTest, AttributesScreenAndF2) {
    zv::test::write_file(dir_ / "ZV.CFG", crlf("Output Devices: EPSON,ESCP2\n"));
    start();
    ASSERT_TRUE(wait_main_menu()) << term.screen();
    key_then("a", "Y/N  Set the Attribute");
    // The value under the cursor in blue on light grey.
    EXPECT_EQ(colours_at(41, 2), std::make_pair(4, 7));
    term.keys("Down n Down Down n Up");
    ASSERT_TRUE(term.wait_for([&] {
        return term.line(5) == "     Bottom Prompt Line:                No";
    })) << term.screen();
    EXPECT_EQ(term.line(3), "     Slow Redisplay:                    No");
    term.keys("Escape");
    ASSERT_TRUE(wait_main_menu()) << term.screen();
    key_then("o", "EPSON     ESCP2");
    term.keys("F2");
    ASSERT_TRUE(term.wait_gone("EPSON     ESCP2")) << term.screen();
    term.keys("Escape");
    ASSERT_TRUE(term.wait_for_text("Select Display Attributes")) << term.screen();
    term.keys("F4");
    term.keys("q");
    expect_ended(0);
    EXPECT_EQ(zv::test::read_file(dir_ / "ZV.CFG"), crlf("\" Zandrel configuration file\n"
                                                         "Use Color:                   Yes\n"
                                                         "Slow Redisplay:              No\n"
                                                         "Solid Line Headings:         Yes\n"
                                                         "Bottom Prompt Line:          No\n"
                                                         "Display Options:             \n"
                                                         "Output Devices:              \n"));
}

TEST_F(PreparoTerminalTest, SavedFileSaysSoAndAChangeAfterItIsUnsaved) {
    start();
    ASSERT_TRUE(wait_main_menu()) << term.screen();
    EXPECT_EQ(term.screen().find("ZV.CFG saved"), std::string::npos);
    term.keys("F4");
    ASSERT_TRUE(term.wait_for_text("ZV.CFG saved")) << term.screen();
    EXPECT_EQ(term.line(22),
              "     │      D  Select Display Options              ZV.CFG saved            │");
    EXPECT_TRUE(fs::exists(dir_ / "ZV.CFG"));
    // A change after the save: the notice goes, and Q asks the quit question.
    term.keys("a n Escape");
    ASSERT_TRUE(term.wait_gone("ZV.CFG saved")) << term.screen();
    key_then("q", "ZV.CFG not updated..Quit anyway? (Y/N):");
    term.keys("n");
    ASSERT_TRUE(term.wait_gone("WARNING")) << term.screen();
    term.keys("F4");
    ASSERT_TRUE(term.wait_for_text("ZV.CFG saved")) << term.screen();
    term.keys("q");
    expect_ended(0);
    EXPECT_NE(zv::test::read_file(dir_ / "ZV.CFG").find("Use Color:                   No\r\n"),
              std::string::npos);
}

// A save that fails: the reason under the message, the set-up still open with the change,
// the old ZV.CFG and no temporary file left; quitting then ends with status 4.
struct FailedSave {
    std::string name;
    std::string wrapper;  // in front of the program
    std::string reason;   // strerror text shown in the box
};

void PrintTo(const FailedSave& c, std::ostream* out) {
    *out << c.name;
}

class PreparoFailedSaveTest : public PreparoTerminalTest,
                              public ::testing::WithParamInterface<FailedSave> {};

TEST_P(PreparoFailedSaveTest, ReasonIsShownAndTheSetUpStaysOpen) {
    const FailedSave& c = GetParam();
    const std::string old = crlf("Use Color: No\nDisplay Options: EGA\n");
    if (c.name == "DirectoryInItsPlace") {
        fs::create_directory(dir_ / "ZV.CFG");
    } else {
        zv::test::write_file(dir_ / "ZV.CFG", old);
    }
    if (c.name == "ReadOnlyDirectory") {
        fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::remove);
    }
    start(c.wrapper);
    ASSERT_TRUE(wait_main_menu()) << term.screen();
    term.keys("a y Escape");
    ASSERT_TRUE(term.wait_for_text("Select Display Attributes")) << term.screen();
    const std::string menu = term.screen();
    term.keys("F4");
    ASSERT_TRUE(term.wait_for_text("Can't write ZV.CFG file")) << term.screen();
    EXPECT_EQ(term.line(9), "               ╔═════════════════════ ERROR ═════════════════════╗");
    std::string reason_line = std::string(49, ' ');
    reason_line.replace(40 - c.reason.size() / 2 - 16, c.reason.size(), c.reason);
    EXPECT_EQ(term.line(11), "               ║" + reason_line + "║");
    EXPECT_EQ(term.line(12), "               ╚════════════════════════════════════ Press a Key ╝");
    term.keys("x");
    ASSERT_TRUE(term.wait_gone("ERROR")) << term.screen();
    EXPECT_EQ(term.screen(), menu);
    EXPECT_EQ(term.line(2), "     Use Color:                         Yes");
    // Still the main menu: Q asks, N stays, Y ends with status 4.
    key_then("q", "ZV.CFG not updated..Quit anyway? (Y/N):");
    term.keys("n");
    ASSERT_TRUE(term.wait_gone("WARNING")) << term.screen();
    key_then("q", "WARNING");
    term.keys("y");
    expect_ended(4);
    if (c.name == "DirectoryInItsPlace") {
        EXPECT_TRUE(fs::is_directory(dir_ / "ZV.CFG"));
    } else {
        EXPECT_EQ(zv::test::read_file(dir_ / "ZV.CFG"), old);
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"DISPLAY.DEV", "PLOT.DEV", "ZV.CFG"}));
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles, PreparoFailedSaveTest,
    ::testing::Values(
        // The files of this run may not grow past 100 bytes, as on a full disk.
        FailedSave{"FileSizeLimit", "prlimit --fsize=100", std::strerror(EFBIG)},
        FailedSave{"DirectoryInItsPlace", "", std::strerror(EISDIR)},
        // Root may write anywhere: the program runs as an unprivileged user.
        FailedSave{"ReadOnlyDirectory", "setpriv --reuid=65534 --regid=65534 --clear-groups",
                   std::strerror(EACCES)}),
    [](const ::testing::TestParamInfo<FailedSave>& info) { return info.param.name; });

TEST_F(PreparoTerminalTest, SaveWorksOnceTheObstacleIsGone) {
    fs::create_directory(dir_ / "ZV.CFG");
    start();
    ASSERT_TRUE(wait_main_menu()) << term.screen();
    term.keys("F4");
    ASSERT_TRUE(term.wait_for_text(std::strerror(EISDIR))) << term.screen();
    term.keys("x");
    ASSERT_TRUE(term.wait_gone("ERROR")) << term.screen();
    fs::remove(dir_ / "ZV.CFG");
    term.keys("F4");
    ASSERT_TRUE(term.wait_for_text("ZV.CFG saved")) << term.screen();
    term.keys("q");
    expect_ended(0);
    EXPECT_TRUE(fs::is_regular_file(dir_ / "ZV.CFG"));
}

// Without device lists in the current directory, those of the program directory are used;
// ZV.CFG is still read from and written to the current directory.
TEST_F(PreparoTerminalTest, DeviceListsFromTheProgramDirectory) {
    fs::remove(dir_ / "DISPLAY.DEV");
    fs::remove(dir_ / "PLOT.DEV");
    zv::test::write_file(dir_ / "ZV.CFG", crlf("Output Devices: EPSON\n"));
    start();
    ASSERT_TRUE(wait_main_menu()) << term.screen();
    EXPECT_EQ(term.line(8), "     Output Devices:     EPSON");
    key_then("d", "CGA Mono");
    term.keys("Escape");
    ASSERT_TRUE(wait_main_menu()) << term.screen();
    key_then("o", "HP-GL Pen");
    term.keys("Escape");
    ASSERT_TRUE(wait_main_menu()) << term.screen();
    term.keys("F4");
    ASSERT_TRUE(term.wait_for_text("ZV.CFG saved")) << term.screen();
    term.keys("q");
    expect_ended(0);
    EXPECT_EQ(files(), std::vector<std::string>{"ZV.CFG"});
    EXPECT_FALSE(fs::exists(PROGRAM_DIR / "ZV.CFG"));
    // A list in the current directory comes first.
    term.use(socket_ + "b");
    zv::test::write_file(dir_ / "display.dev",
                         crlf("PREPARO-1.0\n1\n$Local Cards\n%Local One\n!LOCAL\n"));
    start();
    ASSERT_TRUE(wait_main_menu()) << term.screen();
    key_then("d", "Local One");
    EXPECT_EQ(term.screen().find("CGA Mono"), std::string::npos) << term.screen();
}

TEST_F(PreparoTerminalTest, MissingDeviceLists) {
    // Neither the current nor the program directory holds them.
    fs::remove(dir_ / "PLOT.DEV");
    fs::rename(PROGRAM_DIR / "PLOT.DEV", PROGRAM_DIR / "PLOT.DEV.away");
    start();
    ASSERT_TRUE(term.wait_for_text("Can't open PLOT.DEV file")) << term.screen();
    term.keys("Enter");
    expect_ended(2);
    // A new server under a new socket: a new session on the socket of a server that is still
    // shutting down can be lost.
    term.use(socket_ + "b");
    fs::remove(dir_ / "DISPLAY.DEV");
    fs::rename(PROGRAM_DIR / "DISPLAY.DEV", PROGRAM_DIR / "DISPLAY.DEV.away");
    start();
    ASSERT_TRUE(term.wait_for_text("Can't open DISPLAY.DEV file")) << term.screen();
    term.keys("Enter");
    expect_ended(1);
    fs::rename(PROGRAM_DIR / "PLOT.DEV.away", PROGRAM_DIR / "PLOT.DEV");
    fs::rename(PROGRAM_DIR / "DISPLAY.DEV.away", PROGRAM_DIR / "DISPLAY.DEV");
}

TEST_F(PreparoTerminalTest, WrongRevisionLine) {
    zv::test::write_file(dir_ / "PLOT.DEV", "PREPARO-2.0\r\n1\r\n$G\r\n%L\r\n!N\r\n");
    start();
    ASSERT_TRUE(term.wait_for_text("Program aborted ...")) << term.screen();
    std::vector<std::string> lines = lines_of(term.screen());
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "PREPARO 1.0 - Zandrel Vuvu configuration set-up");
    EXPECT_EQ(lines[1], "Text file revision (PREPARO-2.0)");
    EXPECT_EQ(lines[2], "Program revision (PREPARO-1.0)");
    EXPECT_EQ(lines[3], "Program aborted ...");
    term.keys("Space");
    expect_ended(1);
}

TEST_F(PreparoTerminalTest, TerminalTooSmall) {
    start("", 70, 20);
    ASSERT_TRUE(term.wait_for_text("status=")) << term.screen();
    EXPECT_NE(term.screen().find("status=3"), std::string::npos) << term.screen();
}

// A terminal that cannot move the cursor gets a refusal like a small one, and nothing else.
struct RefusedTerminal {
    const char* term;
    const char* problem;
};

class PreparoRefusedTerminalTest : public PreparoTerminalTest,
                                   public ::testing::WithParamInterface<RefusedTerminal> {};

TEST_P(PreparoRefusedTerminalTest, TerminalThatCannotMoveTheCursor) {
    const RefusedTerminal& c = GetParam();
    // Wide enough for the message on one line.
    start("", 250, 25, c.term);
    ASSERT_TRUE(term.wait_for_text("status=")) << term.screen();
    EXPECT_EQ(term.screen(), "preparo: " + std::string(c.problem) +
                                 ", so the page cannot be shown; it needs a terminal that can move "
                                 "the cursor, of at least 80 columns by 25 rows. Set TERM to the "
                                 "terminal in use and start again.\nstatus=3\n" +
                                 std::string(23, '\n'));
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, PreparoRefusedTerminalTest,
    ::testing::Values(RefusedTerminal{"dumb", "The terminal type dumb cannot move the cursor"},
                      RefusedTerminal{"no-such-terminal",
                                      "The terminal type no-such-terminal is unknown"}),
    [](const auto& info) {
        std::string name = info.param.term;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// On a larger terminal the page stands in the middle, and moves there again on a resize.
TEST_F(PreparoTerminalTest, PageIsCentredOnALargerTerminal) {
    start("", 100, 40);
    ASSERT_TRUE(wait_main_menu()) << term.screen();
    const std::string margin(10, ' ');
    ASSERT_TRUE(term.wait_for([&] {
        return term.line(7) ==
               margin + std::string(23, ' ') + "Zandrel Vuvu - Configuration Set-up";
    })) << term.screen();
    std::vector<std::string> lines = lines_of(term.screen());
    ASSERT_GE(lines.size(), 32u);
    for (int r = 0; r < 7; ++r) EXPECT_EQ(lines[r], "") << r;
    EXPECT_EQ(lines[9], margin + "     Use Color:                         Yes");
    EXPECT_EQ(lines[28], margin +
                             "     │      A  Select Display Attributes       F4  Save ZV.CFG File"
                             "        │");
    for (std::size_t r = 32; r < lines.size(); ++r) EXPECT_EQ(lines[r], "") << r;
    // The message box lies over the middle of the page as well.
    key_then("q", "WARNING");
    EXPECT_EQ(term.line(17),
              margin + "               ║     ZV.CFG not updated..Quit anyway? (Y/N):     ║");
    term.keys("n");
    ASSERT_TRUE(term.wait_gone("WARNING")) << term.screen();
    term({"resize-window", "-t", TmuxServer::SESSION, "-x", "120", "-y", "30"});
    ASSERT_TRUE(term.wait_for([&] {
        return term.line(2) == std::string(20 + 23, ' ') + "Zandrel Vuvu - Configuration Set-up";
    })) << term.screen();
    EXPECT_EQ(term.line(0), "");
    EXPECT_EQ(term.line(4), std::string(20, ' ') + "     Use Color:                         Yes");
    term.keys("q y");
    expect_ended(0);
}

// The device names of the summary lines stay at column 25 after a visit to either list.
TEST_F(PreparoTerminalTest, SummaryColumnsAfterAVisit) {
    zv::test::write_file(dir_ / "ZV.CFG",
                         crlf("Display Options: VGA,EGA\nOutput Devices: EPSON\n"));
    start();
    ASSERT_TRUE(wait_main_menu()) << term.screen();
    const std::string display = "     Display Options:    VGA       EGA";
    const std::string output = "     Output Devices:     EPSON";
    EXPECT_EQ(term.line(7), display);
    EXPECT_EQ(term.line(8), output);
    for (const char* list : {"d", "o"}) {
        key_then(list, "Device Description");
        EXPECT_EQ(term.line(7), display) << list;
        EXPECT_EQ(term.line(8), output) << list;
        term.keys("Escape");
        ASSERT_TRUE(wait_main_menu()) << term.screen();
        EXPECT_EQ(term.line(7), display) << list;
        EXPECT_EQ(term.line(8), output) << list;
    }
}

}  // namespace

namespace {

// The command line, answered without a terminal.
TEST(PreparoCommandLine, HelpVersionAndUnknownArguments) {
    ASSERT_TRUE(install_once());
    auto status_of = [](const std::string& argument, std::string* output) {
        zv::test::RunOptions options;
        options.merge_stderr = true;
        std::vector<std::string> args = {PREPARO};
        if (!argument.empty()) args.push_back(argument);
        const auto result = zv::test::run(args, options);
        *output = result.out;
        return result.exit_code;
    };
    std::string out;
    EXPECT_EQ(status_of("--version", &out), 0);
    EXPECT_EQ(out, "preparo " ZV_VERSION_TEXT "\n");
    EXPECT_EQ(status_of("--help", &out), 0);
    EXPECT_EQ(out.rfind("Usage: preparo\n", 0), 0u) << out;
    EXPECT_NE(out.find("4 ZV.CFG could not be written"), std::string::npos) << out;
    // The program directory, as /proc/self/exe names it through the link in bin/.
    EXPECT_NE(out.find("program directory " + fs::canonical(PROGRAM_DIR).string() + "/\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(status_of("--frobnicate", &out), 3);
    EXPECT_EQ(out.rfind("preparo: unknown argument '--frobnicate'\n", 0), 0u) << out;
    // Without a terminal there is nothing to show the screens on.
    EXPECT_EQ(status_of("", &out), 3);
    EXPECT_NE(out.find("terminal"), std::string::npos) << out;
}

}  // namespace
