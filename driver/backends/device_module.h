// Device modules: loading a module file into the module CPU's memory, binding its entries,
// and calling them. A vector module (kind byte 2 at offset 6) has vec_init at 0 and vec_plot
// at 3; a raster module (kind byte 3 at offset 12) has ras_init at 0, ras_end at 3, ras_pixel
// at 6 and ras_band at 9. The module reaches the host only through put_counted. A call that
// faults (port access, an interrupt, HLT, an invalid instruction, no return within the
// instruction budget, more output than one call may send or no return within the call time;
// see output_channel.h) ends the run with the module file named: error 5 for a vector module,
// error 3 for a raster module.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/cpu/module_cpu.h"

namespace zv::driver {

enum class ModuleKind { NONE, VECTOR = 2, RASTER = 3 };

struct DeviceModule {
    std::unique_ptr<cpu::ModuleCpu> cpu;  // created by the first load
    cpu::FarPtr image;                    // offset 0 of the loaded image
    std::uint16_t image_bytes = 0;
    std::string name;  // the module file name without its quotes
    ModuleKind kind = ModuleKind::NONE;
    cpu::FarPtr entries[4];  // vector: vec_init, vec_plot; raster: ras_init, ras_end,
                             // ras_pixel, ras_band
    std::uint64_t calls = 0;
};

extern DeviceModule device_module;

// The module file name of a FILE setting: a leading single quote is skipped and the name
// ends at the next single quote, if there is one; blanks after the name are dropped.
std::string module_file_name(const char* name);

// Loads the module file into the module CPU's memory and returns the address of its image.
// Errors: 1 when the file cannot be opened, 7 ("loading bin file") when it does not fit in
// one 64 KB segment with its 16 spare bytes or the heap is spent.
cpu::FarPtr load_device_module(const char* name);

// The module CPU, created on first use (tests and the raster dump place data in its memory).
cpu::ModuleCpu& module_cpu();

// Forgets the loaded module and its CPU (a new run in the same process).
void reset_device_module();

// Entry calls. Far pointers point into the module CPU's memory.
void vec_init(cpu::FarPtr init_string);
void vec_plot(std::uint16_t x, std::uint16_t y, cpu::FarPtr prefix);
void ras_init(cpu::FarPtr settings);
void ras_end();
void ras_pixel(std::uint16_t x, std::uint16_t y, std::uint16_t colour, cpu::FarPtr buffer);
void ras_band(cpu::FarPtr buffer);

}  // namespace zv::driver
