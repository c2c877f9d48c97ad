// The CPU that KARTOS runs its device modules on: our own 8086/80186 interpreter
// (platform/cpu/i8086). The tests that compare it with libx86emu pick a CPU by kind through
// platform/cpu/cpu_kinds.h instead.
#pragma once

#include <memory>

#include "platform/cpu/module_cpu.h"

namespace zv::driver {

std::unique_ptr<cpu::ModuleCpu> make_module_cpu();

}  // namespace zv::driver
