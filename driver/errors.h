// KARTOS's one error routine with its numbered table, the heap with its budget and the memory
// request that ends the run when the budget is spent, the device error state that the output
// channel fills after a failed write, and the break request.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/messages.h"

namespace zv::driver {

constexpr int ERROR_COUNT = 14;

// Error numbers; the exit code after an error is 100 + its number.
enum ErrorNumber : int {
    ERR_DEVICE = 0,          // "%s writing device %s", Retry
    ERR_FILE_NOT_FOUND = 1,  // "File %s not found"
    ERR_FONT_NOT_FOUND = 2,
    ERR_NOT_RASTER = 3,
    ERR_GRAPH_NOT_FOUND = 4,
    ERR_NOT_VECTOR = 5,
    ERR_NON_CONFORMING = 6,
    ERR_NO_MEMORY = 7,
    ERR_INVALID_UNIT = 8,
    ERR_SCRATCH_WRITE = 9,
    ERR_OPEN_OUTPUT = 10,
    ERR_NO_RASTER_MEMORY = 11,
    ERR_SCRATCH_MISSING = 12,  // Retry
    ERR_INVALID_PARAMETERS = 13,
};

struct ErrorEntry {
    const char* format;  // at most one %s (error 0: two)
    bool retry;
};

// The table, indexed by error number.
extern const ErrorEntry error_table[ERROR_COUNT];

// Shows error `number` with `argument` in place of its %s. For an error with the retry mark it
// returns when the user answers R (the caller repeats the failed step); otherwise, and on A,
// it ends the program with exit code 100 + number. `argument` may be null (taken as "").
void report_error(const char* argument, int number);

// Formats the message of error `number` as report_error shows it, without the retry question,
// cut to fit out_size with its zero byte. report_error itself never cuts a message.
void format_error(char* out, std::size_t out_size, const char* argument, int number);

// ---- Heap -------------------------------------------------------------------------------
// KARTOS's heap has a budget; free memory is the budget less what is allocated (each block
// counted with a 16-byte header, as a DOS memory manager would).
constexpr std::size_t DEFAULT_HEAP_BUDGET_BYTES = 16u * 1024u * 1024u;

// A block of `size` bytes, or report_error(activity, 7), which ends the run.
void* allocate_or_fail(std::size_t size, const char* activity);
// Gives a block of allocate_or_fail back to the heap; null is ignored.
void release_block(void* block);
// The memory still free in the heap, in bytes.
std::size_t free_memory();
// Sets the budget (raster key MEMORY gives it in KB). Blocks already allocated stay counted.
void set_heap_budget_bytes(std::size_t bytes);
void set_heap_budget_kb(std::uint32_t kb);
std::size_t heap_budget_bytes();
// Frees every block and restores the default budget (a new run in the same process).
void reset_heap();

// ---- Device error state -------------------------------------------------------------------
// Written by the output channel when a byte cannot be written, read after every byte.
struct DeviceErrorState {
    bool pending;
    std::uint8_t code;    // DOS critical-error code 0 to 12 (above 12 shows "General failure")
    char device_name[9];  // 8 characters, blank-padded, and a zero byte
};

extern DeviceErrorState device_error_state;

// Records a pending device error; `name` is blank-padded or cut to 8 characters.
void record_device_error(std::uint8_t code, const char* name);
void clear_device_error();
// The device error text of a critical-error code.
const char* device_error_text(std::uint8_t code);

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
