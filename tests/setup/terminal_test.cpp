// PREPARO end to end on a real terminal: the program is installed with cmake --install into
// a staging prefix of the test process's own and runs from bin/ (a link into the program
// directory) in a tmux pane, in a directory that holds the shipped device lists unless a test
// takes them away; keys go in with send-keys, the pane is read back with capture-pane, and the
// ZV.CFG written is checked byte for byte. Each test has a tmux server and a directory of its
// own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/tmux_server.h"

namespace {

namespace fs = std::filesystem;
using zv::test::run_command;
using zv::test::shell_quoted;

// The staging prefix, and the program directory and the program's link on PATH in it.
const fs::path PREFIX = fs::temp_directory_path() / ("zvprefix" + std::to_string(getpid()));
const fs::path PROGRAM_DIR = PREFIX / ZV_PROGRAM_DIR;
const std::string PREPARO = (PREFIX / "bin" / "preparo").string();

// Installs the build into PREFIX once a process; true when the program is there.
bool install_once() {
    static bool installed = [] {
        std::error_code ignored;
        fs::remove_all(PREFIX, ignored);
        std::string output =
            run_command(shell_quoted(ZV_CMAKE_COMMAND) + " --install " +
                        shell_quoted(ZV_BINARY_DIR) + " --prefix " + shell_quoted(PREFIX.string()));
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

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The SGR colours of the cell at (column, row0) in the output of capture-pane -e: foreground
// and background as terminal colour numbers, -1 for the default. tmux sends only what changes
// from one cell to the next, also across line ends, so the lines above row0 are read too.
std::pair<int, int> colours_at(const std::string& captured, int column, int row0) {
    std::vector<std::string> lines = lines_of(captured);
    if (row0 >= static_cast<int>(lines.size())) return {-2, -2};
    int fg = -1, bg = -1;
    for (int r = 0; r <= row0; ++r) {
        const std::string& line = lines[r];
        int cell = 0;
        for (std::size_t i = 0; i < line.size();) {
            if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
                std::size_t end = line.find('m', i);
                std::stringstream params(line.substr(i + 2, end - i - 2));
                std::string part;
                std::vector<int> codes;
                while (std::getline(params, part, ';'))
                    codes.push_back(part.empty() ? 0 : std::stoi(part));
                if (codes.empty()) codes.push_back(0);
                for (int c : codes) {
                    if (c == 0) fg = bg = -1;
                    if (c >= 30 && c <= 37) fg = c - 30;
                    if (c >= 90 && c <= 97) fg = c - 90 + 8;
                    if (c >= 40 && c <= 47) bg = c - 40;
                    if (c >= 100 && c <= 107) bg = c - 100 + 8;
                    if (c == 39) fg = -1;
                    if (c == 49) bg = -1;
                }
                i = end + 1;
                continue;
            }
            unsigned char lead = static_cast<unsigned char>(line[i]);
            std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (r == row0 && cell == column) return {fg, bg};
            ++cell;
            i += length;
        }
    }
    return {-2, -2};
}

class PreparoTerminalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(install_once());
        static int counter = 0;
        socket_ = "zvsetup" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        dir_ = fs::temp_directory_path() / socket_;
        server_.use(socket_);
        fs::create_directories(dir_);
        for (const char* name : {"DISPLAY.DEV", "PLOT.DEV"}) {
            fs::copy_file(fs::path(ZV_SOURCE_DIR) / "data" / name, dir_ / name);
        }
    }
    void TearDown() override {
        stop_server();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::string tmux(const std::string& arguments) { return server_(arguments); }
    void stop_server() { server_.stop(); }
    // Starts preparo in the test directory; `wrapper` goes in front of the program (prlimit).
    // The shell around it prints the exit status and stays, so the pane can be read after.
    void start(const std::string& wrapper = "", int columns = 80, int rows = 25,
               const std::string& term = "tmux-256color") {
        std::string script = "cd " + shell_quoted(dir_.string()) +
                             " && env LANG=C.UTF-8 TERM=" + term + " ASAN_OPTIONS=detect_leaks=0 " +
                             wrapper + " " + shell_quoted(PREPARO) + "; echo status=$?; sleep 600";
        tmux("-f /dev/null new-session -d -x " + std::to_string(columns) + " -y " +
             std::to_string(rows) + " -s p " + shell_quoted("sh -c " + shell_quoted(script)));
        tmux("set-option -g status off");
    }
    std::string screen() { return tmux("capture-pane -p -t p"); }
    std::string line(int row0) {
        std::vector<std::string> lines = lines_of(screen());
        return row0 < static_cast<int>(lines.size()) ? lines[row0] : std::string();
    }
    void keys(const std::string& names) { tmux("send-keys -t p " + names); }

    bool wait_for(const std::function<bool()>& condition) {
        for (int i = 0; i < 400; ++i) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    bool wait_for_text(const std::string& text) {
        return wait_for([&] { return screen().find(text) != std::string::npos; });
    }
    bool wait_gone(const std::string& text) {
        return wait_for([&] { return screen().find(text) == std::string::npos; });
    }
    bool wait_main_menu() { return wait_for_text("PREPARO Main Menu"); }
    // Presses keys one after the other, each once the screen shows what the one before did.
    void key_then(const std::string& key, const std::string& shown) {
        keys(key);
        ASSERT_TRUE(wait_for_text(shown)) << key << " did not show " << shown << "\n" << screen();
    }

    // The program has ended with this status and left a blank screen.
    void expect_ended(int status) {
        ASSERT_TRUE(wait_for_text("status=")) << screen();
        std::vector<std::string> lines = lines_of(screen());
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
    zv::test::TmuxServer server_;
    fs::path dir_;
};

TEST_F(PreparoTerminalTest, QuitQuestionThenQuitWithoutSaving) {
    start();
    ASSERT_TRUE(wait_main_menu()) << screen();
    EXPECT_EQ(line(0), std::string(23, ' ') + "Zandrel Vuvu - Configuration Set-up");
    EXPECT_EQ(line(2), "     Use Color:                         Yes");
    EXPECT_EQ(line(21),
              "     │      A  Select Display Attributes       F4  Save ZV.CFG File        │");
    auto title = colours_at(tmux("capture-pane -p -e -N -t p"), 30, 0);
    EXPECT_EQ(title, std::make_pair(6, 0));  // cyan on black
    key_then("q", "ZV.CFG not updated..Quit anyway? (Y/N):");
    EXPECT_EQ(line(9), "               ╔════════════════════ WARNING ════════════════════╗");
    EXPECT_EQ(line(10), "               ║     ZV.CFG not updated..Quit anyway? (Y/N):     ║");
    auto box = colours_at(tmux("capture-pane -p -e -N -t p"), 30, 10);
    EXPECT_EQ(box, std::make_pair(7, 1));  // light grey on red
    keys("n");
    ASSERT_TRUE(wait_gone("WARNING")) << screen();
    EXPECT_EQ(line(10), "");
    key_then("q", "WARNING");
    keys("y");
    expect_ended(0);
    EXPECT_FALSE(fs::exists(dir_ / "ZV.CFG"));
}

TEST_F(PreparoTerminalTest, ChooseDevicesAndSaveWithF4) {
    std::ofstream(dir_ / "ZV.CFG", std::ios::binary)
        << crlf("Display Options: VGA\nOutput Devices: NOSUCH\nSolid Line Headings: No\n");
    start();
    ASSERT_TRUE(wait_main_menu()) << screen();
    key_then("d", "Device Description");
    EXPECT_EQ(line(13), "│▒│    CGA Mono    EGA 16 Col  Hercules");
    EXPECT_EQ(line(14), "│▒│    CGA 4 Col  *VGA 16 Col  Herc Color");
    EXPECT_EQ(line(21),
              "     │   CGA high resolution graphics, BIOS mode 6                         │");
    // The bar on the first entry: black on green.
    EXPECT_EQ(colours_at(tmux("capture-pane -p -e -N -t p"), 8, 13), std::make_pair(0, 2));
    keys("Down Space Right Right Down Space");
    ASSERT_TRUE(wait_for_text("Display Options:    VGA       CGA4      HERCCOL")) << screen();
    EXPECT_EQ(line(13), "│▒│    CGA Mono    EGA 16 Col  Hercules");
    EXPECT_EQ(line(14), "│▒│   *CGA 4 Col  *VGA 16 Col *Herc Color");
    key_then("F1", "Help (PREPARO-1.0)");
    EXPECT_EQ(line(22),
              "     │   ↑ ↓ Move Bar Up/Down                Esc Exit to Main Menu         │");
    keys("Escape");
    ASSERT_TRUE(wait_main_menu()) << screen();
    key_then("o", "HP-GL Pen");
    keys("Right Down Space Left Space");
    ASSERT_TRUE(wait_for_text("Output Devices:     NOSUCH    EPSONT    PLOTTER")) << screen();
    keys("Escape");
    ASSERT_TRUE(wait_main_menu()) << screen();
    EXPECT_EQ(line(7), "     Display Options:    VGA       CGA4      HERCCOL");
    keys("F4");
    keys("q");  // after a save no question is asked
    expect_ended(0);
    EXPECT_EQ(read_file(dir_ / "ZV.CFG"),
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
    std::ofstream(dir_ / "ZV.CFG", std::ios::binary) << crlf("Output Devices: EPSON,ESCP2\n");
    start();
    ASSERT_TRUE(wait_main_menu()) << screen();
    key_then("a", "Y/N  Set the Attribute");
    // The value under the cursor in blue on light grey.
    EXPECT_EQ(colours_at(tmux("capture-pane -p -e -N -t p"), 41, 2), std::make_pair(4, 7));
    keys("Down n Down Down n Up");
    ASSERT_TRUE(wait_for([&] { return line(5) == "     Bottom Prompt Line:                No"; }))
        << screen();
    EXPECT_EQ(line(3), "     Slow Redisplay:                    No");
    keys("Escape");
    ASSERT_TRUE(wait_main_menu()) << screen();
    key_then("o", "EPSON     ESCP2");
    keys("F2");
    ASSERT_TRUE(wait_gone("EPSON     ESCP2")) << screen();
    keys("Escape");
    ASSERT_TRUE(wait_for_text("Select Display Attributes")) << screen();
    keys("F4");
    keys("q");
    expect_ended(0);
    EXPECT_EQ(read_file(dir_ / "ZV.CFG"), crlf("\" Zandrel configuration file\n"
                                               "Use Color:                   Yes\n"
                                               "Slow Redisplay:              No\n"
                                               "Solid Line Headings:         Yes\n"
                                               "Bottom Prompt Line:          No\n"
                                               "Display Options:             \n"
                                               "Output Devices:              \n"));
}

TEST_F(PreparoTerminalTest, SavedFileSaysSoAndAChangeAfterItIsUnsaved) {
    start();
    ASSERT_TRUE(wait_main_menu()) << screen();
    EXPECT_EQ(screen().find("ZV.CFG saved"), std::string::npos);
    keys("F4");
    ASSERT_TRUE(wait_for_text("ZV.CFG saved")) << screen();
    EXPECT_EQ(line(22),
              "     │      D  Select Display Options              ZV.CFG saved            │");
    EXPECT_TRUE(fs::exists(dir_ / "ZV.CFG"));
    // A change after the save: the notice goes, and Q asks the quit question.
    keys("a n Escape");
    ASSERT_TRUE(wait_gone("ZV.CFG saved")) << screen();
    key_then("q", "ZV.CFG not updated..Quit anyway? (Y/N):");
    keys("n");
    ASSERT_TRUE(wait_gone("WARNING")) << screen();
    keys("F4");
    ASSERT_TRUE(wait_for_text("ZV.CFG saved")) << screen();
    keys("q");
    expect_ended(0);
    EXPECT_NE(read_file(dir_ / "ZV.CFG").find("Use Color:                   No\r\n"),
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
        std::ofstream(dir_ / "ZV.CFG", std::ios::binary) << old;
    }
    if (c.name == "ReadOnlyDirectory") {
        fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::remove);
    }
    start(c.wrapper);
    ASSERT_TRUE(wait_main_menu()) << screen();
    keys("a y Escape");
    ASSERT_TRUE(wait_for_text("Select Display Attributes")) << screen();
    const std::string menu = screen();
    keys("F4");
    ASSERT_TRUE(wait_for_text("Can't write ZV.CFG file")) << screen();
    EXPECT_EQ(line(9), "               ╔═════════════════════ ERROR ═════════════════════╗");
    std::string reason_line = std::string(49, ' ');
    reason_line.replace(40 - c.reason.size() / 2 - 16, c.reason.size(), c.reason);
    EXPECT_EQ(line(11), "               ║" + reason_line + "║");
    EXPECT_EQ(line(12), "               ╚════════════════════════════════════ Press a Key ╝");
    keys("x");
    ASSERT_TRUE(wait_gone("ERROR")) << screen();
    EXPECT_EQ(screen(), menu);
    EXPECT_EQ(line(2), "     Use Color:                         Yes");
    // Still the main menu: Q asks, N stays, Y ends with status 4.
    key_then("q", "ZV.CFG not updated..Quit anyway? (Y/N):");
    keys("n");
    ASSERT_TRUE(wait_gone("WARNING")) << screen();
    key_then("q", "WARNING");
    keys("y");
    expect_ended(4);
    if (c.name == "DirectoryInItsPlace") {
        EXPECT_TRUE(fs::is_directory(dir_ / "ZV.CFG"));
    } else {
        EXPECT_EQ(read_file(dir_ / "ZV.CFG"), old);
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
    ASSERT_TRUE(wait_main_menu()) << screen();
    keys("F4");
    ASSERT_TRUE(wait_for_text(std::strerror(EISDIR))) << screen();
    keys("x");
    ASSERT_TRUE(wait_gone("ERROR")) << screen();
    fs::remove(dir_ / "ZV.CFG");
    keys("F4");
    ASSERT_TRUE(wait_for_text("ZV.CFG saved")) << screen();
    keys("q");
    expect_ended(0);
    EXPECT_TRUE(fs::is_regular_file(dir_ / "ZV.CFG"));
}

// Without device lists in the current directory, those of the program directory are used;
// ZV.CFG is still read from and written to the current directory.
TEST_F(PreparoTerminalTest, DeviceListsFromTheProgramDirectory) {
    fs::remove(dir_ / "DISPLAY.DEV");
    fs::remove(dir_ / "PLOT.DEV");
    std::ofstream(dir_ / "ZV.CFG", std::ios::binary) << crlf("Output Devices: EPSON\n");
    start();
    ASSERT_TRUE(wait_main_menu()) << screen();
    EXPECT_EQ(line(8), "     Output Devices:     EPSON");
    key_then("d", "CGA Mono");
    keys("Escape");
    ASSERT_TRUE(wait_main_menu()) << screen();
    key_then("o", "HP-GL Pen");
    keys("Escape");
    ASSERT_TRUE(wait_main_menu()) << screen();
    keys("F4");
    ASSERT_TRUE(wait_for_text("ZV.CFG saved")) << screen();
    keys("q");
    expect_ended(0);
    EXPECT_EQ(files(), std::vector<std::string>{"ZV.CFG"});
    EXPECT_FALSE(fs::exists(PROGRAM_DIR / "ZV.CFG"));
    // A list in the current directory comes first.
    stop_server();
    server_.use(socket_ + "b");
    std::ofstream(dir_ / "display.dev", std::ios::binary)
        << crlf("PREPARO-1.0\n1\n$Local Cards\n%Local One\n!LOCAL\n");
    start();
    ASSERT_TRUE(wait_main_menu()) << screen();
    key_then("d", "Local One");
    EXPECT_EQ(screen().find("CGA Mono"), std::string::npos) << screen();
}

TEST_F(PreparoTerminalTest, MissingDeviceLists) {
    // Neither the current nor the program directory holds them.
    fs::remove(dir_ / "PLOT.DEV");
    fs::rename(PROGRAM_DIR / "PLOT.DEV", PROGRAM_DIR / "PLOT.DEV.away");
    start();
    ASSERT_TRUE(wait_for_text("Can't open PLOT.DEV file")) << screen();
    keys("Enter");
    expect_ended(2);
    // A new server under a new socket: a new session on the socket of a server that is still
    // shutting down can be lost.
    stop_server();
    server_.use(socket_ + "b");
    fs::remove(dir_ / "DISPLAY.DEV");
    fs::rename(PROGRAM_DIR / "DISPLAY.DEV", PROGRAM_DIR / "DISPLAY.DEV.away");
    start();
    ASSERT_TRUE(wait_for_text("Can't open DISPLAY.DEV file")) << screen();
    keys("Enter");
    expect_ended(1);
    fs::rename(PROGRAM_DIR / "PLOT.DEV.away", PROGRAM_DIR / "PLOT.DEV");
    fs::rename(PROGRAM_DIR / "DISPLAY.DEV.away", PROGRAM_DIR / "DISPLAY.DEV");
}

TEST_F(PreparoTerminalTest, WrongRevisionLine) {
    std::ofstream(dir_ / "PLOT.DEV", std::ios::binary) << "PREPARO-2.0\r\n1\r\n$G\r\n%L\r\n!N\r\n";
    start();
    ASSERT_TRUE(wait_for_text("Program aborted ...")) << screen();
    std::vector<std::string> lines = lines_of(screen());
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "PREPARO 1.0 - Zandrel Vuvu configuration set-up");
    EXPECT_EQ(lines[1], "Text file revision (PREPARO-2.0)");
    EXPECT_EQ(lines[2], "Program revision (PREPARO-1.0)");
    EXPECT_EQ(lines[3], "Program aborted ...");
    keys("Space");
    expect_ended(1);
}

TEST_F(PreparoTerminalTest, TerminalTooSmall) {
    start("", 70, 20);
    ASSERT_TRUE(wait_for_text("status=")) << screen();
    EXPECT_NE(screen().find("status=3"), std::string::npos) << screen();
}

// A terminal that cannot move the cursor gets a refusal like a small one, and nothing else.
TEST_F(PreparoTerminalTest, TerminalThatCannotMoveTheCursor) {
    struct Case {
        std::string term;
        std::string problem;
    };
    const Case cases[] = {
        {"dumb", "The terminal type dumb cannot move the cursor"},
        {"no-such-terminal", "The terminal type no-such-terminal is unknown"},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        stop_server();
        server_.use(socket_ + std::to_string(run++));
        // Wide enough for the message on one line.
        start("", 250, 25, c.term);
        ASSERT_TRUE(wait_for_text("status=")) << screen();
        EXPECT_EQ(screen(), "preparo: " + c.problem +
                                ", so the page cannot be shown; it needs a terminal that can move "
                                "the cursor, of at least 80 columns by 25 rows. Set TERM to the "
                                "terminal in use and start again.\nstatus=3\n" +
                                std::string(23, '\n'));
    }
}

// On a larger terminal the page stands in the middle, and moves there again on a resize.
TEST_F(PreparoTerminalTest, PageIsCentredOnALargerTerminal) {
    start("", 100, 40);
    ASSERT_TRUE(wait_main_menu()) << screen();
    const std::string margin(10, ' ');
    ASSERT_TRUE(wait_for([&] {
        return line(7) == margin + std::string(23, ' ') + "Zandrel Vuvu - Configuration Set-up";
    })) << screen();
    std::vector<std::string> lines = lines_of(screen());
    ASSERT_GE(lines.size(), 32u);
    for (int r = 0; r < 7; ++r) EXPECT_EQ(lines[r], "") << r;
    EXPECT_EQ(lines[9], margin + "     Use Color:                         Yes");
    EXPECT_EQ(lines[28], margin +
                             "     │      A  Select Display Attributes       F4  Save ZV.CFG File"
                             "        │");
    for (std::size_t r = 32; r < lines.size(); ++r) EXPECT_EQ(lines[r], "") << r;
    // The message box lies over the middle of the page as well.
    key_then("q", "WARNING");
    EXPECT_EQ(line(17),
              margin + "               ║     ZV.CFG not updated..Quit anyway? (Y/N):     ║");
    keys("n");
    ASSERT_TRUE(wait_gone("WARNING")) << screen();
    tmux("resize-window -t p -x 120 -y 30");
    ASSERT_TRUE(wait_for([&] {
        return line(2) == std::string(20 + 23, ' ') + "Zandrel Vuvu - Configuration Set-up";
    })) << screen();
    EXPECT_EQ(line(0), "");
    EXPECT_EQ(line(4), std::string(20, ' ') + "     Use Color:                         Yes");
    keys("q y");
    expect_ended(0);
}

// The device names of the summary lines stay at column 25 after a visit to either list.
TEST_F(PreparoTerminalTest, SummaryColumnsAfterAVisit) {
    std::ofstream(dir_ / "ZV.CFG", std::ios::binary)
        << crlf("Display Options: VGA,EGA\nOutput Devices: EPSON\n");
    start();
    ASSERT_TRUE(wait_main_menu()) << screen();
    const std::string display = "     Display Options:    VGA       EGA";
    const std::string output = "     Output Devices:     EPSON";
    EXPECT_EQ(line(7), display);
    EXPECT_EQ(line(8), output);
    for (const char* list : {"d", "o"}) {
        key_then(list, "Device Description");
        EXPECT_EQ(line(7), display) << list;
        EXPECT_EQ(line(8), output) << list;
        keys("Escape");
        ASSERT_TRUE(wait_main_menu()) << screen();
        EXPECT_EQ(line(7), display) << list;
        EXPECT_EQ(line(8), output) << list;
    }
}

}  // namespace

namespace {

// The command line, answered without a terminal.
TEST(PreparoCommandLine, HelpVersionAndUnknownArguments) {
    ASSERT_TRUE(install_once());
    auto status_of = [](const std::string& arguments, std::string* output) {
        std::string command = "'" + PREPARO + "' " + arguments + " </dev/null 2>&1";
        *output = "";
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[4096];
        std::size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output->append(buffer, count);
        int status = pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
