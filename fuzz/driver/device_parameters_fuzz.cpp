// The device parameter reader on arbitrary files.
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/device_parameters.h"
#include "fuzz/driver/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zv;
    fuzz::reset_for_fuzz();
    fuzz::write_scratch("DEV.CFG", data, size);
    std::string name = fuzz::scratch_dir() + "DEV.CFG";
    // An error exit in the reader arrives here as DriverExit, thrown by the hook that
    // reset_for_fuzz installs, so a refused file counts as a normal outcome.
    try {
        driver::read_device_parameters(name.c_str());
    } catch (const fuzz::DriverExit&) {
    }
    return 0;
}
