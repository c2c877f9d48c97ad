// The PC on a real terminal, through ncursesw: the text page is shown with code page 437
// characters as Unicode and attribute bytes as the sixteen PC colours (bright ones where the
// terminal has them; bold for a bright foreground on an eight-colour terminal), only changed
// cells redrawn, whenever the program waits for a key, beeps or exits. A terminal without
// colours is an 80x25 monochrome adapter in mode 7 (attributes as underline, bold, reverse);
// a colour terminal is an 80x25 colour adapter in mode 3.
//
// Keys follow DOS function 08h: ordinary keys as their codes (Enter 0Dh, Backspace 08h, Esc
// 1Bh), F1-F10, the arrows, Home, End, PgUp, PgDn, Ins and Del as 0 followed by the PC scan
// code. Ctrl-C is the terminal's interrupt key and ends the program by SIGINT. The speaker
// rings the terminal bell.
//
// On a terminal larger than 80x25 the page is centred. A terminal made smaller than 80x25
// while the program runs shows a message in place of the page until it is large enough again;
// keys typed meanwhile are dropped. A terminal that cannot move the cursor (TERM=dumb, or a
// type the terminal database does not know) is refused at start as a small one is.
//
// At every exit (normal, with any status, SIGINT, SIGTERM, SIGHUP, SIGQUIT and the fatal
// signals) the registered exit routines run, the terminal gets its normal modes back and the
// screen is left blank with the cursor at the top-left corner.
//
// Use in main():
//   TerminalPc terminal;
//   if (terminal.open() != TerminalStart::READY) {
//       std::fprintf(stderr, "%s\n", terminal.start_message().c_str());
//       return 3;
//   }
//   textscreen::use_pc(terminal);   // hand it to the text screen layer above
//   ...                     // init_attributes(), init_video() and the program
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/textmode/pc_machine.h"

namespace zv::terminal {

// NO_CURSOR_ADDRESSING: TERM names no known terminal, or one that cannot move the cursor.
enum class TerminalStart { READY, NOT_A_TERMINAL, TOO_SMALL, NO_CURSOR_ADDRESSING };

inline constexpr int NEEDED_COLUMNS = 80;
inline constexpr int NEEDED_ROWS = 25;

class TerminalPc : public textmode::PcMachine {
  public:
    TerminalPc() = default;
    ~TerminalPc() override;

    // Takes over the terminal on standard input and output. On failure the terminal is left
    // as it was and start_message() says why (for a terminal under 80x25: its size and the
    // size needed).
    TerminalStart open();
    const std::string& start_message() const { return start_message_; }
    bool is_open() const { return open_; }
    // Shows the page now (changed cells only).
    void present();
    // Runs the exit routines, blanks the screen and gives the terminal back. Idempotent;
    // also run at exit and from the signal handlers.
    void close();

    std::uint8_t console_read_char() override;
    bool console_input_waiting() override;
    void console_wait_for_key() override;
    void console_output(std::uint8_t character) override;
    void register_exit_routine(void (*routine)()) override;
    void port_out(std::uint16_t port, std::uint8_t value) override;

  private:
    // Reads the terminal; blocks up to `timeout_ms` (-1: until a key) and queues the codes
    // of one key. False when no key came.
    bool fetch_key(int timeout_ms);
    void draw_cell(int column, int row, std::uint8_t character, std::uint8_t attribute);
    void show_too_small();
    short colour_pair(int foreground, int background);

    void* screen_ = nullptr;  // the ncurses SCREEN
    bool open_ = false;
    bool unicode_ = true;  // the locale writes UTF-8; else line-drawing fallbacks
    bool colours_ = false;
    int colour_count_ = 0;
    bool too_small_shown_ = false;
    int left_ = 0;  // the terminal cell of the page's top-left cell
    int top_ = 0;
    std::string start_message_;
    std::deque<std::uint8_t> pending_;
    std::array<std::uint8_t, 4000> shown_{};
    bool shown_valid_ = false;
    textmode::CursorPosition shown_cursor_{0xFF, 0xFF};
    std::array<short, 256> pairs_{};
    short next_pair_ = 1;
    std::array<void (*)(), 8> exit_routines_{};
    int exit_routine_count_ = 0;
};

}  // namespace zv::terminal
