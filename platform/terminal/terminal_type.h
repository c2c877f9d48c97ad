// What the terminal database says of the terminal that TERM names, asked before curses takes
// the terminal so that a terminal the page cannot be drawn on is refused without output.
#pragma once

namespace zv::terminal {

enum class TerminalType { ADDRESSABLE, CANNOT_MOVE_CURSOR, UNKNOWN };

// Looks TERM up for the terminal on `fd`: whether it can move the cursor to any cell.
TerminalType terminal_type(int fd);

}  // namespace zv::terminal
