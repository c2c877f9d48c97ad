// Creates a module CPU by kind.
#include "platform/cpu/cpu_kinds.h"

#include "platform/cpu/i8086/i8086_cpu.h"
#include "platform/cpu/x86emu_cpu.h"

namespace zv::cpu {

std::unique_ptr<ModuleCpu> make_module_cpu(CpuKind kind) {
    switch (kind) {
        case CpuKind::X86EMU:
            return make_x86emu_cpu();
        case CpuKind::I8086:
            return make_i8086_cpu();
    }
    return nullptr;
}

}  // namespace zv::cpu
