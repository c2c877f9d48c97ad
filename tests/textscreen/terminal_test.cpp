// The text screen layer on a real terminal: the probe program runs in a tmux pane, keys go in
// with send-keys, and the pane is read back with capture-pane (with its colours through -e).
// Each test has a tmux server of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// The text with every run of blanks and line ends made one blank, for messages that the
// terminal's width broke into lines.
std::string flattened(const std::string& text) {
    std::string out;
    for (char c : text) {
        bool blank = c == ' ' || c == '\n';
        if (!blank) {
            out += c;
        } else if (!out.empty() && out.back() != ' ') {
            out += ' ';
        }
    }
    return out;
}

// One cell of a captured pane: its character (UTF-8) and its colours as SGR numbers
// (-1 for the terminal's default).
struct Cell {
    std::string text = " ";
    int foreground = -1;
    int background = -1;
    bool bold = false;
    bool reverse = false;
    bool underline = false;
};

// Reads the output of capture-pane -e into rows of cells (at least 25 rows of 80).
std::vector<std::vector<Cell>> parse_cells(const std::string& captured) {
    std::vector<std::vector<Cell>> rows;
    Cell state;
    for (const std::string& line : lines_of(captured)) {
        std::vector<Cell> row;
        for (std::size_t i = 0; i < line.size();) {
            if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
                std::size_t end = line.find('m', i);
                std::vector<int> codes;
                std::stringstream params(line.substr(i + 2, end - i - 2));
                std::string part;
                while (std::getline(params, part, ';')) {
                    codes.push_back(part.empty() ? 0 : std::stoi(part));
                }
                if (codes.empty()) {
                    codes.push_back(0);
                }
                for (std::size_t k = 0; k < codes.size(); ++k) {
                    int c = codes[k];
                    if (c == 0) {
                        state = Cell{};
                    } else if (c == 1) {
                        state.bold = true;
                    } else if (c == 4) {
                        state.underline = true;
                    } else if (c == 7) {
                        state.reverse = true;
                    } else if (c == 22) {
                        state.bold = false;
                    } else if (c == 24) {
                        state.underline = false;
                    } else if (c == 27) {
                        state.reverse = false;
                    } else if (c >= 30 && c <= 37) {
                        state.foreground = c - 30;
                    } else if (c >= 90 && c <= 97) {
                        state.foreground = c - 90 + 8;
                    } else if (c >= 40 && c <= 47) {
                        state.background = c - 40;
                    } else if (c >= 100 && c <= 107) {
                        state.background = c - 100 + 8;
                    } else if (c == 39) {
                        state.foreground = -1;
                    } else if (c == 49) {
                        state.background = -1;
                    } else if ((c == 38 || c == 48) && k + 2 < codes.size() && codes[k + 1] == 5) {
                        (c == 38 ? state.foreground : state.background) = codes[k + 2];
                        k += 2;
                    }
                }
                i = end + 1;
                continue;
            }
            std::size_t length = 1;
            unsigned char lead = static_cast<unsigned char>(line[i]);
            if (lead >= 0xF0) {
                length = 4;
            } else if (lead >= 0xE0) {
                length = 3;
            } else if (lead >= 0xC0) {
                length = 2;
            }
            Cell cell = state;
            cell.text = line.substr(i, length);
            row.push_back(cell);
            i += length;
        }
        // Cells the capture left out read as missing (empty text), so indexing stays safe.
        if (row.size() < 80) {
            row.resize(80, Cell{""});
        }
        rows.push_back(row);
    }
    if (rows.size() < 25) {
        rows.resize(25, std::vector<Cell>(80, Cell{""}));
    }
    return rows;
}

// The terminal colour of a PC colour number (PC blue is 1, terminal blue is 4).
int terminal_colour(int pc) {
    static constexpr int ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return ANSI[pc & 7] + (pc & 8);
}

class TerminalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        static int counter = 0;
        socket_ = "zvts" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        dir_ = fs::temp_directory_path() / socket_;
        server_.use(socket_);
        fs::create_directories(dir_);
    }

    void TearDown() override {
        stop_server();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::string tmux(const std::string& arguments) { return server_(arguments); }
    void stop_server() { server_.stop(); }

    // Starts the probe in a pane of the given size. A shell around it records the terminal
    // modes before and after the run and the exit status, then stays, so the pane can be
    // read after the probe has gone. A line printed before the probe starts stands for what
    // the terminal showed before the run, which the exit has to blank as well.
    void start(int columns, int rows, const std::string& term = "tmux-256color",
               const std::string& locale = "C.UTF-8") {
        std::string d = dir_.string();
        // The shell traps SIGINT so that Ctrl-C ends only the probe.
        std::string script = "trap : INT; stty -g > " + d + "/before; echo " + EARLIER_OUTPUT +
                             "; env LC_ALL=" + locale + " TERM=" + term +
                             " LSAN_OPTIONS=suppressions=" + SUPPRESSIONS + " " + PROBE + " " + d +
                             "/pid; echo status=$?; stty -g > " + d + "/after; sleep 600";
        tmux("-f /dev/null new-session -d -x " + std::to_string(columns) + " -y " +
             std::to_string(rows) + " -s probe " + shell_quoted("sh -c " + shell_quoted(script)));
        tmux("set-option -g status off");
    }

    std::string screen() { return tmux("capture-pane -p -t probe"); }
    // With trailing blanks kept, so every cell of a row is there.
    std::string screen_with_colours() { return tmux("capture-pane -p -e -N -t probe"); }
    std::string line(int row0) {
        std::vector<std::string> lines = lines_of(screen());
        return row0 < static_cast<int>(lines.size()) ? lines[row0] : std::string();
    }
    void keys(const std::string& names) { tmux("send-keys -t probe " + names); }

    bool wait_for(const std::function<bool()>& condition) {
        for (int i = 0; i < 200; ++i) {
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    bool wait_for_text(const std::string& text) {
        return wait_for([&] { return screen().find(text) != std::string::npos; });
    }
    bool wait_ready() { return wait_for_text("READY"); }

    // Presses a key and returns the probe's line of console codes once it has changed.
    std::string codes_after(const std::string& key) {
        keys("c");
        wait_for([&] { return line(23).rfind("codes: 63", 0) == 0; });
        keys(key);
        std::string shown;
        wait_for([&] {
            shown = line(23);
            return shown.rfind("codes: 63", 0) != 0;
        });
        return shown.substr(0, shown.find_last_not_of(' ') + 1);
    }

    std::string file_text(const std::string& name) {
        std::ifstream in(dir_ / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // After the probe has ended: the shell printed status=N (after its own notice of the
    // signal, if one ended the probe) on a blank screen, and the terminal modes are those from
    // before the run.
    void expect_ended_cleanly(const std::string& status, const std::string& notice = "") {
        ASSERT_TRUE(wait_for_text("status=")) << screen();
        ASSERT_TRUE(wait_for([&] { return fs::exists(dir_ / "after"); }));
        std::vector<std::string> lines = lines_of(screen());
        std::size_t first = notice.empty() ? 0 : 1;
        ASSERT_GT(lines.size(), first);
        if (!notice.empty()) {
            EXPECT_EQ(lines[0], notice);
        }
        EXPECT_EQ(lines[first], "status=" + status);
        for (std::size_t i = first + 1; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].find_first_not_of(' '), std::string::npos)
                << "row " << i << " is not blank: " << lines[i];
        }
        EXPECT_EQ(file_text("before"), file_text("after")) << "terminal modes not restored";
        EXPECT_EQ(tmux("display -p -t probe '#{alternate_on} #{cursor_flag}'"), "0 1\n")
            << "the normal screen with a visible cursor";
    }

    int probe_pid() {
        wait_for([&] { return !file_text("pid").empty(); });
        return std::atoi(file_text("pid").c_str());
    }

    std::string socket_;
    zv::test::TmuxServer server_;
    fs::path dir_;
    const std::string PROBE = ZV_PROBE;
    const std::string SUPPRESSIONS = ZV_SOURCE_DIR "/tests/textscreen/lsan.supp";
    const std::string EARLIER_OUTPUT = "shown before the run";
};

TEST_F(TerminalTest, PageShowsCodePage437AsUnicode) {
    start(80, 25);
    ASSERT_TRUE(wait_ready()) << screen();
    std::vector<std::string> lines = lines_of(screen());
    ASSERT_GE(lines.size(), 25u);
    EXPECT_EQ(lines[0], std::string(32, ' ') + "Text screen probe");
    EXPECT_EQ(lines[1], "mode=03 mono=0 snow=1 title=03");
    EXPECT_EQ(lines[2], "╔═══╗ ┌─┐ ↑↓→←");
    EXPECT_EQ(lines[3], "║░▒▓║ │█│ éß°");
    EXPECT_EQ(lines[4], "╚═══╝ └─┘");
    EXPECT_EQ(lines[9], "      Entry one");
    EXPECT_EQ(lines[24], "READY");
}

TEST_F(TerminalTest, LocaleWithoutUtf8DrawsBoxesWithTheLineDrawingSet) {
    start(80, 25, "xterm", "C");
    ASSERT_TRUE(wait_ready()) << screen();
    std::vector<std::string> lines = lines_of(screen_with_colours());
    ASSERT_GE(lines.size(), 5u);
    // tmux keeps line-drawing cells as the set's letters between shift-out and shift-in.
    EXPECT_NE(lines[2].find("\x0elqqqk\x0f \x0elqk\x0f"), std::string::npos) << lines[2];
    // The bottom row starts still inside the set that the row above left selected.
    EXPECT_NE(lines[4].find("mqqqj\x0f \x0emqj"), std::string::npos) << lines[4];
}

TEST_F(TerminalTest, AttributesShowAsTheSixteenPcColours) {
    start(80, 25);
    ASSERT_TRUE(wait_ready()) << screen();
    auto rows = parse_cells(screen_with_colours());
    ASSERT_GE(rows.size(), 11u);
    ASSERT_GE(rows[6].size(), 16u);
    ASSERT_GE(rows[7].size(), 16u);
    for (int colour = 0; colour < 16; ++colour) {
        EXPECT_EQ(rows[6][colour].text, std::string(1, static_cast<char>('A' + colour)));
        EXPECT_EQ(rows[6][colour].foreground, terminal_colour(colour)) << "colour " << colour;
        EXPECT_EQ(rows[6][colour].background, 4) << "colour " << colour;
        EXPECT_EQ(rows[7][colour].background, terminal_colour(colour)) << "colour " << colour;
        EXPECT_EQ(rows[7][colour].foreground, 0) << "colour " << colour;
    }
    // The title in cyan on black; the bar over attribute 02h shows black on green, the
    // entry below it green on black.
    EXPECT_EQ(rows[0][32].foreground, 6);
    EXPECT_EQ(rows[0][32].background, 0);
    for (int column = 5; column <= 15; ++column) {
        EXPECT_EQ(rows[9][column].foreground, 0) << column;
        EXPECT_EQ(rows[9][column].background, 2) << column;
        EXPECT_EQ(rows[10][column].foreground, 2) << column;
        EXPECT_EQ(rows[10][column].background, 0) << column;
    }
    // The box line in light grey on blue.
    EXPECT_EQ(rows[2][0].foreground, 7);
    EXPECT_EQ(rows[2][0].background, 4);
}

TEST_F(TerminalTest, EightColourTerminalShowsBrightForegroundsAsBold) {
    start(80, 25, "screen");
    ASSERT_TRUE(wait_ready()) << screen();
    auto rows = parse_cells(screen_with_colours());
    ASSERT_GE(rows[6].size(), 16u);
    for (int colour = 0; colour < 16; ++colour) {
        EXPECT_EQ(rows[6][colour].foreground, terminal_colour(colour) & 7) << colour;
        EXPECT_EQ(rows[6][colour].bold, colour >= 8) << colour;
    }
    EXPECT_EQ(lines_of(screen())[1], "mode=03 mono=0 snow=1 title=03");
}

TEST_F(TerminalTest, TerminalWithoutColoursIsTheMonochromeAdapter) {
    start(80, 25, "xterm-mono");
    ASSERT_TRUE(wait_ready()) << screen();
    std::vector<std::string> lines = lines_of(screen());
    EXPECT_EQ(lines[1], "mode=07 mono=1 snow=0 title=0F");
    auto rows = parse_cells(screen_with_colours());
    for (const auto& row : rows) {
        for (const Cell& cell : row) {
            ASSERT_EQ(cell.foreground, -1);
            ASSERT_EQ(cell.background, -1);
        }
    }
    // Attribute 07h under the bar is 70h: reverse video; the title (0Fh) is bold.
    for (int column = 5; column <= 15; ++column) {
        EXPECT_TRUE(rows[9][column].reverse) << column;
        EXPECT_FALSE(rows[10][column].reverse) << column;
    }
    EXPECT_TRUE(rows[0][32].bold);
}

TEST_F(TerminalTest, KeysArriveWithTheCodesOfDosConsoleInput) {
    start(80, 25);
    ASSERT_TRUE(wait_ready()) << screen();
    struct Case {
        const char* key;
        const char* codes;
    } cases[] = {
        {"F1", "codes: 00 3B waiting"},
        {"F2", "codes: 00 3C waiting"},
        {"F4", "codes: 00 3E waiting"},
        {"F10", "codes: 00 44 waiting"},
        {"Up", "codes: 00 48 waiting"},
        {"Down", "codes: 00 50 waiting"},
        {"Left", "codes: 00 4B waiting"},
        {"Right", "codes: 00 4D waiting"},
        {"Home", "codes: 00 47 waiting"},
        {"End", "codes: 00 4F waiting"},
        {"PPage", "codes: 00 49 waiting"},
        {"NPage", "codes: 00 51 waiting"},
        {"IC", "codes: 00 52 waiting"},
        {"DC", "codes: 00 53 waiting"},
        {"'\\;'", "codes: 3B"},
        {"Y", "codes: 59"},
        {"Enter", "codes: 0D"},
        {"Escape", "codes: 1B"},
        {"Space", "codes: 20"},
        {"BSpace", "codes: 08"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(codes_after(c.key), c.codes) << c.key;
    }
}

TEST_F(TerminalTest, UnicodeKeyArrivesAsItsCodePage437Byte) {
    start(80, 25);
    ASSERT_TRUE(wait_ready()) << screen();
    EXPECT_EQ(codes_after("-l 'é'"), "codes: 82");
}

TEST_F(TerminalTest, WaitingForAKeyLeavesItForTheNextRead) {
    start(80, 25);
    ASSERT_TRUE(wait_ready()) << screen();
    keys("p");
    ASSERT_TRUE(wait_for_text("waiting"));
    keys("F1");
    ASSERT_TRUE(wait_for_text("key is waiting")) << screen();
    EXPECT_TRUE(wait_for_text("codes: 00 3B waiting")) << screen();
}

TEST_F(TerminalTest, MessageBoxOverTheBarIsRestored) {
    start(80, 25);
    ASSERT_TRUE(wait_ready()) << screen();
    keys("z");
    ASSERT_TRUE(wait_for_text("codes: 7A"));
    std::string before = screen_with_colours();
    keys("m");
    ASSERT_TRUE(wait_for_text("Can't select any more devices"));
    keys("x");
    ASSERT_TRUE(wait_for([&] { return screen().find("ERROR") == std::string::npos; }));
    keys("z");
    ASSERT_TRUE(wait_for([&] { return line(23).rfind("codes: 7A", 0) == 0; }));
    EXPECT_EQ(screen_with_colours(), before);
}

TEST_F(TerminalTest, OnlyChangedCellsAreSent) {
    start(80, 25);
    tmux("pipe-pane -o -t probe " + shell_quoted("cat >> " + (dir_ / "output").string()));
    ASSERT_TRUE(wait_ready()) << screen();
    keys("c");
    ASSERT_TRUE(wait_for_text("codes: 63"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::size_t before = fs::file_size(dir_ / "output");
    keys("c");
    ASSERT_TRUE(wait_for([&] {
        auto lines = lines_of(screen());
        return lines.size() > 19 && lines[19].size() >= 80 && lines[19].back() == '+';
    })) << screen();
    // The copy through pipe-pane can trail the screen on a busy machine: wait for it to
    // start, then give the rest of it time to come.
    ASSERT_TRUE(wait_for([&] { return fs::file_size(dir_ / "output") > before; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::size_t sent = fs::file_size(dir_ / "output") - before;
    // One cell and the unchanged codes line: a handful of bytes, where the page is 2,000
    // characters.
    EXPECT_LT(sent, 100u);
    EXPECT_GT(sent, 0u);
}

TEST_F(TerminalTest, BeepRingsTheTerminalBell) {
    start(80, 25);
    tmux("pipe-pane -o -t probe " + shell_quoted("cat >> " + (dir_ / "output").string()));
    ASSERT_TRUE(wait_ready()) << screen();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(file_text("output").find('\a'), std::string::npos);
    keys("b");
    ASSERT_TRUE(wait_for_text("codes: 62"));
    EXPECT_TRUE(wait_for([&] { return file_text("output").find('\a') != std::string::npos; }));
}

// On a terminal of 100x40 the page's cell (0, 0) stands at column 10 of row 7, with blank
// margins on black around it; every cell keeps its colours there.
TEST_F(TerminalTest, PageIsCentredOnALargerTerminal) {
    start(100, 40);
    ASSERT_TRUE(wait_ready()) << screen();
    ASSERT_TRUE(wait_for([&] { return line(7).find("Text screen probe") == 10 + 32; })) << screen();
    auto rows = parse_cells(screen_with_colours());
    ASSERT_GE(rows.size(), 40u);
    for (int colour = 0; colour < 16; ++colour) {
        const Cell& cell = rows[7 + 6][10 + colour];
        EXPECT_EQ(cell.text, std::string(1, static_cast<char>('A' + colour)));
        EXPECT_EQ(cell.foreground, terminal_colour(colour)) << "colour " << colour;
        EXPECT_EQ(cell.background, 4) << "colour " << colour;
    }
    for (int row : {0, 6, 32, 39}) {
        for (int column : {0, 50, 99}) {
            EXPECT_EQ(rows[row][column].text, " ") << row << "," << column;
            EXPECT_EQ(rows[row][column].background, 0) << row << "," << column;
        }
    }
    for (int row = 7; row < 32; ++row) {
        for (int column : {0, 9, 90, 99}) {
            EXPECT_EQ(rows[row][column].text, " ") << row << "," << column;
            EXPECT_EQ(rows[row][column].background, 0) << row << "," << column;
        }
    }
    // The page's bottom row, and console output starting at the page's top-left cell.
    EXPECT_EQ(line(31).substr(10, 5), "READY");
    keys("w");
    ASSERT_TRUE(wait_for_text("codes: 77"));
    EXPECT_EQ(line(7).substr(10, 19), "Program aborted ...") << screen();
    keys("q");
    expect_ended_cleanly("0");
}

TEST_F(TerminalTest, ConsoleOutputShowsOnThePage) {
    start(80, 25);
    ASSERT_TRUE(wait_ready()) << screen();
    keys("w");
    ASSERT_TRUE(wait_for_text("codes: 77"));
    EXPECT_EQ(line(0).rfind("Program aborted ...", 0), 0u) << screen();
}

TEST_F(TerminalTest, ExitsLeaveABlankScreenAndTheTerminalAsItWas) {
    struct Case {
        const char* key;
        const char* status;
    } cases[] = {{"q", "0"}, {"r", "0"}, {"e", "4"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        TearDown();
        SetUp();
        start(80, 25);
        ASSERT_TRUE(wait_ready()) << screen();
        keys("m");
        ASSERT_TRUE(wait_for_text("Press a Key"));
        keys("x");
        ASSERT_TRUE(wait_for([&] { return screen().find("ERROR") == std::string::npos; }));
        keys(c.key);
        expect_ended_cleanly(c.status);
    }
}

TEST_F(TerminalTest, SignalsLeaveABlankScreenAndTheTerminalAsItWas) {
    struct Case {
        int signal_number;
        const char* status;
        const char* notice;
    } cases[] = {{SIGTERM, "143", "Terminated"},
                 {SIGHUP, "129", "Hangup"},
                 {SIGQUIT, "131", "Quit"},
                 {SIGSEGV, "139", "Segmentation fault"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal_number);
        TearDown();
        SetUp();
        start(80, 25);
        ASSERT_TRUE(wait_ready()) << screen();
        ASSERT_EQ(kill(probe_pid(), c.signal_number), 0);
        expect_ended_cleanly(c.status, c.notice);
    }
}

TEST_F(TerminalTest, CtrlCEndsTheProgramAndRestoresTheTerminal) {
    start(80, 25);
    ASSERT_TRUE(wait_ready()) << screen();
    keys("C-c");
    expect_ended_cleanly("130");
}

TEST_F(TerminalTest, NoTerminalOrAnUnknownOneGetsAMessage) {
    EXPECT_EQ(run_command("TERM=tmux-256color " + PROBE + " < /dev/null; echo status=$?"),
              "This program needs a terminal on standard input and output.\nstatus=3\n");
    // A terminal type the database does not know, and one that cannot move the cursor, get
    // the message alone, with the terminal's modes untouched.
    const std::pair<std::string, std::string> cases[] = {
        {"no-such-terminal", "The terminal type no-such-terminal is unknown"},
        {"dumb", "The terminal type dumb cannot move the cursor"},
    };
    int run = 0;
    for (const auto& [term, problem] : cases) {
        SCOPED_TRACE(term);
        if (run++ > 0) {
            TearDown();
            SetUp();
        }
        start(250, 25, term);  // wide enough for the message on one line
        ASSERT_TRUE(wait_for_text("status=3")) << screen();
        std::vector<std::string> lines = lines_of(screen());
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], EARLIER_OUTPUT);
        EXPECT_EQ(lines[1], problem +
                                ", so the page cannot be shown; it needs a terminal that can move "
                                "the cursor, of at least 80 columns by 25 rows. Set TERM to the "
                                "terminal in use and start again.");
        EXPECT_EQ(lines[2], "status=3");
        ASSERT_TRUE(wait_for([&] { return fs::exists(dir_ / "after"); }));
        EXPECT_EQ(file_text("before"), file_text("after"));
    }
}

TEST_F(TerminalTest, SmallTerminalGetsAClearMessage) {
    start(70, 20);
    ASSERT_TRUE(wait_for_text("status=3")) << screen();
    std::string shown = flattened(screen());
    EXPECT_NE(shown.find("The terminal is 70 columns by 20 rows; it needs at least 80 columns by "
                         "25 rows. Enlarge it and start again. status=3"),
              std::string::npos)
        << shown;
    EXPECT_EQ(file_text("before"), file_text("after"));
}

TEST_F(TerminalTest, ShrinkingTheTerminalShowsTheMessageUntilItIsLargeAgain) {
    start(80, 25);
    ASSERT_TRUE(wait_ready()) << screen();
    tmux("resize-window -t probe -x 60 -y 20");
    ASSERT_TRUE(wait_for([&] {
        return flattened(screen()).find(
                   "The terminal is 60 columns by 20 rows; it needs at least "
                   "80 columns by 25 rows. Enlarge it to go on.") != std::string::npos;
    })) << screen();
    EXPECT_EQ(screen().find("Text screen probe"), std::string::npos);
    // A key typed while the page cannot be seen does nothing.
    keys("z");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    tmux("resize-window -t probe -x 80 -y 25");
    ASSERT_TRUE(wait_for_text("Text screen probe")) << screen();
    EXPECT_EQ(screen().find("needs at least"), std::string::npos);
    EXPECT_TRUE(wait_for_text("READY"));
    EXPECT_EQ(line(23), "codes:");
    keys("y");
    EXPECT_TRUE(wait_for_text("codes: 79")) << screen();
}

}  // namespace
