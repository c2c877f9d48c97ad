// The segment sort on its own: records in random order, in the order a top-down drawing stores
// them (rows ascending, many equal) and strictly ascending, put in the store and written out as
// one sorted run (the blocks sorted, then merged into the file), beside std::stable_sort of the
// same records in one array, and the first-record quicksort of the list as first written down
// (on the top-down and ascending orders only for few records: it is quadratic there).
//   bench_raster_sort [count]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "driver/backends/raster_store.h"
#include "driver/errors.h"
#include "driver/heap.h"

using namespace zv::driver;
using namespace zv::driver::raster;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double store_and_spill_seconds(const std::vector<std::int16_t>& rows) {
    reset_printer_state();
    reset_heap();
    set_heap_budget_bytes(std::size_t{4} << 30);
    create_segment_store();
    const auto start = std::chrono::steady_clock::now();
    for (std::int16_t r : rows) store_segment(r, 0, r, 0);
    spill_segments();
    const double s = seconds_since(start);
    RunStream stream;
    open_run_stream(stream);
    SegmentRecord rec;
    std::int16_t last = -32768;
    while (next_record_up_to(stream, 32767, rec)) {
        if (rec.row0 < last) {
            std::fprintf(stderr, "not sorted\n");
            std::exit(1);
        }
        last = rec.row0;
    }
    close_and_delete_runs(stream);
    reset_printer_state();
    reset_heap();
    return s;
}

double stable_sort_seconds(const std::vector<std::int16_t>& rows) {
    std::vector<SegmentRecord> records;
    for (std::int16_t r : rows) records.push_back({0, r, 0, r, 1});
    const auto start = std::chrono::steady_clock::now();
    std::stable_sort(
        records.begin(), records.end(),
        [](const SegmentRecord& a, const SegmentRecord& b) { return a.row0 < b.row0; });
    return seconds_since(start);
}

// The partition steps: the first record is the pivot; recursion into the shorter part.
void quicksort(std::vector<std::int16_t>& a, long lo, long hi) {
    while (lo < hi) {
        long p = lo, q = hi;
        while (p != q) {
            while (p != q && a[p] < a[q]) --q;
            if (p != q) std::swap(a[p], a[q]), ++p;
            while (p != q && a[p] < a[q]) ++p;
            if (p != q) std::swap(a[p], a[q]), --q;
        }
        if (p - lo < hi - p) {
            quicksort(a, lo, p - 1);
            lo = p + 1;
        } else {
            quicksort(a, p + 1, hi);
            hi = p - 1;
        }
    }
}

double quicksort_seconds(std::vector<std::int16_t> rows) {
    const auto start = std::chrono::steady_clock::now();
    if (!rows.empty()) quicksort(rows, 0, static_cast<long>(rows.size()) - 1);
    return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    const long count = argc > 1 ? std::atol(argv[1]) : 1000000;
    const std::string dir = std::filesystem::temp_directory_path().string() + "/zv-sort-bench-" +
                            std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    std::mt19937 rng(7);
    std::vector<std::int16_t> random_rows, topdown_rows;
    for (long i = 0; i < count; ++i) {
        random_rows.push_back(static_cast<std::int16_t>(rng() % 403));
        topdown_rows.push_back(static_cast<std::int16_t>(i * 403 / count));
    }
    std::printf("%-34s %10s %14s %12s %12s\n", "order", "records", "store+spill s", "stable_sort",
                "quicksort");
    std::printf("%-34s %10ld %14.3f %12.3f %12.3f\n", "random rows 0-402", count,
                store_and_spill_seconds(random_rows), stable_sort_seconds(random_rows),
                quicksort_seconds(random_rows));
    std::printf("%-34s %10ld %14.3f %12.3f %12s\n", "top-down rows 0-402 (ascending)", count,
                store_and_spill_seconds(topdown_rows), stable_sort_seconds(topdown_rows), "-");
    for (long n : {10000L, 40000L, count}) {
        std::vector<std::int16_t> strict;
        for (long i = 0; i < n; ++i) strict.push_back(static_cast<std::int16_t>(i % 60000 - 30000));
        std::sort(strict.begin(), strict.end());
        char q[32] = "-";
        if (n <= 40000) std::snprintf(q, sizeof q, "%.3f", quicksort_seconds(strict));
        std::printf("%-34s %10ld %14.3f %12.3f %12s\n", "ascending", n,
                    store_and_spill_seconds(strict), stable_sort_seconds(strict), q);
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return 0;
}
