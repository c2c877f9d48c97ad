// Our interpreter behind the module CPU interface. See i8086_cpu.h.
#include "platform/cpu/i8086/i8086_cpu.h"

#include "platform/cpu/i8086/cpu.h"

namespace zv::cpu {

namespace {

class I8086Cpu final : public ModuleCpu, private i8086::Hooks {
  public:
    explicit I8086Cpu(i8086::Engine engine) : core_(i8086::Model::i80186, cpu_memory()) {
        core_.set_hooks(this);
        core_.set_engine(engine);
        // The core ends a run at the return trap itself, without the hook.
        core_.set_return_trap(RETURN_TRAP_LINEAR, TRAP_VECTOR);
        // And serves the output trap through serve_output, without the interrupt hook.
        core_.set_output_trap(OUTPUT_TRAP_LINEAR, TRAP_VECTOR, &output_trap, this);
    }

    const char* name() const override {
        return core_.engine() == i8086::Engine::interpreter ? "i8086-interpreter" : "i8086";
    }

    Registers registers() const override {
        i8086::Registers c = core_.registers();
        Registers r;
        r.ax = c.ax, r.bx = c.bx, r.cx = c.cx, r.dx = c.dx;
        r.si = c.si, r.di = c.di, r.bp = c.bp, r.sp = c.sp;
        r.cs = c.cs, r.ds = c.ds, r.es = c.es, r.ss = c.ss;
        r.ip = c.ip, r.flags = c.flags;
        return r;
    }

    FarPtr stack() const override { return {core_.sreg(2), core_.reg16(4)}; }

    void enter(FarPtr entry, std::uint16_t sp) override {
        core_.enter_far(entry.segment, entry.offset, DATA_SEGMENT, sp);
    }

    void memory_written(std::uint32_t linear, std::size_t n) override {
        core_.memory_written(linear, n > MEMORY_BYTES ? MEMORY_BYTES : std::uint32_t(n));
    }

    void set_registers(const Registers& r) override {
        i8086::Registers c;
        c.ax = r.ax, c.bx = r.bx, c.cx = r.cx, c.dx = r.dx;
        c.si = r.si, c.di = r.di, c.bp = r.bp, c.sp = r.sp;
        c.cs = r.cs, c.ds = r.ds, c.es = r.es, c.ss = r.ss;
        c.ip = r.ip, c.flags = r.flags;
        core_.set_registers(c);
    }

    RunResult run(std::uint64_t budget) override {
        fault_ = Fault::NONE;
        return result_of(core_.run(budget));
    }

    // An entry call with no virtual call of its own: the frame told to the core, the entry
    // registers set and the run made directly.
    RunResult run_call(FarPtr entry, std::uint16_t sp, std::uint32_t frame_bytes,
                       FarPtr& stack_after) override {
        fault_ = Fault::NONE;
        RunResult result = result_of(
            core_.run_far(entry.segment, entry.offset, DATA_SEGMENT, sp,
                          frame_bytes > MEMORY_BYTES ? MEMORY_BYTES : frame_bytes, budget()));
        stack_after = {core_.sreg(2), core_.reg16(4)};
        return result;
    }

  private:
    // The output trap as the core calls it: SS:SP is the frame of put_counted's far call.
    static bool output_trap(void* self, i8086::Cpu& core) {
        return static_cast<I8086Cpu*>(self)->serve_output({core.sreg(2), core.reg16(4)});
    }

    RunResult result_of(i8086::StopReason reason) const {
        RunResult result;
        result.instructions = core_.executed();
        // Where the run ended: the next instruction after a return or the budget, the
        // instruction itself after a fault.
        switch (reason) {
            case i8086::StopReason::stopped:
                result.fault = fault_;
                result.at = fault_ == Fault::NONE ? FarPtr{core_.sreg(1), core_.ip()} : at_;
                break;
            case i8086::StopReason::budget:
                result.fault = Fault::BUDGET_EXCEEDED;
                result.at = {core_.sreg(1), core_.ip()};
                break;
            case i8086::StopReason::halt:
                result.fault = Fault::HALT;
                result.at = {core_.sreg(1), core_.instruction_ip()};
                break;
            case i8086::StopReason::undefined_opcode:
                result.fault = Fault::INVALID_OPCODE;
                result.at = {core_.sreg(1), core_.instruction_ip()};
                break;
        }
        return result;
    }

    void fail(Fault fault) {
        fault_ = fault;
        at_ = {core_.sreg(1), core_.instruction_ip()};
        core_.stop();
    }

    std::uint16_t port_in(i8086::Cpu&, std::uint16_t, bool) override {
        fail(Fault::PORT_ACCESS);
        return 0xFFFF;
    }
    void port_out(i8086::Cpu&, std::uint16_t, bool, std::uint16_t) override {
        fail(Fault::PORT_ACCESS);
    }

    bool interrupt(i8086::Cpu&, std::uint8_t vector, i8086::InterruptCause cause) override {
        if (vector == TRAP_VECTOR && cause == i8086::InterruptCause::instruction) [[likely]] {
            // IP is past the two-byte INT instruction, nothing is pushed. The two traps are
            // told apart here, without a call: the return ends the run (fault_ is already
            // NONE, as every run starts; the core itself ends a run there before asking), the
            // output trap (which the core serves itself unless there is no output handler)
            // reads its frame at SS:SP.
            const std::uint32_t at =
                linear({core_.sreg(1), static_cast<std::uint16_t>(core_.ip() - 2)});
            if (at == RETURN_TRAP_LINEAR) {
                core_.stop();
                return true;
            }
            if (at == OUTPUT_TRAP_LINEAR && serve_output({core_.sreg(2), core_.reg16(4)})) {
                return true;
            }
        } else if (cause == i8086::InterruptCause::divide_error) {
            fail(Fault::DIVIDE_ERROR);
            return true;
        }
        fail(Fault::INTERRUPT);
        return true;
    }

    i8086::Cpu core_;
    Fault fault_ = Fault::NONE;
    FarPtr at_;
};

}  // namespace

std::unique_ptr<ModuleCpu> make_i8086_cpu(i8086::Engine engine) {
    return std::make_unique<I8086Cpu>(engine);
}

}  // namespace zv::cpu
