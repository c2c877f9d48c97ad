// The fuzz targets' common set-up.
#include "fuzz/driver/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "driver/backend.h"
#include "driver/errors.h"
#include "driver/graph_file.h"
#include "platform/dos/console.h"

namespace zv::fuzz {

namespace {

void null_start(driver::UnitKind) {
    driver::device_scale = {640, 10000, 1400, 30000};
}
void null_line(std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t, driver::PenAction) {}
void null_pen(std::uint8_t) {}
void null_finish() {}
const driver::BackendOps null_backend = {null_start, null_line, null_pen, null_finish};

int no_key() {
    return -1;
}
void silent(const char*, std::size_t) {}
// Throwing instead of ending the process unwinds to the target's catch block, so the same process
// can take the next input. Driver calls that may exit therefore belong inside a try.
[[noreturn]] void throw_exit(int code) {
    throw DriverExit{code};
}

// A plain buffer, so that the clean-up at exit does not depend on the order of destructors.
char scratch_path[32];

// Runs from atexit, where an escaping exception would terminate the process, hence the overload
// that reports through an error code.
void remove_scratch() {
    std::error_code ec;
    std::filesystem::remove_all(scratch_path, ec);
}

}  // namespace

const std::string& scratch_dir() {
    static const std::string dir = [] {
        // mkdtemp replaces the X's in place, so scratch_path holds the real directory name before
        // the clean-up is registered.
        std::strcpy(scratch_path, "/tmp/zvfuzzXXXXXX");
        if (!mkdtemp(scratch_path)) std::abort();
        std::atexit(remove_scratch);
        return std::string(scratch_path) + "/";
    }();
    return dir;
}

void write_scratch(const std::string& name, const unsigned char* data, std::size_t size) {
    // Mode "wb" empties a file left by the previous input, so a shorter input keeps no old tail
    // and size 0 gives an empty file.
    std::FILE* f = std::fopen((scratch_dir() + name).c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

void reset_for_fuzz() {
    driver::reset_driver_state();
    for (int i = 0; i < driver::BACKEND_SELECTORS; ++i) {
        driver::set_backend(static_cast<driver::BackendSelector>(i), &null_backend);
    }
    driver::set_exit_hook(throw_exit);
    dos::set_key_source(no_key);
    dos::set_console_sink(silent);
}

}  // namespace zv::fuzz
