// The error table and report_error with its key waits. The heap is in heap.cpp, the device
// error state in device_error.cpp, break handling and end_program in break_handling.cpp.
#include "driver/errors.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/device_error.h"
#include "driver/messages.h"
#include "platform/dos/break.h"
#include "platform/dos/console.h"

namespace zv::driver {

const ErrorEntry error_table[ERROR_COUNT] = {
    {"%s writing device %s", true},
    {"File %s not found", false},
    {"Font File %s not found", false},
    {"File %s is not a raster file", false},
    {"Graph File %s not found", false},
    {"File %s is not a vector file", false},
    {"Non-conforming Graph file %s", false},
    {"Not enough memory %s", false},
    {"Invalid unit number", false},
    {"Unable to write scratch file %s", false},
    {"Unable to open file %s", false},
    {"Not enough memory for rasterization", false},
    {"TEMP123 file not found - replace disk", true},
    {"Invalid Device Parameter file %s", false},
};

namespace {

// How often a key wait looks at the break request.
constexpr int BREAK_POLL_MS = 100;

int terminal_input = -1;

// The message of an error: each %s of the format takes the next argument, character for
// character (a "%" inside an argument is shown as it stands).
std::string format_message(const char* argument, int number) {
    const char* args[2] = {argument ? argument : "", device_error_state.device_name};
    int next = 0;
    std::string out;
    for (const char* f = error_table[number].format; *f; ++f) {
        if (f[0] == '%' && f[1] == 's') {
            out += next < 2 ? args[next] : "";
            ++next;
            ++f;
        } else {
            out += *f;
        }
    }
    return out;
}

bool input_is_terminal() {
    if (terminal_input >= 0) return terminal_input != 0;
    return ::isatty(STDIN_FILENO) != 0;
}

// One key without echo; -1 at the end of input or when Ctrl-C ended the wait.
int wait_for_key() {
    for (;;) {
        int key = dos::read_key_within(BREAK_POLL_MS);
        if (key != dos::KEY_TIMEOUT) return key;
        if (take_break_request()) return -1;
    }
}

// The errors whose message says "not found" already name a missing file.
bool names_missing_file(int number) {
    return number == 1 || number == 2 || number == 4;
}

}  // namespace

void format_error(char* out, std::size_t out_size, const char* argument, ErrorNumber number) {
    if (out_size == 0) return;
    const int index = static_cast<int>(number);
    std::string m = index >= 0 && index < ERROR_COUNT ? format_message(argument, index) : "";
    std::size_t n = m.size() < out_size - 1 ? m.size() : out_size - 1;
    std::memcpy(out, m.data(), n);
    out[n] = '\0';
}

void report_error(const char* argument, ErrorNumber number, int reason, const char* subject) {
    int index = static_cast<int>(number);
    if (index < 0 || index >= ERROR_COUNT) index = static_cast<int>(ErrorNumber::INVALID_UNIT);
    const ErrorEntry& entry = error_table[index];
    std::string message = format_message(argument, index);
    if (entry.retry) message += "; Retry or Abort?";
    show_message(message.c_str(), MessageMode::ERROR);
    if (reason != 0 && !(reason == ENOENT && names_missing_file(index)))
        show_reason(subject ? subject : argument ? argument : "", reason);
    if (entry.retry) {
        // The answer comes from standard input whatever it is, so a script can give it; the
        // end of input and Ctrl-C can never answer R, so they answer A.
        for (;;) {
            int key = wait_for_key();
            if (key == 'R' || key == 'r') return;
            if (key == 'A' || key == 'a' || key < 0) break;
        }
    } else if (input_is_terminal()) {
        show_key_hint();
        wait_for_key();
    }
    end_program(100 + index);
}

void report_fatal_error(const char* argument, ErrorNumber number, int reason, const char* subject) {
    report_error(argument, number, reason, subject);
    // Only an error with the retry mark comes back from report_error; none is meant here.
    end_program(exit_code_for(number));
}

void set_terminal_input(int terminal) {
    terminal_input = terminal;
}

}  // namespace zv::driver
