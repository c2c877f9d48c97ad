// The module CPU on libx86emu: its memory accesses go straight to our 1 MB space through
// the memory handler (20-bit addresses, so nothing outside it is reachable), and every port
// access, interrupt other than a trap, HLT and invalid instruction ends the run with a fault.
#pragma once

#include <memory>

#include "platform/cpu/module_cpu.h"

namespace zv::cpu {

std::unique_ptr<ModuleCpu> make_x86emu_cpu();

}  // namespace zv::cpu
