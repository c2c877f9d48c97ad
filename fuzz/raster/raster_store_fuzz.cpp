// The segment store on random segments and a tiny heap: every record stored comes back from
// the runs, sorted by row, whatever spills and merges happened, and no scratch file stays.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/backends/raster_store.h"
#include "driver/errors.h"
#include "driver/heap.h"

using namespace zv::driver;
using namespace zv::driver::raster;

namespace {

// Scratch files go to a directory of their own, removed at exit.
std::string work_dir;
void remove_work_dir() {
    std::filesystem::remove_all(work_dir);
}

void enter_work_dir() {
    if (!work_dir.empty()) return;
    work_dir = std::filesystem::temp_directory_path().string() + "/zv-raster-fuzz-" +
               std::to_string(getpid());
    std::filesystem::create_directories(work_dir);
    std::filesystem::current_path(work_dir);
    std::atexit(remove_work_dir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    enter_work_dir();
    if (size < 1) return 0;
    reset_printer_state();
    reset_heap();
    set_heap_budget_bytes(std::size_t{1} << 30);
    create_segment_list();
    // The first byte sets how many nodes fit before a spill: 1 to 64.
    const std::size_t nodes = 1 + data[0] % 64;
    set_heap_budget_bytes(heap_budget_bytes() - free_memory() + SPILL_THRESHOLD_BYTES - 1 +
                          nodes * (sizeof(SegmentNode) + 16));
    std::vector<std::int16_t> rows;
    for (std::size_t i = 1; i + 4 <= size; i += 4) {
        const auto a = static_cast<std::int16_t>(data[i] | (data[i + 1] << 8));
        const auto b = static_cast<std::int16_t>(data[i + 2] | (data[i + 3] << 8));
        store_segment(a, 1, b, 2);
        rows.push_back(std::min(a, b));
    }
    spill_segments();
    reduce_runs_to(RUN_TABLE_SIZE);
    if (printer.scratch_count > RUN_TABLE_SIZE) std::abort();
    set_heap_budget_bytes(std::size_t{1} << 30);
    RunFile runs[RUN_TABLE_SIZE] = {};
    open_runs(runs);
    refill_segments(runs, 32767);
    std::vector<std::int16_t> got;
    for (SegmentNode* n = first_segment(); n != printer.head; n = n->next)
        got.push_back(n->record.row0);
    if (!std::is_sorted(got.begin(), got.end())) std::abort();
    std::sort(rows.begin(), rows.end());
    if (got != rows) std::abort();
    close_and_delete_runs(runs);
    for (const auto& entry : std::filesystem::directory_iterator(work_dir)) {
        if (entry.path().filename().string().rfind("TEMP123", 0) == 0) std::abort();
    }
    reset_printer_state();
    reset_heap();
    return 0;
}
