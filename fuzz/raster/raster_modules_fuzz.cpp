// The raster modules on random settings and dots: ras_init, ras_pixel and ras_band never fault
// and never write outside the band buffer, whatever DPIH, DPIV, dots_across, last_band_row and
// MAXCOL say. The first byte picks the module; the next 12 are the record's first 12 bytes;
// then each 6 bytes are one dot (x, y, colour).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/backends/device_module.h"
#include "driver/backends/output_channel.h"
#include "driver/backends/raster_settings.h"
#include "driver/backends/raster_store.h"
#include "driver/errors.h"
#include "driver/heap.h"
#include "driver/module_binding.h"

using namespace zv;
using namespace zv::driver;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 13) return 0;
    reset_device_module();
    reset_heap();
    const std::string module =
        std::string(ZV_STAGE_DIR) + (data[0] & 1 ? "/ESCP2.RAS" : "/EPSIBM.RAS");
    bind_raster_module(module.c_str());
    set_output_stream(open_device("/dev/null"));
    cpu::ModuleCpu& cpu = module_cpu();
    const cpu::FarPtr record = cpu.allocate_shared(RASTER_SETTINGS_BYTES);
    const std::uint8_t maxcol = data[12];
    const std::uint16_t bytes = raster::band_buffer_bytes_for(maxcol);
    const cpu::FarPtr guard_before = cpu.allocate_shared(64);
    const cpu::FarPtr buffer = cpu.allocate_shared(bytes);
    const cpu::FarPtr guard_after = cpu.allocate_shared(64);
    std::uint8_t fields[RASTER_SETTINGS_BYTES] = {};
    std::memcpy(fields, data + 1, 12);
    cpu.write_bytes(record, fields, sizeof fields);
    ras_init(record);
    for (std::size_t i = 13; i + 6 <= size; i += 6) {
        const auto word = [&](std::size_t at) {
            return static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8));
        };
        ras_pixel(word(i), word(i + 2), word(i + 4), buffer);
    }
    ras_band(buffer);
    ras_end();
    std::uint8_t before[64], after[64], zero[64] = {};
    cpu.read_bytes(guard_before, before, 64);
    cpu.read_bytes(guard_after, after, 64);
    if (std::memcmp(before, zero, 64) != 0 || std::memcmp(after, zero, 64) != 0) std::abort();
    close_device(output_stream);
    return 0;
}
