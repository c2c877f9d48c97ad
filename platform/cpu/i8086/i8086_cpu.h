// The module CPU on our own interpreter (cpu.h), run as an 80186: it works directly on the
// shared 1 MB space, and every port access, interrupt other than a trap, HLT and undefined
// opcode ends the run with a fault.
#pragma once

#include <memory>

#include "platform/cpu/i8086/cpu.h"
#include "platform/cpu/module_cpu.h"

namespace zv::cpu {

// The translated engine by default; the plain interpreter is the reference the tests and
// benchmarks compare it with.
std::unique_ptr<ModuleCpu> make_i8086_cpu(i8086::Engine engine = i8086::Engine::translated);

}  // namespace zv::cpu
