// KARTOS's break handling and its ways out. Ctrl-C (SIGINT) only sets the break request that
// the command loop and the raster dump take between steps. SIGTERM, SIGHUP and SIGQUIT end the
// run at once, from the signal handler: the message "KARTOS ended by SIGTERM" (with a word on
// the output left unfinished) goes to the host pipe or the console, the exit cleanup removes
// the run's scratch files and its unfinished plain output file and puts terminal modes back,
// and the exit code is 128 plus the signal number (129 SIGHUP, 131 SIGQUIT, 143 SIGTERM).
// Every other way out passes end_program, which does the same cleanup after an error.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/backends/output_channel.h"
#include "driver/errors.h"
#include "driver/messages.h"
#include "platform/dos/break.h"
#include "platform/dos/exit_cleanup.h"

namespace zv::driver {

namespace {

ExitHook exit_hook = nullptr;

// Appends `text` to out (capacity `size` with its zero byte), cutting it where it is full.
void append(char* out, std::size_t size, std::size_t& used, const char* text) {
    while (*text && used + 1 < size) out[used++] = *text++;
    out[used] = '\0';
}

// Writes all of bytes to fd; gives up on an error (nothing else can be done at this point).
void write_fully(int fd, const char* bytes, std::size_t n) {
    while (n > 0) {
        ssize_t done = ::write(fd, bytes, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return;
        bytes += done;
        n -= static_cast<std::size_t>(done);
    }
}

// The message of an ending signal, shown as show_message shows an error, but with write()
// alone: it runs in the signal handler.
void notice_ending(int signal_number) {
    const int saved_errno = errno;
    char text[256];
    std::size_t used = 0;
    append(text, sizeof text, used, "KARTOS ended by ");
    append(text, sizeof text, used, dos::signal_name(signal_number));
    const char* output = nullptr;
    bool removed = false;
    if (unfinished_output(&output, &removed)) {
        append(text, sizeof text, used, removed ? ": incomplete output " : ": output to ");
        append(text, sizeof text, used, output);
        append(text, sizeof text, used, removed ? " removed" : " incomplete");
    }
    if (host_message_block.segment != 0 || host_message_block.offset != 0) {
        // One record as host_message_record builds it: mode 2, length, text.
        char record[4 + sizeof text];
        record[0] = static_cast<char>(MessageMode::ERROR);
        record[1] = 0;
        record[2] = static_cast<char>(used & 0xFF);
        record[3] = static_cast<char>(used >> 8);
        std::memcpy(record + 4, text, used);
        write_fully(host_message_block.segment, record, used + 4);
    } else {
        // On the console as every error line: after the program's name, on standard error.
        text[used] = '\n';
        write_fully(STDERR_FILENO, MESSAGE_PREFIX, std::strlen(MESSAGE_PREFIX));
        write_fully(STDERR_FILENO, text, used + 1);
    }
    errno = saved_errno;
}

}  // namespace

void install_handlers() {
    dos::install_break_handler(notice_ending);
}

void restore_break_vector() {
    dos::restore_break_handler();
}

bool take_break_request() {
    return dos::take_break();
}

void set_exit_hook(ExitHook hook) {
    exit_hook = hook;
}

void end_program(int code) {
    // An error ended the run: a plain output file it did not finish goes (it holds only this
    // run's output, which stops short), and the user learns of it.
    const char* output = nullptr;
    bool removed = false;
    if (code != 0 && unfinished_output(&output, &removed) && removed) {
        const std::string note = std::string("Incomplete output ") + output + " removed";
        show_message(note.c_str(), MessageMode::ERROR);
    }
    dos::run_exit_cleanup();
    forget_unfinished_output();
    restore_break_vector();
    end_progress();
    if (exit_hook) exit_hook(code);
    std::exit(code);
}

}  // namespace zv::driver
