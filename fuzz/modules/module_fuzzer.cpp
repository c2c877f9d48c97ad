// Fuzzes the device module loader and module calls: the input's first byte chooses a vector
// or a raster module, the rest is the module file. Binding must refuse it with its error or
// bind it; a bound module's entries then run on the module CPU with a small budget, and
// whatever the code does ends in a return or a module fault, never in the host.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "driver/backends/device_module.h"
#include "driver/backends/output_channel.h"
#include "driver/backends/raster_settings.h"
#include "driver/data_file.h"
#include "driver/errors.h"
#include "driver/heap.h"
#include "driver/module_binding.h"
#include "platform/dos/console.h"

namespace {

struct ProgramExit {
    int code;
};

// The module file's own directory, removed at exit.
char module_dir[32];

void remove_module_dir() {
    std::error_code ec;
    std::filesystem::remove_all(module_dir, ec);
}

std::string module_path() {
    static std::string path = [] {
        std::strcpy(module_dir, "/tmp/zv-module-fuzz-XXXXXX");
        if (!mkdtemp(module_dir)) std::abort();
        std::atexit(remove_module_dir);
        return std::string(module_dir) + "/FUZZ.MOD";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zv::driver;
    static bool once = [] {
        zv::dos::set_console_sink([](const char*, std::size_t) {});
        zv::dos::set_key_source([] { return -1; });
        set_exit_hook([](int code) { throw ProgramExit{code}; });
        return true;
    }();
    (void)once;
    if (size < 1) return 0;
    const bool raster = data[0] & 1;
    {
        std::FILE* f = std::fopen(module_path().c_str(), "wb");
        if (!f) return 0;
        if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    reset_heap();
    reset_device_module();
    OutputStream* out = try_open_device("/dev/null");
    set_output_stream(out);
    try {
        if (raster) {
            bind_raster_module(module_path().c_str());
            module_cpu().set_budget(20000);
            auto& cpu = module_cpu();
            zv::cpu::FarPtr record = cpu.allocate_shared(RASTER_SETTINGS_BYTES);
            zv::cpu::FarPtr band = cpu.allocate_shared(7200);
            ras_init(record);
            ras_pixel(3, 2, 1, band);
            ras_band(band);
            ras_end();
        } else {
            bind_vector_module(module_path().c_str());
            module_cpu().set_budget(20000);
            const std::uint8_t text[] = {'I', 'N', ';'};
            zv::cpu::FarPtr init = module_cpu().place_counted(text, 3);
            vec_init(init);
            vec_plot(1234, 567, init);
        }
    } catch (const ProgramExit& e) {
        // The only ends a module may bring about: its file refused or its code faulted (error
        // 3 or 5), or an image too large (error 7).
        if (e.code != (raster ? 103 : 105) && e.code != 107) std::abort();
    }
    close_device(out);
    return 0;
}
