// SIGINT as DOS's Ctrl-C and Ctrl-Break interrupts: the handler only sets the break request
// (a lock-free atomic, safe to touch from a signal handler), and SIGPIPE is ignored so that a
// reader that went away shows as a failed write instead of ending the program.
#include "platform/dos/break.h"

#include <atomic>
#include <csignal>

namespace zv::dos {

namespace {

std::atomic<bool> break_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

struct sigaction saved_int;
struct sigaction saved_pipe;
bool installed = false;

void on_break(int) {
    break_requested.store(true);
}

}  // namespace

void install_break_handler() {
    if (installed) return;
    struct sigaction act {};
    act.sa_handler = on_break;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESTART;
    sigaction(SIGINT, &act, &saved_int);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &saved_pipe);
    installed = true;
}

void restore_break_handler() {
    if (!installed) return;
    sigaction(SIGINT, &saved_int, nullptr);
    sigaction(SIGPIPE, &saved_pipe, nullptr);
    installed = false;
}

bool take_break() {
    return break_requested.exchange(false);
}

void request_break() {
    break_requested.store(true);
}

}  // namespace zv::dos
