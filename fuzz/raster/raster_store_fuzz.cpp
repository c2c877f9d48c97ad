// The segment store on random segments and a tiny heap: every record stored comes back from
// the runs, in row order with equal rows as stored, whatever spills and merges happened, and
// no scratch file stays.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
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
    create_segment_store();
    // The first byte sets how many records fit before a spill: 1 to 64.
    const std::size_t records = 1 + data[0] % 64;
    set_heap_budget_bytes(heap_budget_bytes() - free_memory() + SPILL_THRESHOLD_BYTES - 1 +
                          HEAP_BLOCK_HEADER_BYTES + block_bytes(records));
    // Rows and the place each record was stored in (column0).
    std::vector<std::pair<std::int16_t, std::int16_t>> stored;
    for (std::size_t i = 1; i + 4 <= size; i += 4) {
        const auto a = static_cast<std::int16_t>(data[i] | (data[i + 1] << 8));
        const auto b = static_cast<std::int16_t>(data[i + 2] | (data[i + 3] << 8));
        const auto place = static_cast<std::int16_t>(stored.size());
        store_segment(a, place, b, place);
        stored.push_back({std::min(a, b), place});
    }
    spill_segments();
    reduce_runs_to(MAX_OPEN_RUNS);
    if (scratch_count() > MAX_OPEN_RUNS) std::abort();
    set_heap_budget_bytes(std::size_t{1} << 30);
    RunStream stream;
    open_run_stream(stream);
    std::vector<std::pair<std::int16_t, std::int16_t>> got;
    SegmentRecord r;
    while (next_record_up_to(stream, 32767, r)) got.push_back({r.row0, r.column0});
    // Row order, records of equal rows in the order stored.
    std::stable_sort(stored.begin(), stored.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    if (got != stored) std::abort();
    close_and_delete_runs(stream);
    for (const auto& entry : std::filesystem::directory_iterator(work_dir)) {
        if (entry.path().filename().string().rfind("TEMP123", 0) == 0) std::abort();
    }
    reset_printer_state();
    reset_heap();
    return 0;
}
