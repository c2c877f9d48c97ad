// The host's traps as the core serves them itself: the output trap's routine (set_output_trap)
// and a far return into the return trap (set_return_trap) must leave every engine exactly where
// an interrupt hook serving the same INT leaves the plain interpreter: registers, IP and the
// instruction of a stop, the budget counted, memory, and what the host saw, for every budget,
// with TF set, with the trap's bytes rewritten by the program or by the routine, and with a
// routine that stops the run or declines the INT.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cpu/i8086/cpu.h"
#include "tests/cpu/run_outcome.h"

namespace zv::i8086 {
namespace {

constexpr std::uint16_t CODE = 0x1000, DATA = 0x2000, TRAPS = 0x3000;
constexpr std::uint32_t CODE_LINEAR = CODE * 16u;
constexpr std::uint32_t OUTPUT_TRAP = TRAPS * 16u + 0x10;  // INT F1h, RETF 4
constexpr std::uint32_t RETURN_TRAP = TRAPS * 16u + 0x00;  // INT F1h
constexpr std::uint8_t VECTOR = 0xF1;

// What the routine or the hook does at the output trap.
enum class Action {
    serve,         // reads the far pointer put_counted was given
    stop_second,   // stops the run at its second call
    rewrite_code,  // writes DEC AX over the INC AX after the call, at its first call
    set_tf,        // sets TF at its first call
    rewrite_retf,  // makes the stub's RETF 4 a RETF 6 at its first call (and back at the next)
};

// Serves the output trap in one of the ways above and logs what it sees; the hook side serves
// every other interrupt (single steps, other vectors) and logs it too.
struct Host : Hooks {
    Action action = Action::serve;
    bool hook_serves_trap = false;  // the reference: the trap reaches the hook
    int calls = 0;
    std::vector<std::string> log;

    bool trap(Cpu& cpu) {
        ++calls;
        const std::uint32_t sp = cpu.sreg(2) * 16u + cpu.reg16(4);
        log.push_back("trap " + std::to_string(cpu.sreg(1)) + ":" +
                      std::to_string(cpu.instruction_ip()) + " ip " + std::to_string(cpu.ip()) +
                      " sp " + std::to_string(cpu.reg16(4)) + " string " +
                      std::to_string(cpu.read16(sp + 6)) + ":" +
                      std::to_string(cpu.read16(sp + 4)) + " flags " + std::to_string(cpu.flags()));
        switch (action) {
            case Action::serve:
                break;
            case Action::stop_second:
                if (calls == 2) cpu.stop();
                break;
            case Action::rewrite_code:
                if (calls == 1) cpu.write8(CODE_LINEAR + 0x19, 0x48);
                break;
            case Action::set_tf:
                if (calls == 1) cpu.set_flags(std::uint16_t(cpu.flags() | TF));
                break;
            case Action::rewrite_retf:
                cpu.write8(OUTPUT_TRAP + 3, calls == 1 ? 6 : 4);
                break;
        }
        return true;
    }
    bool interrupt(Cpu& cpu, std::uint8_t vector, InterruptCause cause) override {
        const std::uint32_t at = (cpu.sreg(1) * 16u + cpu.instruction_ip()) & 0xFFFFF;
        if (hook_serves_trap && vector == VECTOR && cause == InterruptCause::instruction &&
            at == OUTPUT_TRAP)
            return trap(cpu);
        log.push_back("int " + std::to_string(vector) + "/" + std::to_string(int(cause)) + " at " +
                      std::to_string(cpu.instruction_ip()) + " ip " + std::to_string(cpu.ip()));
        return true;
    }
    static bool routine(void* self, Cpu& cpu) { return static_cast<Host*>(self)->trap(cpu); }
};

// The program: ES = TRAPS, optionally TF set, then three times: push a far pointer, call the
// output routine far, INC AX, and optionally a store of the program's into the stub; HLT.
//   00 push 3000h / pop es / 7 bytes: pushf; pop bx; or bh, 1; push bx; popf (or NOPs)
//   0B mov cx, 3 / 0E push 1234h / 11 push 5678h / 14 call far 3000:0010 / 19 inc ax
//   1A 6 bytes: mov byte [es:LL], VV (or NOPs) / 20 loop 0Eh / 22 hlt
struct Program {
    const char* name;
    bool tf;
    std::uint8_t store_at, store_value;  // store_at 0: no store
};

std::vector<std::uint8_t> program_bytes(const Program& p) {
    std::vector<std::uint8_t> code = {0x68, 0x00, 0x30, 0x07};
    const std::uint8_t set_tf[] = {0x9C, 0x5B, 0x80, 0xCF, 0x01, 0x53, 0x9D};
    for (std::uint8_t b : set_tf) code.push_back(p.tf ? b : 0x90);
    const std::uint8_t loop_head[] = {0xB9, 0x03, 0x00, 0x68, 0x34, 0x12, 0x68, 0x78,
                                      0x56, 0x9A, 0x10, 0x00, 0x00, 0x30, 0x40};
    code.insert(code.end(), std::begin(loop_head), std::end(loop_head));
    const std::uint8_t store[] = {0x26, 0xC6, 0x06, p.store_at, 0x00, p.store_value};
    for (std::uint8_t b : store) code.push_back(p.store_at ? b : 0x90);
    const std::uint8_t tail[] = {0xE2, 0xEC, 0xF4};
    code.insert(code.end(), std::begin(tail), std::end(tail));
    return code;
}

const Program programs[] = {
    {"plain", false, 0, 0},
    {"with_tf", true, 0, 0},
    {"stores_retf_6", false, 0x13, 0x06},  // RETF 4 becomes RETF 6 after the first call
    {"stores_retf", false, 0x12, 0xCB},    // RETF 4 becomes RETF (no count)
    {"stores_int_f2", false, 0x11, 0xF2},  // the trap's INT F1h becomes INT F2h
    {"stores_int3", false, 0x10, 0xCC},    // the trap's INT becomes INT 3; F1h is then ICEBP
};

// A CPU on `engine` (translating at once) with the program and the stub in memory; gives the
// registers it starts with.
Registers load(Cpu& cpu, Engine engine, const std::vector<std::uint8_t>& code) {
    if (engine == Engine::translated) cpu.set_translation(0);
    cpu.set_engine(engine);
    for (std::size_t i = 0; i < code.size(); ++i)
        cpu.write8(CODE_LINEAR + std::uint32_t(i), code[i]);
    const std::uint8_t stub[] = {0xCD, VECTOR, 0xCA, 0x04, 0x00};
    for (std::size_t i = 0; i < sizeof stub; ++i)
        cpu.write8(OUTPUT_TRAP + std::uint32_t(i), stub[i]);
    Registers r;
    r.cs = CODE, r.ds = r.es = r.ss = DATA, r.sp = 0x100;
    return r;
}

using test::RunOutcome;

RunOutcome run_program(Engine engine, const Program& p, Action action, bool reference,
                       std::uint64_t budget) {
    Cpu cpu;
    if (engine == Engine::translated) cpu.set_translation(0);
    cpu.set_engine(engine);
    Host host;
    host.action = action;
    host.hook_serves_trap = reference;
    cpu.set_hooks(&host);
    cpu.set_return_trap(RETURN_TRAP, VECTOR);
    if (!reference) cpu.set_output_trap(OUTPUT_TRAP, VECTOR, &Host::routine, &host);
    const std::vector<std::uint8_t> code = program_bytes(p);
    for (std::size_t i = 0; i < code.size(); ++i)
        cpu.write8(CODE_LINEAR + std::uint32_t(i), code[i]);
    const std::uint8_t stub[] = {0xCD, VECTOR, 0xCA, 0x04, 0x00};
    for (std::size_t i = 0; i < sizeof stub; ++i)
        cpu.write8(OUTPUT_TRAP + std::uint32_t(i), stub[i]);
    Registers r;
    r.cs = CODE, r.ds = r.es = r.ss = DATA, r.sp = 0x100;
    cpu.set_registers(r);
    RunOutcome o;
    // Twice, so that the second run finds the blocks and host code the first one made.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            for (std::size_t i = 0; i < code.size(); ++i)
                cpu.write8(CODE_LINEAR + std::uint32_t(i), code[i]);
            for (std::size_t i = 0; i < sizeof stub; ++i)
                cpu.write8(OUTPUT_TRAP + std::uint32_t(i), stub[i]);
            cpu.set_registers(r);
            host.calls = 0;
            host.log.push_back("second run");
        }
        o.reason = cpu.run(budget);
    }
    o = test::outcome_of(cpu, o.reason, host.log);
    for (std::size_t i = 0; i < code.size(); ++i) o.memory.push_back(cpu.read8(CODE_LINEAR + i));
    for (std::uint32_t i = 0; i < 5; ++i) o.memory.push_back(cpu.read8(OUTPUT_TRAP + i));
    for (std::uint32_t i = 0xE0; i < 0x100; ++i) o.memory.push_back(cpu.read8(DATA * 16u + i));
    return o;
}

using test::differences;

struct Case {
    Program program;
    Action action;
    std::string name;
};

std::vector<Case> cases() {
    const std::pair<Action, const char*> actions[] = {
        {Action::serve, "served"},
        {Action::stop_second, "stopped_at_the_second"},
        {Action::rewrite_code, "routine_rewrites_code"},
        {Action::set_tf, "routine_sets_tf"},
        {Action::rewrite_retf, "routine_rewrites_the_retf"},
    };
    std::vector<Case> all;
    for (const Program& p : programs)
        for (auto [action, name] : actions)
            all.push_back({p, action, std::string(p.name) + "_" + name});
    return all;
}

class OutputTrap : public ::testing::TestWithParam<Case> {};

TEST_P(OutputTrap, EveryEngineEndsWhereTheInterpreterWithAServingHookEnds) {
    // Every budget from 0 to past the HLT: budgets that end at the INT, at the RETF after it,
    // and inside the routine's call all fall in.
    const Case& c = GetParam();
    int failures = 0;
    for (std::uint64_t budget = 0; budget <= 56 && failures < 3; ++budget) {
        const RunOutcome want = run_program(Engine::interpreter, c.program, c.action, true, budget);
        for (Engine engine : {Engine::interpreter, Engine::predecoded, Engine::translated}) {
            const RunOutcome got = run_program(engine, c.program, c.action, false, budget);
            const std::string err = differences(want, got);
            if (!err.empty()) {
                ADD_FAILURE() << "engine " << int(engine) << ", budget " << budget << ":" << err;
                ++failures;
            }
        }
    }
    // The whole run: the three calls reach the host (unless the run stops at the second).
    const RunOutcome whole = run_program(Engine::translated, c.program, c.action, false, 1000);
    EXPECT_GE(whole.log.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Programs, OutputTrap, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

TEST(OutputTrap, TheRoutineServesTheCallsAndTheRunGoesOnAfterTheRetf) {
    // The plain program: three calls, each with the pointer 1234:5678 on the stack, IP past
    // the INT, and the far return address (1000:0019) below it; AX counts the returns.
    for (Engine engine : {Engine::interpreter, Engine::predecoded, Engine::translated}) {
        SCOPED_TRACE(int(engine));
        const RunOutcome o = run_program(engine, programs[0], Action::serve, false, 1000);
        EXPECT_EQ(o.reason, StopReason::halt);
        EXPECT_EQ(o.registers.ax, 3);
        EXPECT_EQ(o.registers.sp, 0x100);
        EXPECT_EQ(o.registers.cs, CODE);
        // PUSH POP + 7 NOPs + MOV CX + 3 x (PUSH PUSH CALLF INT RETF INC 6 NOPs LOOP) + HLT
        EXPECT_EQ(o.executed, 2u + 7u + 1u + 3u * 13u + 1u);
        const std::string first = "trap 12288:16 ip 18 sp 248 string 4660:22136 flags 61442";
        ASSERT_EQ(o.log.size(), 7u);  // three calls, the second run's mark, three calls
        EXPECT_EQ(o.log[0], first);
        EXPECT_EQ(o.log[4], first);
    }
}

TEST(OutputTrap, ARoutineThatDeclinesLeavesTheIntToTheHook) {
    struct Declining : Hooks {
        std::vector<std::string> log;
        static bool routine(void* self, Cpu& cpu) {
            static_cast<Declining*>(self)->log.push_back("routine at " +
                                                         std::to_string(cpu.instruction_ip()));
            return false;
        }
        bool interrupt(Cpu& cpu, std::uint8_t vector, InterruptCause cause) override {
            log.push_back("hook " + std::to_string(vector) + "/" + std::to_string(int(cause)) +
                          " at " + std::to_string(cpu.instruction_ip()));
            return true;
        }
    };
    for (Engine engine : {Engine::interpreter, Engine::predecoded, Engine::translated}) {
        SCOPED_TRACE(int(engine));
        Cpu cpu;
        Declining host;
        cpu.set_hooks(&host);
        cpu.set_output_trap(OUTPUT_TRAP, VECTOR, &Declining::routine, &host);
        cpu.set_registers(load(cpu, engine, program_bytes(programs[0])));
        EXPECT_EQ(cpu.run(1000), StopReason::halt);
        const std::vector<std::string> once = {"routine at 16", "hook 241/0 at 16"};
        std::vector<std::string> want;
        for (int i = 0; i < 3; ++i) want.insert(want.end(), once.begin(), once.end());
        EXPECT_EQ(host.log, want);
        EXPECT_EQ(cpu.registers().ax, 3);
    }
}

TEST(OutputTrap, AnExceptionOfTheRoutinePassesOutOfTheRunAndTheCpuRunsOn) {
    // The routine throws at its second call (as a host's fatal error in a test does); the
    // exception reaches the caller of run() on every engine, with IP past the trap's INT, and
    // a later run of the same CPU serves all three calls again.
    struct Failure {};
    struct Throwing : Hooks {
        int calls = 0;
        static bool routine(void* self, Cpu&) {
            if (++static_cast<Throwing*>(self)->calls == 2) throw Failure{};
            return true;
        }
    };
    for (Engine engine : {Engine::interpreter, Engine::predecoded, Engine::translated}) {
        SCOPED_TRACE(int(engine));
        Cpu cpu;
        Throwing host;
        cpu.set_hooks(&host);
        cpu.set_output_trap(OUTPUT_TRAP, VECTOR, &Throwing::routine, &host);
        const Registers r = load(cpu, engine, program_bytes(programs[0]));
        for (int round = 0; round < 2; ++round) {  // the second round runs from host code
            cpu.set_registers(r);
            host.calls = 0;
            EXPECT_THROW(cpu.run(1000), Failure);
            EXPECT_EQ(cpu.sreg(1), TRAPS);
            EXPECT_EQ(cpu.ip(), 0x12);
            EXPECT_EQ(cpu.instruction_ip(), 0x10);
            EXPECT_EQ(cpu.reg16(0), 1);  // AX: the first call returned
        }
        cpu.set_registers(r);
        host.calls = 10;
        EXPECT_EQ(cpu.run(1000), StopReason::halt);
        EXPECT_EQ(cpu.reg16(0), 3);
        EXPECT_EQ(cpu.reg16(4), 0x100);
    }
}

TEST(ReturnTrap, AFarReturnIntoItEndsTheRunAsItsIntDoes) {
    // push segment; push offset; retf: a far return to the return trap, whose bytes are
    // INT F1h, or INT F2h (then an interrupt the hook serves, and the NOP after it runs), or
    // NOP NOP; the trap inside a segment, across its offset wrap, and at the top of memory.
    // Every budget: the run ends at the trap only with the INT counted and IP past it.
    struct Recorder : Hooks {
        std::vector<std::uint16_t> at;
        bool interrupt(Cpu& cpu, std::uint8_t, InterruptCause) override {
            at.push_back(cpu.instruction_ip());
            return true;
        }
    };
    struct TrapBytes {
        std::uint8_t first, second;
        const char* name;
    };
    struct Place {
        std::uint16_t segment, offset;
    };
    for (Place place : {Place{TRAPS, 0x0000}, Place{TRAPS, 0xFFFF}, Place{0xF000, 0xFFFE}}) {
        const std::uint8_t code[] = {
            0x68, std::uint8_t(place.segment), std::uint8_t(place.segment >> 8),
            0x68, std::uint8_t(place.offset),  std::uint8_t(place.offset >> 8),
            0xCB};
        // The trap's bytes and the NOP and HLT after it, at offsets that wrap in the segment.
        auto at = [&](unsigned i) {
            return (place.segment * 16u + std::uint16_t(place.offset + i)) & 0xFFFFF;
        };
        for (TrapBytes t : {TrapBytes{0xCD, VECTOR, "INT F1h"}, TrapBytes{0xCD, 0xF2, "INT F2h"},
                            TrapBytes{0x90, 0x90, "NOP NOP"}}) {
            for (std::uint64_t budget = 0; budget <= 8; ++budget) {
                const std::string where =
                    std::string(t.name) + " at " + std::to_string(place.segment) + ":" +
                    std::to_string(place.offset) + ", budget " + std::to_string(budget);
                std::vector<RunOutcome> seen;
                for (Engine engine :
                     {Engine::interpreter, Engine::predecoded, Engine::translated}) {
                    SCOPED_TRACE(where + ", engine " + std::to_string(int(engine)));
                    Cpu cpu;
                    if (engine == Engine::translated) cpu.set_translation(0);
                    cpu.set_engine(engine);
                    Recorder hooks;
                    cpu.set_hooks(&hooks);
                    cpu.set_return_trap(at(0), VECTOR);
                    for (std::size_t i = 0; i < sizeof code; ++i)
                        cpu.write8(CODE_LINEAR + std::uint32_t(i), code[i]);
                    cpu.write8(at(0), t.first);
                    // Past a wrap, the byte after the trap's first in linear order is not the
                    // INT's: it holds the trap's vector, which must not count.
                    if (at(1) != at(0) + 1) cpu.write8(at(0) + 1, VECTOR);
                    cpu.write8(at(1), t.second);
                    cpu.write8(at(2), 0x90);
                    cpu.write8(at(3), 0xF4);
                    // Twice: the second run finds the blocks the first one decoded.
                    RunOutcome o;
                    for (int round = 0; round < 2; ++round) {
                        Registers r;
                        r.cs = CODE, r.ds = r.es = r.ss = DATA, r.sp = 0x100;
                        cpu.set_registers(r);
                        hooks.at.clear();
                        o.reason = cpu.run(budget);
                        o.executed = cpu.executed();
                    }
                    o.registers = cpu.registers();
                    o.instruction_ip = cpu.instruction_ip();
                    for (std::uint16_t a : hooks.at) o.log.push_back(std::to_string(a));
                    if (t.first == 0xCD && t.second == VECTOR && budget >= 4) {
                        EXPECT_EQ(o.reason, StopReason::stopped);
                        EXPECT_EQ(o.executed, 4u);
                        EXPECT_EQ(o.registers.cs, place.segment);
                        EXPECT_EQ(o.registers.ip, std::uint16_t(place.offset + 2));
                        EXPECT_EQ(o.instruction_ip, place.offset);
                        EXPECT_TRUE(o.log.empty());
                    }
                    seen.push_back(o);
                }
                for (std::size_t i = 1; i < seen.size(); ++i)
                    EXPECT_EQ(differences(seen[0], seen[i]), "") << where << ", engine " << i;
            }
        }
    }
}

}  // namespace
}  // namespace zv::i8086
