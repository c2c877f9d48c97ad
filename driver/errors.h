// KARTOS's one error routine with its numbered table. Every failure of a run is reported once,
// through report_error: the two errors a user can cure (a device that is not ready, a scratch
// disk that was taken out) are offered for Retry; every other error ends the program with exit
// code 100 + its number. end_program is the one exit of the program; it puts the break
// handling back first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zv::driver {

constexpr int ERROR_COUNT = 14;

// Error numbers; the exit code after an error is 100 + its number.
enum class ErrorNumber : int {
    DEVICE = 0,          // "%s writing device %s", Retry
    FILE_NOT_FOUND = 1,  // "File %s not found"
    FONT_NOT_FOUND = 2,
    NOT_RASTER = 3,
    GRAPH_NOT_FOUND = 4,
    NOT_VECTOR = 5,
    NON_CONFORMING = 6,
    NO_MEMORY = 7,
    INVALID_UNIT = 8,
    SCRATCH_WRITE = 9,
    OPEN_OUTPUT = 10,
    NO_RASTER_MEMORY = 11,
    SCRATCH_MISSING = 12,  // Retry
    INVALID_PARAMETERS = 13,
};

constexpr int exit_code_for(ErrorNumber number) {
    return 100 + static_cast<int>(number);
}

struct ErrorEntry {
    const char* format;  // at most one %s (error 0: two)
    bool retry;
};

// The table, indexed by error number.
extern const ErrorEntry error_table[ERROR_COUNT];

// Shows error `number` with `argument` in place of its %s (null is taken as ""). `reason`, an
// errno value, adds a second line "kartos: SUBJECT: what the system said" where the message
// does not already say it (0: none); the subject is the argument unless one is given. For an error
// with the retry mark it returns when the user answers R, and the caller repeats the failed step;
// A, the end of input or Ctrl-C end the program. Every other error never returns: it ends the
// program with exit code 100 + number, after a key press when standard input is a terminal.
void report_error(const char* argument, ErrorNumber number, int reason = 0,
                  const char* subject = nullptr);

// report_error for an error without the retry mark, for callers that must not go on: it never
// returns.
[[noreturn]] void report_fatal_error(const char* argument, ErrorNumber number, int reason = 0,
                                     const char* subject = nullptr);

// Formats the message of error `number` as report_error shows it, without the retry question,
// cut to fit out_size with its zero byte. report_error itself never cuts a message.
void format_error(char* out, std::size_t out_size, const char* argument, ErrorNumber number);

// Test hook: whether standard input counts as a terminal for the key wait after an error
// (1 yes, 0 no, -1 ask the system, the default).
void set_terminal_input(int terminal);

// ---- Break handling -----------------------------------------------------------------------
// Points Ctrl-C at the break request. Called first thing at start-up.
void install_handlers();
// Puts the break handling of before install_handlers back. Called before every exit.
void restore_break_vector();
// Whether a break was requested; clears the request in the same atomic exchange.
bool take_break_request();

// Ends the program with `code` after restore_break_vector.
[[noreturn]] void end_program(int code);

// Test hook: called by end_program in place of the process exit. It must not return (a test
// throws from it); null restores the process exit.
using ExitHook = void (*)(int code);
void set_exit_hook(ExitHook hook);

}  // namespace zv::driver
