// Ctrl-C in place of DOS's INT 23h and the BIOS's INT 1Bh: SIGINT only sets the break request,
// which the program takes at safe points with one atomic exchange. The signals that end a
// program on this machine (SIGTERM, SIGHUP, SIGQUIT) end it through the exit cleanup instead:
// its registered files are removed and terminal modes put back before it exits with 128 plus
// the signal number. SIGPIPE and SIGXFSZ are ignored, so a reader that went away or a file
// size limit shows as a failed write that the program reports.
#pragma once

namespace zv::dos {

// What the program says when an ending signal stops it: called in the signal handler before
// the exit cleanup, so it must be async-signal-safe (write(), no allocation, no stdio).
using EndingNotice = void (*)(int signal_number);

// Points SIGINT at the break request and the ending signals at the cleanup exit, and ignores
// SIGPIPE and SIGXFSZ; keeps every previous disposition. An ending signal that was ignored at
// start (nohup) stays ignored.
void install_break_handler(EndingNotice notice = nullptr);
// Puts every previous disposition back.
void restore_break_handler();
// Whether a break was requested since the last call; clears it in the same exchange.
bool take_break();
// Sets the break request as the handler does.
void request_break();

// The exit code of a program that an ending signal stopped.
constexpr int ending_exit_code(int signal_number) {
    return 128 + signal_number;
}
// "SIGTERM", "SIGHUP", "SIGQUIT", "SIGINT"; "signal" for any other.
const char* signal_name(int signal_number);

}  // namespace zv::dos
