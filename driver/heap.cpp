// The budgeted heap. Each block carries a header that links it into the list of live blocks,
// so the heap can count what is allocated and free everything for a new run.
#include "driver/heap.h"

#include <cstdlib>

#include "driver/errors.h"

namespace zv::driver {

namespace {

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
    BlockHeader* h = nullptr;
    if (size <= heap.budget && size + BLOCK_OVERHEAD <= free_memory())
        h = static_cast<BlockHeader*>(std::calloc(1, sizeof(BlockHeader) + size));
    if (!h) report_fatal_error(activity, ErrorNumber::NO_MEMORY);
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

}  // namespace zv::driver
