// Picks the CPU that runs device modules. See module_cpu_factory.h.
#include "driver/backends/module_cpu_factory.h"

#include "platform/cpu/i8086/i8086_cpu.h"

namespace zv::driver {

std::unique_ptr<cpu::ModuleCpu> make_module_cpu() {
    return cpu::make_i8086_cpu();
}

}  // namespace zv::driver
