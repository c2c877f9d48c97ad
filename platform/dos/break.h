// Ctrl-C in place of DOS's INT 23h and the BIOS's INT 1Bh: SIGINT only sets the break request,
// which the program takes at safe points with one atomic exchange.
#pragma once

namespace zv::dos {

// Points SIGINT at the break request, keeping the previous disposition.
void install_break_handler();
// Puts the previous SIGINT disposition back.
void restore_break_handler();
// Whether a break was requested since the last call; clears it in the same exchange.
bool take_break();
// Sets the break request as the handler does.
void request_break();

}  // namespace zv::dos
