// The segment sort on its own: sort_segments over lists of records in random order, in the
// order a top-down drawing stores them (rows ascending, many equal), and strictly ascending
// (every partition one-sided: the quadratic case), beside std::stable_sort of the same keys.
//   bench_raster_sort [count]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "driver/backends/raster_store.h"
#include "driver/errors.h"
#include "driver/heap.h"

using namespace zv::driver;
using namespace zv::driver::raster;

namespace {

double sort_seconds(const std::vector<std::int16_t>& rows) {
    reset_printer_state();
    reset_heap();
    set_heap_budget_bytes(std::size_t{4} << 30);
    create_segment_list();
    for (std::int16_t r : rows) store_segment(r, 0, r, 0);
    const auto start = std::chrono::steady_clock::now();
    sort_segments(first_segment(), last_segment());
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::int16_t last = -32768;
    for (SegmentNode* n = first_segment(); n != printer.head; n = n->next) {
        if (n->record.row0 < last) {
            std::fprintf(stderr, "not sorted\n");
            std::exit(1);
        }
        last = n->record.row0;
    }
    return s;
}

double std_sort_seconds(std::vector<std::int16_t> rows) {
    const auto start = std::chrono::steady_clock::now();
    std::stable_sort(rows.begin(), rows.end());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const long count = argc > 1 ? std::atol(argv[1]) : 1000000;
    std::mt19937 rng(7);
    std::vector<std::int16_t> random_rows, topdown_rows;
    for (long i = 0; i < count; ++i) {
        random_rows.push_back(static_cast<std::int16_t>(rng() % 403));
        topdown_rows.push_back(static_cast<std::int16_t>(i * 403 / count));
    }
    std::printf("%-34s %10s %12s %12s\n", "order", "records", "sort_segments", "stable_sort");
    std::printf("%-34s %10ld %12.3f %12.3f\n", "random rows 0-402", count,
                sort_seconds(random_rows), std_sort_seconds(random_rows));
    std::printf("%-34s %10ld %12.3f %12.3f\n", "top-down rows 0-402 (ascending)", count,
                sort_seconds(topdown_rows), std_sort_seconds(topdown_rows));
    for (long n : {10000L, 20000L, 40000L}) {
        std::vector<std::int16_t> strict;
        for (long i = 0; i < n; ++i) strict.push_back(static_cast<std::int16_t>(i - 20000));
        std::printf("%-34s %10ld %12.3f %12.3f\n", "strictly ascending", n, sort_seconds(strict),
                    std_sort_seconds(strict));
    }
    reset_printer_state();
    reset_heap();
    return 0;
}
