// The module CPU on our own interpreter (cpu.h), run as an 80186: it works directly on the
// shared 1 MB space, and every port access, interrupt other than a trap, HLT and undefined
// opcode ends the run with a fault.
#pragma once

#include <memory>

#include "platform/cpu/module_cpu.h"

namespace zv::cpu {

std::unique_ptr<ModuleCpu> make_i8086_cpu();

}  // namespace zv::cpu
