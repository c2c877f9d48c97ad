// Picks the CPU that runs device modules.
#include "platform/cpu/module_cpu.h"
#include "platform/cpu/x86emu_cpu.h"

#ifdef ZV_HAVE_I8086
#include "platform/cpu/i8086/i8086_cpu.h"
#endif

namespace zv::cpu {

// Builds the CPU for the requested kind and hands ownership to the caller, who must expect null
// for I8086 without ZV_HAVE_I8086 and for unlisted values.
std::unique_ptr<ModuleCpu> make_module_cpu(CpuKind kind) {
    switch (kind) {
        case CpuKind::X86EMU:
            return make_x86emu_cpu();
        case CpuKind::I8086:
#ifdef ZV_HAVE_I8086
            return make_i8086_cpu();
#else
            return nullptr;
#endif
    }
    return nullptr;
}

}  // namespace zv::cpu
