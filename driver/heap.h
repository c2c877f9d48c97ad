// KARTOS's heap: every block comes out of one budget, so that a drawing which needs more
// memory than the device file allows ends with "Not enough memory" instead of growing without
// bound. Free memory is the budget less what is allocated, each block counted with a 16-byte
// header, as a DOS memory manager would count it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zv::driver {

constexpr std::size_t DEFAULT_HEAP_BUDGET_BYTES = 16u * 1024u * 1024u;

// A block of `size` bytes, zero-filled, or report_error(activity, NO_MEMORY), which ends the run.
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

}  // namespace zv::driver
