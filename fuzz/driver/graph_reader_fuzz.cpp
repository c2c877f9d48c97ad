// The graph file reader and interpreter on arbitrary files. The first byte picks whether the
// device comes from header line 2 or from a screen parameter file given as argument 2.
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/errors.h"
#include "driver/graph_file.h"
#include "fuzz/driver/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zv;
    if (size == 0) return 0;
    static const bool once = [] {
        const unsigned char screen[] = "UNIT=0\r\n";
        fuzz::write_scratch("SCR.CFG", screen, sizeof screen - 1);
        return true;
    }();
    (void)once;
    fuzz::reset_for_fuzz();
    fuzz::write_scratch("G.GRF", data + 1, size - 1);
    std::string graph = fuzz::scratch_dir() + "G.GRF";
    std::string device = fuzz::scratch_dir() + "SCR";
    const char* argv[] = {"kartos", graph.c_str(), device.c_str(), "0:0"};
    int argc = (data[0] & 1) ? 2 : 4;
    try {
        driver::run_kartos(argc, argv);
    } catch (const fuzz::DriverExit&) {
    }
    driver::restore_break_vector();
    return 0;
}
