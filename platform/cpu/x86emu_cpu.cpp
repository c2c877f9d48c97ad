// libx86emu behind the module CPU interface. See x86emu_cpu.h.
#include "platform/cpu/x86emu_cpu.h"

#include <x86emu.h>

namespace zv::cpu {

namespace {

// Runs module code on a libx86emu instance while the memory, stubs and traps stay in ModuleCpu.
// During run() the library calls back into memio() for memory and port accesses and into intr()
// for interrupts, both finding this object through the instance's private pointer. The callbacks
// leave their verdict in fault_, fault_at_ and stopped_, which run() clears first and turns into a
// RunResult afterwards.
class X86emuCpu final : public ModuleCpu {
  public:
    X86emuCpu() : emu_(x86emu_new(0, 0)) {
        emu_->_private = this;
        x86emu_set_memio_handler(emu_, &X86emuCpu::memio);
        x86emu_set_intr_handler(emu_, &X86emuCpu::intr);
        x86emu_set_log(emu_, 0, nullptr);
    }
    ~X86emuCpu() override { x86emu_done(emu_); }

    const char* name() const override { return "libx86emu"; }

    Registers registers() const override {
        const auto& x = emu_->x86;
        Registers r;
        r.ax = static_cast<std::uint16_t>(x.R_AX);
        r.bx = static_cast<std::uint16_t>(x.R_BX);
        r.cx = static_cast<std::uint16_t>(x.R_CX);
        r.dx = static_cast<std::uint16_t>(x.R_DX);
        r.si = static_cast<std::uint16_t>(x.R_SI);
        r.di = static_cast<std::uint16_t>(x.R_DI);
        r.bp = static_cast<std::uint16_t>(x.R_BP);
        r.sp = static_cast<std::uint16_t>(x.R_SP);
        r.cs = x.R_CS;
        r.ds = x.R_DS;
        r.es = x.R_ES;
        r.ss = x.R_SS;
        r.ip = static_cast<std::uint16_t>(x.R_IP);
        r.flags = static_cast<std::uint16_t>(x.R_FLG);
        return r;
    }

    FarPtr stack() const override {
        return {emu_->x86.R_SS, static_cast<std::uint16_t>(emu_->x86.R_SP)};
    }

    void set_registers(const Registers& r) override {
        auto& x = emu_->x86;
        // The full 32-bit registers are written, so upper halves left by an earlier call with
        // 32-bit operands are cleared too.
        x.R_EAX = r.ax;
        x.R_EBX = r.bx;
        x.R_ECX = r.cx;
        x.R_EDX = r.dx;
        x.R_ESI = r.si;
        x.R_EDI = r.di;
        x.R_EBP = r.bp;
        x.R_ESP = r.sp;
        x.R_EIP = r.ip;
        x.R_EFLG = r.flags | 0x0002;
        // Segments go through the library's setter because it also updates the cached base that
        // addresses are formed from; storing the selector alone would leave the old base in use.
        x86emu_set_seg_register(emu_, emu_->x86.R_CS_SEL, r.cs);
        x86emu_set_seg_register(emu_, emu_->x86.R_DS_SEL, r.ds);
        x86emu_set_seg_register(emu_, emu_->x86.R_ES_SEL, r.es);
        x86emu_set_seg_register(emu_, emu_->x86.R_SS_SEL, r.ss);
        x86emu_set_seg_register(emu_, emu_->x86.R_FS_SEL, 0);
        x86emu_set_seg_register(emu_, emu_->x86.R_GS_SEL, 0);
    }

    RunResult run(std::uint64_t budget) override {
        fault_ = Fault::NONE;
        stopped_ = false;
        // A halted flag left from an earlier run would make an exhausted budget look like HLT in
        // the check below.
        emu_->x86.mode &= ~_MODE_HALTED;
        // libx86emu compares its running instruction count with max_instr.
        std::uint64_t start = emu_->x86.R_TSC;
        // The limit is absolute because the counter runs on across calls: with 1000 already
        // executed and a budget of 50, the run ends at 1050.
        emu_->max_instr = start + budget;
        x86emu_run(emu_, X86EMU_RUN_MAX_INSTR);
        RunResult result;
        result.instructions = emu_->x86.R_TSC - start;
        result.fault = fault_;
        // With neither a fault nor a stop at the return trap, the run ended by HLT or by reaching
        // the limit.
        if (result.fault == Fault::NONE && !stopped_) {
            result.fault = (emu_->x86.mode & _MODE_HALTED) ? Fault::HALT : Fault::BUDGET_EXCEEDED;
        }
        result.at = fault_ == Fault::NONE ? FarPtr{emu_->x86.R_CS, emu_->x86.R_IP} : fault_at_;
        return result;
    }

  private:
    static X86emuCpu& self(x86emu_t* emu) { return *static_cast<X86emuCpu*>(emu->_private); }

    // Only the first fault of a run is kept, with the saved address of the instruction that caused
    // it; later ones just repeat the stop request.
    void fail(Fault fault) {
        if (fault_ == Fault::NONE) {
            fault_ = fault;
            fault_at_ = {emu_->x86.saved_cs, static_cast<std::uint16_t>(emu_->x86.saved_eip)};
        }
        x86emu_stop(emu_);
    }

    static unsigned memio(x86emu_t* emu, u32 addr, u32* val, unsigned type) {
        X86emuCpu& cpu = self(emu);
        std::uint8_t* mem = cpu.cpu_memory();
        // The low byte of the type gives the access width, the bits above it the kind of access.
        const unsigned bits = type & 0xFF;
        const unsigned kind = type & ~0xFFu;
        const unsigned width = bits == X86EMU_MEMIO_16 ? 2 : bits == X86EMU_MEMIO_32 ? 4 : 1;
        switch (kind) {
            case X86EMU_MEMIO_R:
            case X86EMU_MEMIO_X: {
                u32 v = 0;
                // Bytes are joined little-endian and each address is masked separately, so a word
                // read at FFFFFh takes its high byte from 00000h.
                for (unsigned i = 0; i < width; ++i)
                    v |= u32{mem[(addr + i) & (MEMORY_BYTES - 1)]} << (8 * i);
                *val = v;
                break;
            }
            case X86EMU_MEMIO_W:
                for (unsigned i = 0; i < width; ++i)
                    mem[(addr + i) & (MEMORY_BYTES - 1)] =
                        static_cast<std::uint8_t>(*val >> (8 * i));
                break;
            case X86EMU_MEMIO_I:
                *val = 0xFFFFFFFFu;
                cpu.fail(Fault::PORT_ACCESS);
                break;
            case X86EMU_MEMIO_O:
                cpu.fail(Fault::PORT_ACCESS);
                break;
        }
        return 0;
    }

    static int intr(x86emu_t* emu, u8 num, unsigned type) {
        X86emuCpu& cpu = self(emu);
        // Only a software INT can be a trap. At the return trap IP is 0002h by now, so the address
        // passed on is 10000h.
        if ((type & 0xFF) == INTR_TYPE_SOFT && num == TRAP_VECTOR) {
            // IP is already past the two-byte INT instruction.
            std::uint32_t at =
                linear({emu->x86.R_CS, static_cast<std::uint16_t>(emu->x86.R_IP - 2)});
            switch (cpu.handle_trap(at)) {
                case TrapAction::CONTINUE:
                    // Returning 1 marks the interrupt as handled, so the library does not push a
                    // frame or jump through the zeroed vector table.
                    return 1;
                case TrapAction::STOP:
                    cpu.stopped_ = true;
                    x86emu_stop(emu);
                    return 1;
                case TrapAction::FAULT:
                    break;
            }
            cpu.fail(Fault::INTERRUPT);
            return 1;
        }
        // libx86emu raises a divide error as interrupt 0 and an undefined opcode as 6.
        if (num == 0) {
            cpu.fail(Fault::DIVIDE_ERROR);
        } else if (num == 6 && (type & 0xFF) == INTR_TYPE_FAULT) {
            // The type check keeps a software INT 6 out of this case; it is reported as INTERRUPT.
            cpu.fail(Fault::INVALID_OPCODE);
        } else {
            cpu.fail(Fault::INTERRUPT);
        }
        return 1;
    }

    x86emu_t* emu_;
    Fault fault_ = Fault::NONE;
    FarPtr fault_at_;
    // Set only at the return trap, to tell a normal return from HLT or a spent budget.
    bool stopped_ = false;
};

}  // namespace

// The class is local to this file, so callers hold it as a ModuleCpu, whose virtual destructor
// releases the emulator instance.
std::unique_ptr<ModuleCpu> make_x86emu_cpu() {
    return std::make_unique<X86emuCpu>();
}

}  // namespace zv::cpu
