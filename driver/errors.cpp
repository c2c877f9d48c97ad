// The error table and report_error, the budgeted heap and the device error state. The break
// handling and end_program are in break_handling.cpp.
#include "driver/errors.h"

#include <cstdlib>
#include <cstring>
#include <string>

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

const char* const device_error_texts[13] = {
    "Write protect error", "Unknown unit",         "Drive not ready", "Unknown command",
    "Data error",          "Bad request",          "Seek error",      "Unknown media type",
    "Sector not found",    "Printer out of paper", "Write fault",     "Read fault",
    "General failure",
};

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

}  // namespace

void format_error(char* out, std::size_t out_size, const char* argument, int number) {
    if (out_size == 0) return;
    std::string m = number >= 0 && number < ERROR_COUNT ? format_message(argument, number) : "";
    std::size_t n = m.size() < out_size - 1 ? m.size() : out_size - 1;
    std::memcpy(out, m.data(), n);
    out[n] = '\0';
}

void report_error(const char* argument, int number) {
    if (number < 0 || number >= ERROR_COUNT) number = ERR_INVALID_UNIT;
    const ErrorEntry& entry = error_table[number];
    std::string message = format_message(argument, number);
    if (entry.retry) message += "; Retry or Abort?";
    show_message(message.c_str(), MessageMode::ERROR);
    if (entry.retry) {
        for (;;) {
            int key = dos::read_key();
            if (key == 'R' || key == 'r') return;
            // The end of input can never answer R, so it answers A.
            if (key == 'A' || key == 'a' || key < 0) break;
        }
    } else {
        dos::read_key();
    }
    end_program(100 + number);
}

// ---- Heap ------------------------------------------------------------------------------------

namespace {

// Each block carries a header that links it into the list of live blocks, so the heap can
// count what is allocated and free everything for a new run.
struct alignas(16) BlockHeader {
    BlockHeader* prev;
    BlockHeader* next;
    std::size_t size;
};

constexpr std::size_t BLOCK_OVERHEAD = 16;

struct Heap {
    std::size_t budget = DEFAULT_HEAP_BUDGET_BYTES;
    std::size_t allocated = 0;
    BlockHeader* first = nullptr;
};

Heap heap;

}  // namespace

void* allocate_or_fail(std::size_t size, const char* activity) {
    if (size > heap.budget || size + BLOCK_OVERHEAD > free_memory()) {
        report_error(activity, ERR_NO_MEMORY);
        end_program(100 + ERR_NO_MEMORY);
    }
    auto* h = static_cast<BlockHeader*>(std::calloc(1, sizeof(BlockHeader) + size));
    if (!h) {
        report_error(activity, ERR_NO_MEMORY);
        end_program(100 + ERR_NO_MEMORY);
    }
    h->size = size;
    h->prev = nullptr;
    h->next = heap.first;
    if (heap.first) heap.first->prev = h;
    heap.first = h;
    heap.allocated += size + BLOCK_OVERHEAD;
    return h + 1;
}

void release_block(void* block) {
    if (!block) return;
    auto* h = static_cast<BlockHeader*>(block) - 1;
    if (h->prev)
        h->prev->next = h->next;
    else
        heap.first = h->next;
    if (h->next) h->next->prev = h->prev;
    heap.allocated -= h->size + BLOCK_OVERHEAD;
    std::free(h);
}

std::size_t free_memory() {
    return heap.allocated >= heap.budget ? 0 : heap.budget - heap.allocated;
}

void set_heap_budget_bytes(std::size_t bytes) {
    heap.budget = bytes;
}

void set_heap_budget_kb(std::uint32_t kb) {
    heap.budget = static_cast<std::size_t>(kb) * 1024u;
}

std::size_t heap_budget_bytes() {
    return heap.budget;
}

void reset_heap() {
    while (heap.first) release_block(heap.first + 1);
    heap = Heap{};
}

// ---- Device error state ----------------------------------------------------------------------

DeviceErrorState device_error_state = {false, 0, "        "};

void record_device_error(std::uint8_t code, const char* name) {
    device_error_state.pending = true;
    device_error_state.code = code;
    std::size_t i = 0;
    for (; name && name[i] && i < 8; ++i) device_error_state.device_name[i] = name[i];
    for (; i < 8; ++i) device_error_state.device_name[i] = ' ';
    device_error_state.device_name[8] = '\0';
}

void clear_device_error() {
    device_error_state.pending = false;
}

const char* device_error_text(std::uint8_t code) {
    // DOS knows codes above 12 too (from version 3 on); they have no text of their own here.
    return device_error_texts[code <= 12 ? code : 12];
}

}  // namespace zv::driver
