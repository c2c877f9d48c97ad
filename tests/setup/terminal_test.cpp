// PREPARO end to end on a real terminal: the program runs in a tmux pane in a directory that
// holds the shipped device lists, keys go in with send-keys, the pane is read back with
// capture-pane, and the ZV.CFG written is checked byte for byte. Each test has a tmux server
// and a directory of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

const std::string PREPARO = std::string(ZV_STAGE_DIR) + "/preparo";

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
    void start(const std::string& wrapper = "", int columns = 80, int rows = 25) {
        std::string script =
            "cd " + shell_quoted(dir_.string()) +
            " && env LANG=C.UTF-8 TERM=tmux-256color ASAN_OPTIONS=detect_leaks=0 " + wrapper + " " +
            shell_quoted(PREPARO) + "; echo status=$?; sleep 600";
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
    ASSERT_TRUE(wait_for_text("Display Options:  VGA       CGA4      HERCCOL")) << screen();
    EXPECT_EQ(line(13), "│▒│    CGA Mono    EGA 16 Col  Hercules");
    EXPECT_EQ(line(14), "│▒│   *CGA 4 Col  *VGA 16 Col *Herc Color");
    key_then("F1", "Help (PREPARO-1.0)");
    EXPECT_EQ(line(22),
              "     │   ↑ ↓ Move Bar Up/Down                Esc Exit to Main Menu         │");
    keys("Escape");
    ASSERT_TRUE(wait_main_menu()) << screen();
    key_then("o", "HP-GL Pen");
    keys("Right Down Space Left Space");
    ASSERT_TRUE(wait_for_text("Output Devices:   NOSUCH    EPSONT    PLOTTER")) << screen();
    keys("Escape");
    ASSERT_TRUE(wait_main_menu()) << screen();
    EXPECT_EQ(line(7), "     Display Options:  VGA       CGA4      HERCCOL");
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

TEST_F(PreparoTerminalTest, SaveThatFailsKeepsTheOldFile) {
    // The files of this run may not grow past 100 bytes: the new ZV.CFG cannot be written
    // whole, as on a full disk.
    const std::string old = crlf("Use Color: No\nDisplay Options: EGA\n");
    std::ofstream(dir_ / "ZV.CFG", std::ios::binary) << old;
    start("prlimit --fsize=100");
    ASSERT_TRUE(wait_main_menu()) << screen();
    keys("a n Escape");
    ASSERT_TRUE(wait_main_menu()) << screen();
    keys("F4");
    ASSERT_TRUE(wait_for_text("Can't write ZV.CFG file")) << screen();
    EXPECT_EQ(line(9), "               ╔═════════════════════ ERROR ═════════════════════╗");
    keys("x");
    expect_ended(4);
    EXPECT_EQ(read_file(dir_ / "ZV.CFG"), old);
    EXPECT_EQ(files(), (std::vector<std::string>{"DISPLAY.DEV", "PLOT.DEV", "ZV.CFG"}));
}

TEST_F(PreparoTerminalTest, MissingDeviceLists) {
    fs::remove(dir_ / "PLOT.DEV");
    start();
    ASSERT_TRUE(wait_for_text("Can't open PLOT.DEV file")) << screen();
    keys("Enter");
    expect_ended(2);
    // A new server under a new socket: a new session on the socket of a server that is still
    // shutting down can be lost.
    stop_server();
    server_.use(socket_ + "b");
    fs::remove(dir_ / "DISPLAY.DEV");
    start();
    ASSERT_TRUE(wait_for_text("Can't open DISPLAY.DEV file")) << screen();
    keys("Enter");
    expect_ended(1);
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

}  // namespace

namespace {

// The command line, answered without a terminal.
TEST(PreparoCommandLine, HelpVersionAndUnknownArguments) {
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
    EXPECT_EQ(status_of("--frobnicate", &out), 3);
    EXPECT_EQ(out.rfind("preparo: unknown argument '--frobnicate'\n", 0), 0u) << out;
    // Without a terminal there is nothing to show the screens on.
    EXPECT_EQ(status_of("", &out), 3);
    EXPECT_NE(out.find("terminal"), std::string::npos) << out;
}

}  // namespace
