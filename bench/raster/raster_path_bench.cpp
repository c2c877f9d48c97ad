// The raster path without the module's dot cost: one whole KARTOS run in this process (graph
// reading, the store, spills, the sort, the band loop, ras_band and the device output), with
// every dot that draw_band_line makes set by a host routine in place of the module's
// ras_pixel. The routine sets one bit of the band buffer per dot (column x, bit y), as an
// 8-row band of a 1-colour 9-pin module does, so the buffer is touched as by the module.
// Prints the wall time of the run, the time until the first dot (reading, storing, sorting),
// and the dots drawn; with "module" the same run goes
// through ras_pixel for comparison.
//   bench_raster_path GRAPHFILE DEVICE [host|module] [-o OUTPUT]
// The device parameter file, the font and the module are looked for in the current directory.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/backends/device_module.h"
#include "driver/backends/raster_printer.h"
#include "driver/graph_file.h"

namespace {

std::uint64_t dots = 0;
std::chrono::steady_clock::time_point first_dot;
std::uint8_t* band = nullptr;
std::uint32_t band_at = 0xFFFFFFFFu;

void host_dot(std::uint16_t x, std::uint16_t y, std::uint16_t, zv::cpu::FarPtr buffer) {
    if (dots++ == 0) first_dot = std::chrono::steady_clock::now();
    const std::uint32_t at = zv::cpu::linear(buffer);
    if (at != band_at) {
        band = zv::driver::module_cpu().memory() + at;
        band_at = at;
    }
    if (x < 7200) band[x] |= static_cast<std::uint8_t>(0x80u >> (y & 7));
}

void counting_dot(std::uint16_t x, std::uint16_t y, std::uint16_t colour, zv::cpu::FarPtr buffer) {
    ++dots;
    zv::driver::ras_pixel(x, y, colour, buffer);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_raster_path GRAPHFILE DEVICE [host|module] [-o OUT]\n");
        return 2;
    }
    const bool host = argc < 4 || std::strcmp(argv[3], "module") != 0;
    zv::driver::RunOptions options;
    options.quiet = true;
    options.output = "out.prn";
    if (argc >= 6 && std::strcmp(argv[4], "-o") == 0) options.output = argv[5];
    zv::driver::raster::set_dot_routine(host ? host_dot : counting_dot);
    const char* const args[] = {"kartos", argv[1], argv[2]};
    const auto start = std::chrono::steady_clock::now();
    const int status = zv::driver::run_kartos(3, args, options);
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double before = dots ? std::chrono::duration<double>(first_dot - start).count() : s;
    std::printf("%-8s %8.3f s (first dot at %.3f s, the bands %.3f s)  %llu dots  status %d\n",
                host ? "host" : "module", s, before, s - before,
                static_cast<unsigned long long>(dots), status);
    return status;
}
