// The PC on a real terminal: the page of the text memory is drawn through ncursesw with a
// copy of what the terminal shows, so that only changed cells go out; terminal keys become
// DOS console codes; the speaker is the terminal bell; the exit routines and the terminal's
// own restoring run at exit and on the signals that end a program.
#include "platform/terminal/terminal_pc.h"

#include <curses.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/terminal/terminal_type.h"
#include "platform/textmode/code_page_437.h"

namespace zv::terminal {

using textmode::CursorPosition;

namespace {

// The machine that the exit hook and the signal handler close. open() sets it once curses has the
// terminal and close() clears it, so null means there is nothing to give back.
TerminalPc* active_terminal = nullptr;
// An atexit registration cannot be withdrawn, so it is made once and stays good for later open()
// and close() rounds.
bool exit_hook_installed = false;

constexpr int ENDING_SIGNALS[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGABRT,
                                  SIGSEGV, SIGBUS,  SIGFPE, SIGILL,  SIGPIPE};

// After an earlier close() the pointer is null and this does nothing, so the exit routines do not
// run a second time.
void close_at_exit() {
    if (active_terminal) {
        active_terminal->close();
    }
}

// Gives the terminal back, then lets the signal end the program as it would have.
void on_ending_signal(int signal_number) {
    if (active_terminal) {
        active_terminal->close();
    }
    // With the default action back in place, the raised signal ends the process as soon as it is
    // delivered, at the latest when this handler returns, and the parent sees death by that signal
    // rather than an ordinary exit status.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void install_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND puts the default action back on entry, so a second signal of the same number
    // ends the program instead of entering the handler again.
    action.sa_flags = SA_RESETHAND;
    for (int signal_number : ENDING_SIGNALS) {
        sigaction(signal_number, &action, nullptr);
    }
}

// Sets the default action for the same list that the installer uses, not whatever action was in
// place before open().
void remove_signal_handlers() {
    for (int signal_number : ENDING_SIGNALS) {
        std::signal(signal_number, SIG_DFL);
    }
}

// PC colour number (blue is 1, red is 4) to the terminal's (ANSI: red is 1, blue is 4).
int terminal_colour(int pc_colour) {
    // The low three bits go through the table, which swaps the red and blue bits, and the
    // brightness bit is carried over. PC colour 12 (bright red) has low bits 4, which give 1, and
    // adding 8 makes 9.
    static constexpr int ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return ANSI[pc_colour & 7] + (pc_colour & 8);
}

// Reads the character set of the current locale, so open() must call setlocale() first; without
// that the program would still be in the "C" locale.
bool utf8_locale() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// The line-drawing character set stands in for code page 437 on a terminal without UTF-8.
chtype fallback_glyph(std::uint8_t character) {
    // Single, double and mixed line pieces share one glyph per shape, and the three shades share
    // the checkerboard. The ACS_ names are lookups in a table that curses fills when the terminal
    // is opened, so this is valid only after newterm().
    switch (character) {
        case 0xC4:
        case 0xCD:
            return ACS_HLINE;
        case 0xB3:
        case 0xBA:
            return ACS_VLINE;
        case 0xDA:
        case 0xC9:
        case 0xD5:
        case 0xD6:
            return ACS_ULCORNER;
        case 0xBF:
        case 0xBB:
        case 0xB8:
        case 0xB7:
            return ACS_URCORNER;
        case 0xC0:
        case 0xC8:
        case 0xD4:
        case 0xD3:
            return ACS_LLCORNER;
        case 0xD9:
        case 0xBC:
        case 0xBE:
        case 0xBD:
            return ACS_LRCORNER;
        case 0xC3:
        case 0xCC:
        case 0xC6:
        case 0xC7:
            return ACS_LTEE;
        case 0xB4:
        case 0xB9:
        case 0xB5:
        case 0xB6:
            return ACS_RTEE;
        case 0xC2:
        case 0xCB:
        case 0xD1:
        case 0xD2:
            return ACS_TTEE;
        case 0xC1:
        case 0xCA:
        case 0xCF:
        case 0xD0:
            return ACS_BTEE;
        case 0xC5:
        case 0xCE:
        case 0xD7:
        case 0xD8:
            return ACS_PLUS;
        case 0xB0:
        case 0xB1:
        case 0xB2:
            return ACS_CKBOARD;
        case 0xDB:
        case 0xDC:
        case 0xDD:
        case 0xDE:
        case 0xDF:
            return ACS_BLOCK;
        case 0x18:
            return ACS_UARROW;
        case 0x19:
            return ACS_DARROW;
        case 0x1A:
            return ACS_RARROW;
        case 0x1B:
            return ACS_LARROW;
        case 0xF8:
            return ACS_DEGREE;
        case 0xF1:
            return ACS_PLMINUS;
        case 0xFE:
            return ACS_BULLET;
        default:
            break;
    }
    // ASCII goes out as it is; 00h and FFh are blanks in code page 437, and whatever is left shows
    // as a question mark.
    if (character >= 0x20 && character < 0x7F) {
        return character;
    }
    return character == 0x00 || character == 0xFF ? ' ' : '?';
}

// The PC scan code of a terminal function key, or 0 for a key DOS function 08h never sees.
std::uint8_t scan_code_of(int key) {
    if (key >= KEY_F(1) && key <= KEY_F(10)) {
        // F1 gives 3Bh and the rest follow in order, so F10 gives 3Bh + 9 = 44h.
        return static_cast<std::uint8_t>(0x3B + key - KEY_F(1));
    }
    // Shifted F1-F10, which terminals send as F13-F22.
    if (key >= KEY_F(13) && key <= KEY_F(22)) {
        // F13 stands for Shift-F1 and gives 54h; F22 gives 5Dh. F11 and F12 lie between the two
        // ranges and end as 0.
        return static_cast<std::uint8_t>(0x54 + key - KEY_F(13));
    }
    switch (key) {
        case KEY_HOME:
        case KEY_A1:
            return 0x47;
        case KEY_UP:
            return 0x48;
        case KEY_PPAGE:
        case KEY_A3:
            return 0x49;
        case KEY_LEFT:
            return 0x4B;
        case KEY_B2:
            return 0x4C;
        case KEY_RIGHT:
            return 0x4D;
        case KEY_END:
        case KEY_C1:
            return 0x4F;
        case KEY_DOWN:
            return 0x50;
        case KEY_NPAGE:
        case KEY_C3:
            return 0x51;
        case KEY_IC:
            return 0x52;
        case KEY_DC:
            return 0x53;
        case KEY_BTAB:
            return 0x0F;
        default:
            // fetch_key() takes 0 as "no such key" and queues nothing.
            return 0;
    }
}

bool terminal_size(int& columns, int& rows) {
    struct winsize size {};
    // A width of zero means that the terminal driver does not know the size. The result is then
    // false with both outputs untouched, and open() leaves the decision to the size that curses
    // finds.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return false;
    }
    columns = size.ws_col;
    rows = size.ws_row;
    return true;
}

// At start-up the program ends after the message; while it runs it waits to be enlarged.
std::string size_message(int columns, int rows, bool running) {
    return "The terminal is " + std::to_string(columns) + " columns by " + std::to_string(rows) +
           " rows; it needs at least " + std::to_string(NEEDED_COLUMNS) + " columns by " +
           std::to_string(NEEDED_ROWS) + " rows. " +
           (running ? "Enlarge it to go on." : "Enlarge it and start again.");
}

// A terminal the page cannot be drawn on gets the same kind of refusal as a small one.
std::string unusable_message(const std::string& problem) {
    return problem + ", so the page cannot be shown; it needs a terminal that can move the " +
           "cursor, of at least " + std::to_string(NEEDED_COLUMNS) + " columns by " +
           std::to_string(NEEDED_ROWS) + " rows. Set TERM to the terminal in use and start again.";
}

// The refusal when the terminal that TERM names cannot show the page, else "".
std::string terminal_type_problem() {
    // An unset and an empty TERM are treated alike: the name stays empty and the message says that
    // TERM is not set.
    const char* term = std::getenv("TERM");
    std::string name = term && *term ? "The terminal type " + std::string(term) : "";
    switch (terminal_type(STDOUT_FILENO)) {
        case TerminalType::UNKNOWN:
            return unusable_message(name.empty() ? "TERM is not set" : name + " is unknown");
        case TerminalType::CANNOT_MOVE_CURSOR:
            return unusable_message(name + " cannot move the cursor");
        case TerminalType::ADDRESSABLE:
            break;
    }
    return "";
}

}  // namespace

// Closing here runs the exit routines while the members still exist, and clears the global pointer
// before the object is gone.
TerminalPc::~TerminalPc() {
    close();
}

// The checks that need no curses come first, so most refusals happen before anything is sent to
// the terminal. The machine counts as open only after the modes, colours and pair table are set
// up.
TerminalStart TerminalPc::open() {
    if (open_) {
        return TerminalStart::READY;
    }
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        start_message_ = "This program needs a terminal on standard input and output.";
        return TerminalStart::NOT_A_TERMINAL;
    }
    int columns = 0;
    int rows = 0;
    if (terminal_size(columns, rows) && (columns < NEEDED_COLUMNS || rows < NEEDED_ROWS)) {
        start_message_ = size_message(columns, rows, false);
        return TerminalStart::TOO_SMALL;
    }
    // Must come before utf8_locale() and newterm(), since both the test and the wide-character
    // output of curses depend on the locale.
    std::setlocale(LC_ALL, "");
    unicode_ = utf8_locale();
    start_message_ = terminal_type_problem();
    if (!start_message_.empty()) {
        return TerminalStart::NO_CURSOR_ADDRESSING;
    }
    // Unlike initscr(), which ends the program on failure, newterm() returns null and lets the
    // caller show a message.
    screen_ = newterm(nullptr, stdout, stdin);
    if (!screen_) {
        start_message_ = unusable_message("The terminal cannot be opened");
        return TerminalStart::NO_CURSOR_ADDRESSING;
    }
    // Curses may have its size from the environment or the terminal database, so it is checked
    // again, which also covers a terminal whose size the first check could not read.
    if (COLS < NEEDED_COLUMNS || LINES < NEEDED_ROWS) {
        start_message_ = size_message(COLS, LINES, false);
        endwin();
        delscreen(static_cast<SCREEN*>(screen_));
        screen_ = nullptr;
        return TerminalStart::TOO_SMALL;
    }
    // Keys arrive without waiting for Enter, while Ctrl-C still raises SIGINT, which raw mode
    // would prevent.
    cbreak();
    noecho();
    // Keeps Enter as carriage return (0Dh), the code DOS programs expect, instead of having it
    // turned into a line feed.
    nonl();
    intrflush(stdscr, FALSE);
    // Has curses join the escape sequence of a function key into one KEY_ code, which
    // scan_code_of() relies on.
    keypad(stdscr, TRUE);
    // How many milliseconds curses waits after an Esc byte for the rest of a sequence; a short
    // wait lets a lone Esc through quickly.
    set_escdelay(25);
    curs_set(0);
    colours_ = has_colors();
    if (colours_) {
        start_color();
        colour_count_ = COLORS >= 16 ? 16 : 8;
        // The equipment word and the video mode must agree with colours_: mode 7 makes
        // visible_page() use the monochrome memory, and draw_cell() then reads attributes in the
        // monochrome way.
        equipment_ = textmode::EQUIPMENT_COLOUR_80;
        video_mode_ = 3;
    } else {
        equipment_ = textmode::EQUIPMENT_MONO_80;
        video_mode_ = 7;
    }
    // Zero marks a combination without a pair. Pair 0 is the fixed default of curses, so numbering
    // starts at 1.
    pairs_.fill(0);
    next_pair_ = 1;
    erase();
    open_ = true;
    shown_valid_ = false;
    // Set before the handlers are installed, so that a signal arriving straight afterwards finds
    // the machine to close.
    active_terminal = this;
    install_signal_handlers();
    if (!exit_hook_installed) {
        std::atexit(close_at_exit);
        exit_hook_installed = true;
    }
    present();
    return TerminalStart::READY;
}

void TerminalPc::close() {
    if (!open_) {
        return;
    }
    // Exit routines draw through this machine, so it counts as open until they are done.
    while (exit_routine_count_ > 0) {
        // The last routine registered runs first. The count drops before the call, so a routine
        // that itself ends the program is not started again when close() is re-entered.
        void (*routine)() = exit_routines_[--exit_routine_count_];
        routine();
    }
    // Shows what the exit routines drew; it must precede clearing open_, because present() does
    // nothing on a closed machine.
    present();
    open_ = false;
    endwin();
    // Leave the terminal's own screen blank too, with the cursor at the top-left corner.
    char* clear_string = tigetstr("clear");
    // tigetstr() returns null for a missing capability and -1 for a name that is not a string
    // capability; neither may be printed.
    if (clear_string && clear_string != reinterpret_cast<char*>(-1)) {
        putp(clear_string);
    }
    // A program ended by a signal does not flush stdio, so the clear sequence would otherwise be
    // lost in the buffer.
    std::fflush(stdout);
    remove_signal_handlers();
    if (active_terminal == this) {
        active_terminal = nullptr;
    }
}

short TerminalPc::colour_pair(int foreground, int background) {
    // Both colours are 0 to 15, so the index stays within the 256 entries. Pairs are made on first
    // use; once the terminal has no more, new combinations get 0, the default colours.
    int index = foreground * 16 + background;
    if (pairs_[index] == 0 && next_pair_ < COLOR_PAIRS) {
        init_pair(next_pair_, static_cast<short>(foreground), static_cast<short>(background));
        pairs_[index] = next_pair_++;
    }
    return pairs_[index];
}

void TerminalPc::draw_cell(int column, int row, std::uint8_t character, std::uint8_t attribute) {
    attr_t rendition = A_NORMAL;
    short pair = 0;
    bool invisible = false;
    if (colours_) {
        int foreground = attribute & 0x0F;
        // The whole upper half is the background, so bit 7 means a bright background and not
        // blinking. Attribute 1Fh is foreground 15 on background 1: with sixteen colours that is
        // the pair 15 on 4, with eight it is 7 on 4 plus bold.
        int background = attribute >> 4;
        if (colour_count_ >= 16) {
            pair = colour_pair(terminal_colour(foreground), terminal_colour(background));
        } else {
            pair = colour_pair(terminal_colour(foreground) & 7, terminal_colour(background) & 7);
            if (foreground & 8) {
                rendition |= A_BOLD;
            }
        }
    } else {
        // Monochrome adapter: 70h style is reverse video, 00h style is blank, foreground 1
        // underlines, bit 3 is high intensity.
        int foreground = attribute & 0x07;
        // Bit 7 is left out here. Attribute 70h gives foreground 0 on background 7 and so reverse
        // video, 01h is underlined, and 07h matches no case and stays normal.
        int background = (attribute >> 4) & 0x07;
        if (foreground == 0 && background == 7) {
            rendition |= A_REVERSE;
        } else if (foreground == 0 && background == 0) {
            invisible = true;
        } else if (foreground == 1) {
            rendition |= A_UNDERLINE;
        }
        if (attribute & 0x08) {
            rendition |= A_BOLD;
        }
    }
    if (invisible) {
        character = ' ';
    }
    if (unicode_) {
        wchar_t text[2] = {static_cast<wchar_t>(textmode::cp437_to_unicode(character)), 0};
        cchar_t cell;
        setcchar(&cell, text, rendition, pair, nullptr);
        // On an exactly 80x25 terminal the last cell makes curses report an error because the
        // cursor cannot advance, but the character is still placed, so the result is not checked.
        mvadd_wch(top_ + row, left_ + column, &cell);
    } else {
        mvaddch(top_ + row, left_ + column,
                fallback_glyph(character) | rendition | COLOR_PAIR(pair));
    }
}

void TerminalPc::show_too_small() {
    erase();
    attrset(A_NORMAL);
    // The message word-wrapped to the width there is.
    std::string message = size_message(COLS, LINES, true);
    int row = 0;
    std::string line;
    std::size_t start = 0;
    while (start < message.size() && row < LINES) {
        std::size_t end = message.find(' ', start);
        std::string word = message.substr(start, end == std::string::npos ? end : end - start);
        start = end == std::string::npos ? message.size() : end + 1;
        // The added 1 is the joining space. At 20 columns "The terminal is 20" has 18 characters,
        // and "columns" would make 26, so it starts the next line. A single word wider than the
        // terminal is cut by the length given to mvaddnstr().
        if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > COLS) {
            mvaddnstr(row++, 0, line.c_str(), COLS);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty() && row < LINES) {
        mvaddnstr(row, 0, line.c_str(), COLS);
    }
    curs_set(0);
    refresh();
    // This flag makes fetch_key() drop keys and makes the next present() with enough room erase
    // the message. The invalid copy and the off-page cursor then force the cells and the cursor to
    // be set anew.
    too_small_shown_ = true;
    shown_valid_ = false;
    shown_cursor_ = {0xFF, 0xFF};
}

void TerminalPc::present() {
    if (!open_) {
        return;
    }
    if (COLS < NEEDED_COLUMNS || LINES < NEEDED_ROWS) {
        show_too_small();
        return;
    }
    // On a larger terminal the page stands in the middle, with blank margins.
    int left = (COLS - NEEDED_COLUMNS) / 2;
    int top = (LINES - NEEDED_ROWS) / 2;
    if (too_small_shown_ || left != left_ || top != top_) {
        erase();
        too_small_shown_ = false;
        shown_valid_ = false;
        left_ = left;
        top_ = top;
    }
    const std::uint8_t* page = visible_page();
    bool changed = !shown_valid_;
    // Each cell is a character byte and an attribute byte, 160 bytes to a row. Offset 162 is cell
    // 81, which is column 1 of row 1.
    for (int i = 0; i < 4000; i += 2) {
        if (shown_valid_ && page[i] == shown_[i] && page[i + 1] == shown_[i + 1]) {
            continue;
        }
        draw_cell((i / 2) % 80, (i / 2) / 80, page[i], page[i + 1]);
        shown_[i] = page[i];
        shown_[i + 1] = page[i + 1];
        changed = true;
    }
    shown_valid_ = true;
    // Programs hide the cursor by placing it off the page, so such a position switches the
    // terminal's cursor off.
    bool cursor_on_page = cursor_.row < NEEDED_ROWS && cursor_.column < NEEDED_COLUMNS;
    if (cursor_.row != shown_cursor_.row || cursor_.column != shown_cursor_.column) {
        curs_set(cursor_on_page ? 1 : 0);
        shown_cursor_ = cursor_;
        changed = true;
    }
    if (cursor_on_page) {
        // Drawing cells leaves the curses cursor behind the last one drawn, so it is put back
        // before each refresh even when the program's cursor has not moved.
        move(top_ + cursor_.row, left_ + cursor_.column);
    }
    if (changed) {
        refresh();
    }
}

bool TerminalPc::fetch_key(int timeout_ms) {
    // The program writes straight to the text memory, so waiting for a key is the moment when its
    // changes reach the terminal.
    present();
    timeout(timeout_ms);
    wint_t key = 0;
    int kind = get_wch(&key);
    if (kind == ERR) {
        return false;
    }
    // A resize arrives as a key. The page is redrawn at its new place and false is returned
    // because nothing was queued; the blocking callers then simply ask again.
    if (kind == KEY_CODE_YES && key == KEY_RESIZE) {
        shown_valid_ = false;
        present();
        return false;
    }
    // Keys typed while the screen cannot be shown would act unseen: they are dropped.
    if (too_small_shown_) {
        return false;
    }
    if (kind == KEY_CODE_YES) {
        if (key == KEY_BACKSPACE) {
            pending_.push_back(0x08);
            return true;
        }
        if (key == KEY_ENTER) {
            pending_.push_back(0x0D);
            return true;
        }
        std::uint8_t scan = scan_code_of(static_cast<int>(key));
        if (scan == 0) {
            return false;
        }
        // An extended key is queued as two codes that console_read_char() hands out in separate
        // calls: the up arrow gives 0 and then 48h.
        pending_.push_back(0);
        pending_.push_back(scan);
        return true;
    }
    if (key == 0x7F) {
        pending_.push_back(0x08);  // the Backspace key of most terminals
        return true;
    }
    // Below 80h the codes agree with ASCII, control codes such as Esc (1Bh) included, so they need
    // no conversion.
    if (key < 0x80) {
        pending_.push_back(static_cast<std::uint8_t>(key));
        return true;
    }
    // Other characters are queued as their code page 437 byte, é (U+00E9) as 82h for instance; one
    // that the code page lacks is dropped.
    int code = textmode::unicode_to_cp437(static_cast<char32_t>(key));
    if (code < 0) {
        return false;
    }
    pending_.push_back(static_cast<std::uint8_t>(code));
    return true;
}

std::uint8_t TerminalPc::console_read_char() {
    while (pending_.empty()) {
        fetch_key(-1);
    }
    std::uint8_t code = pending_.front();
    pending_.pop_front();
    return code;
}

// A key that arrives during the wait is put in the queue, not consumed, so the next read returns
// it. With codes already queued the terminal is not touched.
bool TerminalPc::console_input_waiting() {
    // A short wait when nothing is queued keeps a polling loop from spinning at full speed.
    return !pending_.empty() || fetch_key(10);
}

void TerminalPc::console_wait_for_key() {
    while (pending_.empty()) {
        fetch_key(-1);
    }
}

// The shared teletype accepts the bell character without a sound or a cursor move, so the sound is
// added here. The curses beep needs an open screen.
void TerminalPc::console_output(std::uint8_t character) {
    PcMachine::console_output(character);
    if (character == '\a' && open_) {
        ::beep();
    }
}

void TerminalPc::register_exit_routine(void (*routine)()) {
    // The list has eight places, and further routines are not added. close() takes them from the
    // end.
    if (exit_routine_count_ < static_cast<int>(exit_routines_.size())) {
        exit_routines_[exit_routine_count_++] = routine;
    }
}

void TerminalPc::port_out(std::uint16_t port, std::uint8_t value) {
    // Bits 0 and 1 together switch the speaker on. The bell rings only on the change to on, so
    // writing 03h twice rings once, and again after a 00h between. The old value is read from
    // ports_, so this must come before the base class stores the new one.
    if (port == textmode::SPEAKER_PORT && (value & 3) == 3 &&
        (ports_[textmode::SPEAKER_PORT] & 3) != 3 && open_) {
        ::beep();
    }
    PcMachine::port_out(port, value);
}

}  // namespace zv::terminal
