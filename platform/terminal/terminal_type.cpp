// The terminal database lookup on its own, since <term.h> defines a macro for every
// capability name (columns, lines, ...) that would clash with ordinary names elsewhere.
#include "platform/terminal/terminal_type.h"

#include <curses.h>
#include <term.h>

namespace zv::terminal {

TerminalType terminal_type(int fd) {
    int status = 0;
    if (setupterm(nullptr, fd, &status) != OK) {
        return TerminalType::UNKNOWN;
    }
    const char* move_cursor = tigetstr("cup");
    bool addressable = move_cursor && move_cursor != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
    return addressable ? TerminalType::ADDRESSABLE : TerminalType::CANNOT_MOVE_CURSOR;
}

}  // namespace zv::terminal
