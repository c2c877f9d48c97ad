// SIGINT as DOS's Ctrl-C and Ctrl-Break interrupts: the handler only sets the break request
// (a lock-free atomic, safe to touch from a signal handler). SIGTERM, SIGHUP and SIGQUIT run
// the program's notice and the exit cleanup registry in the handler and end the program at
// once: the program may be waiting anywhere (a key, a slow device, a module call), so no safe
// point of its own would be reached in time.
#include "platform/dos/break.h"

#include <unistd.h>

#include <atomic>
#include <csignal>

#include "platform/dos/exit_cleanup.h"

namespace zv::dos {

namespace {

constexpr int ENDING_SIGNALS[] = {SIGTERM, SIGHUP, SIGQUIT};
constexpr int ENDING_COUNT = sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0];

std::atomic<bool> break_requested{false};
std::atomic<bool> ending{false};
static_assert(std::atomic<bool>::is_always_lock_free);

EndingNotice ending_notice = nullptr;

struct sigaction saved_int;
struct sigaction saved_pipe;
struct sigaction saved_file_size;
struct sigaction saved_ending[ENDING_COUNT];
bool ending_installed[ENDING_COUNT];
bool installed = false;

void on_break(int) {
    break_requested.store(true);
}

void on_ending_signal(int signal_number) {
    // A second ending signal while the first one cleans up leaves the work to the first.
    if (ending.exchange(true)) return;
    if (ending_notice) ending_notice(signal_number);
    run_exit_cleanup();
    ::_exit(ending_exit_code(signal_number));
}

void ignore(int signal_number, struct sigaction* saved) {
    struct sigaction act {};
    act.sa_handler = SIG_IGN;
    sigemptyset(&act.sa_mask);
    sigaction(signal_number, &act, saved);
}

}  // namespace

void install_break_handler(EndingNotice notice) {
    if (installed) return;
    ending_notice = notice;
    ending.store(false);
    struct sigaction act {};
    act.sa_handler = on_break;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESTART;
    sigaction(SIGINT, &act, &saved_int);
    ignore(SIGPIPE, &saved_pipe);
    ignore(SIGXFSZ, &saved_file_size);

    struct sigaction end {};
    end.sa_handler = on_ending_signal;
    sigemptyset(&end.sa_mask);
    // No other ending signal and no break interrupts the cleanup.
    for (int s : ENDING_SIGNALS) sigaddset(&end.sa_mask, s);
    sigaddset(&end.sa_mask, SIGINT);
    for (int i = 0; i < ENDING_COUNT; ++i) {
        ending_installed[i] = false;
        sigaction(ENDING_SIGNALS[i], nullptr, &saved_ending[i]);
        if (saved_ending[i].sa_handler == SIG_IGN) continue;
        sigaction(ENDING_SIGNALS[i], &end, nullptr);
        ending_installed[i] = true;
    }
    installed = true;
}

void restore_break_handler() {
    if (!installed) return;
    sigaction(SIGINT, &saved_int, nullptr);
    sigaction(SIGPIPE, &saved_pipe, nullptr);
    sigaction(SIGXFSZ, &saved_file_size, nullptr);
    for (int i = 0; i < ENDING_COUNT; ++i) {
        if (ending_installed[i]) sigaction(ENDING_SIGNALS[i], &saved_ending[i], nullptr);
    }
    installed = false;
}

bool take_break() {
    // Asked between every two steps of a run: a plain load answers the usual "no" without the
    // locked exchange, which only a request then pays.
    if (!break_requested.load(std::memory_order_relaxed)) return false;
    return break_requested.exchange(false);
}

void request_break() {
    break_requested.store(true);
}

const char* signal_name(int signal_number) {
    switch (signal_number) {
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        case SIGQUIT:
            return "SIGQUIT";
        case SIGINT:
            return "SIGINT";
        default:
            return "signal";
    }
}

}  // namespace zv::dos
