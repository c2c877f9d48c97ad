// The text screen layer on a real terminal: the probe program runs in a tmux pane, keys go in
// with send-keys, and the pane is read back with capture-pane (with its colours through -e).
// Each test has a tmux server of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/tmux_server.h"

namespace {

namespace fs = std::filesystem;
using zv::test::Cell;
using zv::test::lines_of;
using zv::test::parse_cells;
using zv::test::read_file;
using zv::test::shell_quoted;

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
        term.use(socket_);
        fs::create_directories(dir_);
    }

    void TearDown() override {
        term.stop();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Starts the probe in a pane of the given size. A shell around it records the terminal
    // modes before and after the run and the exit status, then stays, so the pane can be
    // read after the probe has gone. A line printed before the probe starts stands for what
    // the terminal showed before the run, which the exit has to blank as well.
    void start(int columns, int rows, const std::string& term_type = "tmux-256color",
               const std::string& locale = "C.UTF-8") {
        std::string d = dir_.string();
        // The shell traps SIGINT so that Ctrl-C ends only the probe.
        term.start("trap : INT; stty -g > " + d + "/before; echo " + EARLIER_OUTPUT +
                       "; env LC_ALL=" + locale + " TERM=" + term_type +
                       " LSAN_OPTIONS=suppressions=" + SUPPRESSIONS + " " + PROBE + " " + d +
                       "/pid; echo status=$?; stty -g > " + d + "/after; sleep 600",
                   columns, rows);
    }

    bool wait_ready() { return term.wait_for_text("READY"); }

    // Presses a key (or types a text) and returns the probe's line of console codes once it
    // has changed.
    std::string codes_after(const std::string& key, bool typed = false) {
        term.keys("c");
        term.wait_for([&] { return term.line(23).rfind("codes: 63", 0) == 0; });
        typed ? term.type(key) : term.keys(key);
        std::string shown;
        term.wait_for([&] {
            shown = term.line(23);
            return shown.rfind("codes: 63", 0) != 0;
        });
        return shown.substr(0, shown.find_last_not_of(' ') + 1);
    }

    std::string file_text(const std::string& name) { return read_file(dir_ / name); }

    // After the probe has ended: the shell printed status=N (after its own notice of the
    // signal, if one ended the probe) on a blank screen, and the terminal modes are those from
    // before the run.
    void expect_ended_cleanly(const std::string& status, const std::string& notice = "") {
        ASSERT_TRUE(term.wait_for_text("status=")) << term.screen();
        ASSERT_TRUE(term.wait_for([&] { return fs::exists(dir_ / "after"); }));
        std::vector<std::string> lines = lines_of(term.screen());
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
        EXPECT_EQ(term({"display", "-p", "-t", zv::test::TmuxServer::SESSION,
                        "#{alternate_on} #{cursor_flag}"}),
                  "0 1\n")
            << "the normal screen with a visible cursor";
    }

    int probe_pid() {
        term.wait_for([&] { return !file_text("pid").empty(); });
        return std::atoi(file_text("pid").c_str());
    }

    std::string socket_;
    zv::test::TmuxServer term;
    fs::path dir_;
    const std::string PROBE = ZV_PROBE;
    const std::string SUPPRESSIONS = ZV_SOURCE_DIR "/tests/textscreen/lsan.supp";
    const std::string EARLIER_OUTPUT = "shown before the run";
};

TEST_F(TerminalTest, PageShowsCodePage437AsUnicode) {
    start(80, 25);
    ASSERT_TRUE(wait_ready()) << term.screen();
    std::vector<std::string> lines = lines_of(term.screen());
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
    ASSERT_TRUE(wait_ready()) << term.screen();
    std::vector<std::string> lines = lines_of(term.screen(true));
    ASSERT_GE(lines.size(), 5u);
    // tmux keeps line-drawing cells as the set's letters between shift-out and shift-in.
    EXPECT_NE(lines[2].find("\x0elqqqk\x0f \x0elqk\x0f"), std::string::npos) << lines[2];
    // The bottom row starts still inside the set that the row above left selected.
    EXPECT_NE(lines[4].find("mqqqj\x0f \x0emqj"), std::string::npos) << lines[4];
}

TEST_F(TerminalTest, AttributesShowAsTheSixteenPcColours) {
    start(80, 25);
    ASSERT_TRUE(wait_ready()) << term.screen();
    auto rows = parse_cells(term.screen(true));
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
    ASSERT_TRUE(wait_ready()) << term.screen();
    auto rows = parse_cells(term.screen(true));
    ASSERT_GE(rows[6].size(), 16u);
    for (int colour = 0; colour < 16; ++colour) {
        EXPECT_EQ(rows[6][colour].foreground, terminal_colour(colour) & 7) << colour;
        EXPECT_EQ(rows[6][colour].bold, colour >= 8) << colour;
    }
    EXPECT_EQ(lines_of(term.screen())[1], "mode=03 mono=0 snow=1 title=03");
}

TEST_F(TerminalTest, TerminalWithoutColoursIsTheMonochromeAdapter) {
    start(80, 25, "xterm-mono");
    ASSERT_TRUE(wait_ready()) << term.screen();
    std::vector<std::string> lines = lines_of(term.screen());
    EXPECT_EQ(lines[1], "mode=07 mono=1 snow=0 title=0F");
    auto rows = parse_cells(term.screen(true));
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

struct KeyCase {
    const char* key;  // as send-keys names it
    const char* codes;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.key;
}

class KeyCodes : public TerminalTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyCodes, ArriveWithTheCodesOfDosConsoleInput) {
    start(80, 25);
    ASSERT_TRUE(wait_ready()) << term.screen();
    EXPECT_EQ(codes_after(GetParam().key), GetParam().codes);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyCodes,
    ::testing::Values(
        KeyCase{"F1", "codes: 00 3B waiting"}, KeyCase{"F2", "codes: 00 3C waiting"},
        KeyCase{"F4", "codes: 00 3E waiting"}, KeyCase{"F10", "codes: 00 44 waiting"},
        KeyCase{"Up", "codes: 00 48 waiting"}, KeyCase{"Down", "codes: 00 50 waiting"},
        KeyCase{"Left", "codes: 00 4B waiting"}, KeyCase{"Right", "codes: 00 4D waiting"},
        KeyCase{"Home", "codes: 00 47 waiting"}, KeyCase{"End", "codes: 00 4F waiting"},
        KeyCase{"PPage", "codes: 00 49 waiting"}, KeyCase{"NPage", "codes: 00 51 waiting"},
        KeyCase{"IC", "codes: 00 52 waiting"}, KeyCase{"DC", "codes: 00 53 waiting"},
        KeyCase{";", "codes: 3B"}, KeyCase{"Y", "codes: 59"}, KeyCase{"Enter", "codes: 0D"},
        KeyCase{"Escape", "codes: 1B"}, KeyCase{"Space", "codes: 20"},
        KeyCase{"BSpace", "codes: 08"}),
    [](const auto& info) {
        const std::string key = info.param.key;
        return key == ";" ? std::string("Semicolon") : key;
    });

TEST_F(TerminalTest, UnicodeKeyArrivesAsItsCodePage437Byte) {
    start(80, 25);
    ASSERT_TRUE(wait_ready()) << term.screen();
    EXPECT_EQ(codes_after("é", true), "codes: 82");
}

TEST_F(TerminalTest, WaitingForAKeyLeavesItForTheNextRead) {
    start(80, 25);
    ASSERT_TRUE(wait_ready()) << term.screen();
    term.keys("p");
    ASSERT_TRUE(term.wait_for_text("waiting"));
    term.keys("F1");
    ASSERT_TRUE(term.wait_for_text("key is waiting")) << term.screen();
    EXPECT_TRUE(term.wait_for_text("codes: 00 3B waiting")) << term.screen();
}

TEST_F(TerminalTest, MessageBoxOverTheBarIsRestored) {
    start(80, 25);
    ASSERT_TRUE(wait_ready()) << term.screen();
    term.keys("z");
    ASSERT_TRUE(term.wait_for_text("codes: 7A"));
    std::string before = term.screen(true);
    term.keys("m");
    ASSERT_TRUE(term.wait_for_text("Can't select any more devices"));
    term.keys("x");
    ASSERT_TRUE(term.wait_for([&] { return term.screen().find("ERROR") == std::string::npos; }));
    term.keys("z");
    ASSERT_TRUE(term.wait_for([&] { return term.line(23).rfind("codes: 7A", 0) == 0; }));
    EXPECT_EQ(term.screen(true), before);
}

TEST_F(TerminalTest, OnlyChangedCellsAreSent) {
    start(80, 25);
    term({"pipe-pane", "-o", "-t", zv::test::TmuxServer::SESSION,
          "cat >> " + shell_quoted((dir_ / "output").string())});
    ASSERT_TRUE(wait_ready()) << term.screen();
    term.keys("c");
    ASSERT_TRUE(term.wait_for_text("codes: 63"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::size_t before = fs::file_size(dir_ / "output");
    term.keys("c");
    ASSERT_TRUE(term.wait_for([&] {
        auto lines = lines_of(term.screen());
        return lines.size() > 19 && lines[19].size() >= 80 && lines[19].back() == '+';
    })) << term.screen();
    // The copy through pipe-pane can trail the screen on a busy machine: wait for it to
    // start, then give the rest of it time to come.
    ASSERT_TRUE(term.wait_for([&] { return fs::file_size(dir_ / "output") > before; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::size_t sent = fs::file_size(dir_ / "output") - before;
    // One cell and the unchanged codes line: a handful of bytes, where the page is 2,000
    // characters.
    EXPECT_LT(sent, 100u);
    EXPECT_GT(sent, 0u);
}

TEST_F(TerminalTest, BeepRingsTheTerminalBell) {
    start(80, 25);
    term({"pipe-pane", "-o", "-t", zv::test::TmuxServer::SESSION,
          "cat >> " + shell_quoted((dir_ / "output").string())});
    ASSERT_TRUE(wait_ready()) << term.screen();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(file_text("output").find('\a'), std::string::npos);
    term.keys("b");
    ASSERT_TRUE(term.wait_for_text("codes: 62"));
    EXPECT_TRUE(term.wait_for([&] { return file_text("output").find('\a') != std::string::npos; }));
}

// On a terminal of 100x40 the page's cell (0, 0) stands at column 10 of row 7, with blank
// margins on black around it; every cell keeps its colours there.
TEST_F(TerminalTest, PageIsCentredOnALargerTerminal) {
    start(100, 40);
    ASSERT_TRUE(wait_ready()) << term.screen();
    ASSERT_TRUE(term.wait_for([&] { return term.line(7).find("Text screen probe") == 10 + 32; }))
        << term.screen();
    auto rows = parse_cells(term.screen(true));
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
    EXPECT_EQ(term.line(31).substr(10, 5), "READY");
    term.keys("w");
    ASSERT_TRUE(term.wait_for_text("codes: 77"));
    EXPECT_EQ(term.line(7).substr(10, 19), "Program aborted ...") << term.screen();
    term.keys("q");
    expect_ended_cleanly("0");
}

TEST_F(TerminalTest, ConsoleOutputShowsOnThePage) {
    start(80, 25);
    ASSERT_TRUE(wait_ready()) << term.screen();
    term.keys("w");
    ASSERT_TRUE(term.wait_for_text("codes: 77"));
    EXPECT_EQ(term.line(0).rfind("Program aborted ...", 0), 0u) << term.screen();
}

struct ExitCase {
    const char* name;
    const char* key;
    const char* status;
};

class Exits : public TerminalTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(Exits, LeaveABlankScreenAndTheTerminalAsItWas) {
    start(80, 25);
    ASSERT_TRUE(wait_ready()) << term.screen();
    term.keys("m");
    ASSERT_TRUE(term.wait_for_text("Press a Key"));
    term.keys("x");
    ASSERT_TRUE(term.wait_gone("ERROR"));
    term.keys(GetParam().key);
    expect_ended_cleanly(GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Keys, Exits,
                         ::testing::Values(ExitCase{"Quit", "q", "0"}, ExitCase{"Return", "r", "0"},
                                           ExitCase{"ExitCode4", "e", "4"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SignalCase {
    const char* name;
    int signal_number;
    const char* status;
    const char* notice;  // the shell's
};

class Signals : public TerminalTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(Signals, LeaveABlankScreenAndTheTerminalAsItWas) {
    start(80, 25);
    ASSERT_TRUE(wait_ready()) << term.screen();
    ASSERT_EQ(kill(probe_pid(), GetParam().signal_number), 0);
    expect_ended_cleanly(GetParam().status, GetParam().notice);
}

INSTANTIATE_TEST_SUITE_P(Ending, Signals,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM, "143", "Terminated"},
                                           SignalCase{"SIGHUP", SIGHUP, "129", "Hangup"},
                                           SignalCase{"SIGQUIT", SIGQUIT, "131", "Quit"},
                                           SignalCase{"SIGSEGV", SIGSEGV, "139",
                                                      "Segmentation fault"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TerminalTest, CtrlCEndsTheProgramAndRestoresTheTerminal) {
    start(80, 25);
    ASSERT_TRUE(wait_ready()) << term.screen();
    term.keys("C-c");
    expect_ended_cleanly("130");
}

TEST(TerminalProbe, WithoutATerminalGetsAMessage) {
    zv::test::RunOptions options;
    options.set_env = {{"TERM", "tmux-256color"}};
    options.merge_stderr = true;
    const auto run = zv::test::run({ZV_PROBE}, options);
    EXPECT_EQ(run.out, "This program needs a terminal on standard input and output.\n");
    EXPECT_EQ(run.exit_code, 3);
}

// A terminal type the database does not know, and one that cannot move the cursor, get the
// message alone, with the terminal's modes untouched.
struct RefusedCase {
    const char* term;
    const char* problem;
};

class RefusedTerminal : public TerminalTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedTerminal, GetsAMessage) {
    start(250, 25, GetParam().term);  // wide enough for the message on one line
    ASSERT_TRUE(term.wait_for_text("status=3")) << term.screen();
    std::vector<std::string> lines = lines_of(term.screen());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], EARLIER_OUTPUT);
    EXPECT_EQ(lines[1], GetParam().problem +
                            std::string(", so the page cannot be shown; it needs a terminal that "
                                        "can move the cursor, of at least 80 columns by 25 rows. "
                                        "Set TERM to the terminal in use and start again."));
    EXPECT_EQ(lines[2], "status=3");
    ASSERT_TRUE(term.wait_for([&] { return fs::exists(dir_ / "after"); }));
    EXPECT_EQ(file_text("before"), file_text("after"));
}

INSTANTIATE_TEST_SUITE_P(
    Types, RefusedTerminal,
    ::testing::Values(RefusedCase{"no-such-terminal",
                                  "The terminal type no-such-terminal is unknown"},
                      RefusedCase{"dumb", "The terminal type dumb cannot move the cursor"}),
    [](const auto& info) {
        std::string name = info.param.term;
        for (char& c : name) c = c == '-' ? '_' : c;
        return name;
    });

TEST_F(TerminalTest, SmallTerminalGetsAClearMessage) {
    start(70, 20);
    ASSERT_TRUE(term.wait_for_text("status=3")) << term.screen();
    std::string shown = flattened(term.screen());
    EXPECT_NE(shown.find("The terminal is 70 columns by 20 rows; it needs at least 80 columns by "
                         "25 rows. Enlarge it and start again. status=3"),
              std::string::npos)
        << shown;
    EXPECT_EQ(file_text("before"), file_text("after"));
}

TEST_F(TerminalTest, ShrinkingTheTerminalShowsTheMessageUntilItIsLargeAgain) {
    start(80, 25);
    ASSERT_TRUE(wait_ready()) << term.screen();
    term({"resize-window", "-t", zv::test::TmuxServer::SESSION, "-x", "60", "-y", "20"});
    ASSERT_TRUE(term.wait_for([&] {
        return flattened(term.screen())
                   .find(
                       "The terminal is 60 columns by 20 rows; it needs at least "
                       "80 columns by 25 rows. Enlarge it to go on.") != std::string::npos;
    })) << term.screen();
    EXPECT_EQ(term.screen().find("Text screen probe"), std::string::npos);
    // A key typed while the page cannot be seen does nothing.
    term.keys("z");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    term({"resize-window", "-t", zv::test::TmuxServer::SESSION, "-x", "80", "-y", "25"});
    ASSERT_TRUE(term.wait_for_text("Text screen probe")) << term.screen();
    EXPECT_EQ(term.screen().find("needs at least"), std::string::npos);
    EXPECT_TRUE(term.wait_for_text("READY"));
    EXPECT_EQ(term.line(23), "codes:");
    term.keys("y");
    EXPECT_TRUE(term.wait_for_text("codes: 79")) << term.screen();
}

}  // namespace
