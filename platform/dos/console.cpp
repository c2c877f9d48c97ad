// Console output and the key read without echo. A terminal is switched to non-canonical,
// no-echo mode for the one byte of a key read only; the saved settings are put back right
// after the read, at exit, by the exit cleanup, and by the handlers of the signals that would
// end the program while the terminal is switched.
#include "platform/dos/console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos/exit_cleanup.h"

namespace zv::dos {

namespace {

KeySource key_source = nullptr;
ConsoleSink console_sink = nullptr;
std::FILE* console_stream = nullptr;  // null: standard output

struct termios saved_terminal;
volatile std::sig_atomic_t terminal_switched = 0;
bool guards_installed = false;
int restore_slot = -1;  // the exit cleanup's record of saved_terminal while switched

void put_terminal_back() {
    if (terminal_switched) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
        terminal_switched = 0;
    }
    drop_terminal_restore(restore_slot);
    restore_slot = -1;
}

// Marks the terminal switched, with the exit cleanup told how to put it back.
void note_switched() {
    restore_slot = add_terminal_restore(STDIN_FILENO, saved_terminal);
    terminal_switched = 1;
}

void on_fatal_signal(int sig) {
    put_terminal_back();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void install_guards() {
    if (guards_installed) return;
    guards_installed = true;
    std::atexit(put_terminal_back);
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        // A signal the parent told us to ignore stays ignored, and one that has a handler
        // already keeps it (KARTOS's ending signals put the terminal back through the exit
        // cleanup).
        if (old.sa_handler != SIG_DFL) continue;
        struct sigaction act {};
        act.sa_handler = on_fatal_signal;
        sigemptyset(&act.sa_mask);
        sigaction(sig, &act, nullptr);
    }
}

// One byte from standard input; -1 at its end or on a read error.
int read_one_byte() {
    unsigned char c = 0;
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n == 1) return c;
        if (n < 0 && errno == EINTR) continue;
        return -1;
    }
}

}  // namespace

void console_write(const char* data, std::size_t count) {
    if (console_sink) {
        console_sink(data, count);
        return;
    }
    std::FILE* out = console_stream ? console_stream : stdout;
    std::fwrite(data, 1, count, out);
    std::fflush(out);
}

void set_console_stream(std::FILE* stream) {
    console_stream = stream;
}

void console_write_line(const char* text) {
    std::string line = text;
    line += '\n';
    console_write(line.data(), line.size());
}

int read_key() {
    if (key_source) return key_source();
    std::fflush(stdout);
    struct termios current;
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &current) != 0) return read_one_byte();
    install_guards();
    saved_terminal = current;
    struct termios raw = current;
    // Ctrl-C stays a signal (the break request), as DOS's function 08h passes it to INT 23h.
    raw.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
    raw.c_iflag &= ~(ICRNL | INLCR | IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    note_switched();
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        put_terminal_back();
        return read_one_byte();
    }
    int key = read_one_byte();
    put_terminal_back();
    return key;
}

int read_key_within(int timeout_ms) {
    if (key_source) return key_source();
    std::fflush(stdout);
    struct termios current;
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &current) == 0;
    if (terminal) {
        install_guards();
        saved_terminal = current;
        struct termios raw = current;
        raw.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
        raw.c_iflag &= ~(ICRNL | INLCR | IXON);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        note_switched();
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) put_terminal_back();
    }
    struct pollfd pfd {
        STDIN_FILENO, POLLIN, 0
    };
    int ready;
    do {
        ready = ::poll(&pfd, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    int key = ready > 0 ? read_one_byte() : (ready == 0 ? KEY_TIMEOUT : -1);
    put_terminal_back();
    return key;
}

void set_key_source(KeySource source) {
    key_source = source;
}
void set_console_sink(ConsoleSink sink) {
    console_sink = sink;
}

}  // namespace zv::dos
