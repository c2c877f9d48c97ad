// Both module CPUs, chosen by kind: our own interpreter and libx86emu, for the tests, fuzz
// targets and benchmarks that run the same code on each and compare them. KARTOS itself runs
// its device modules on our interpreter alone (driver/backends/module_cpu_factory.h) and does
// not link libx86emu.
#pragma once

#include <memory>

#include "platform/cpu/module_cpu.h"

namespace zv::cpu {

enum class CpuKind { X86EMU, I8086 };

// A fresh CPU of that kind.
std::unique_ptr<ModuleCpu> make_module_cpu(CpuKind kind);

}  // namespace zv::cpu
