// A far call's run (Cpu::run_far) on the translated engine starts in the host code of its first
// block when that block has some, and leaves it in every way host code can end: to the return
// trap, back to the engine for a record it does not cover, after a store into its own code,
// after the output trap (served, stopping the run, throwing). Each must leave the CPU exactly
// where the interpreter leaves it: stop, instructions counted, registers, the instruction of
// a stop, memory and what the host saw, for every budget and on repeated calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cpu/i8086/cpu.h"
#include "tests/cpu/run_outcome.h"

namespace zv::i8086 {
namespace {

constexpr std::uint16_t CODE = 0x1000, DATA = 0x2000, TRAPS = 0x3000;
constexpr std::uint32_t RETURN_TRAP = TRAPS * 16u, OUTPUT_TRAP = TRAPS * 16u + 0x10;
constexpr std::uint8_t VECTOR = 0xF1;
constexpr std::uint16_t SP_AT_CALL = 0x0FF8;  // two argument words and the return address

// What the output routine does at each call.
enum class Routine { serve, stop, fail };

struct Failure {};

struct Host : Hooks {
    Routine routine = Routine::serve;
    std::vector<std::string> log;
    static bool serve(void* self, Cpu& cpu) {
        Host& h = *static_cast<Host*>(self);
        h.log.push_back("output at " + std::to_string(cpu.instruction_ip()) + " sp " +
                        std::to_string(cpu.reg16(4)));
        if (h.routine == Routine::stop) cpu.stop();
        if (h.routine == Routine::fail) throw Failure{};
        return true;
    }
    bool interrupt(Cpu& cpu, std::uint8_t vector, InterruptCause cause) override {
        log.push_back("int " + std::to_string(vector) + "/" + std::to_string(int(cause)) + " at " +
                      std::to_string(cpu.instruction_ip()));
        return true;
    }
};

struct Program {
    const char* name;
    std::vector<std::uint8_t> code;  // at CODE:0, the entry
    Routine routine;
};

const Program programs[] = {
    // mov ax, 1234h; inc ax; retf 4: host code to the return trap
    {"returns", {0xB8, 0x34, 0x12, 0x40, 0xCA, 0x04, 0x00}, Routine::serve},
    // mov cx, 3; int 21h (served by the hook); inc ax; retf 4: back to the engine at the INT,
    // which starts no new code epoch
    {"resumes", {0xB9, 0x03, 0x00, 0xCD, 0x21, 0x40, 0xCA, 0x04, 0x00}, Routine::serve},
    // mov cx, 3; mov di, 100h; rep stosb; inc ax; retf 4: back to the engine at REP STOSB,
    // whose stores start a new code epoch at every call
    {"resumes_at_a_string",
     {0xB9, 0x03, 0x00, 0xBF, 0x00, 0x01, 0xF3, 0xAA, 0x40, 0xCA, 0x04, 0x00},
     Routine::serve},
    // mov bp, sp; cmp word [bp+4], 3333h; jne 0Fh; cs: mov byte [0Fh], 48h; 0F: inc ax;
    // retf 4: at the third call only, a store into the running block that makes its INC AX a
    // DEC AX
    {"stores_into_its_block",
     {0x89, 0xE5, 0x81, 0x7E, 0x04, 0x33, 0x33, 0x75, 0x06, 0x2E, 0xC6, 0x06, 0x0F, 0x00, 0x48,
      0x40, 0xCA, 0x04, 0x00},
     Routine::serve},
    // push ds; push 20h; call far TRAPS:0010; inc ax; retf 4: the output trap from host code
    {"calls_the_output_routine",
     {0x1E, 0x68, 0x20, 0x00, 0x9A, 0x10, 0x00, 0x00, 0x30, 0x40, 0xCA, 0x04, 0x00},
     Routine::serve},
    {"output_routine_stops_the_run",
     {0x1E, 0x68, 0x20, 0x00, 0x9A, 0x10, 0x00, 0x00, 0x30, 0x40, 0xCA, 0x04, 0x00},
     Routine::stop},
};

using test::RunOutcome;

// Three calls of the entry with the same budget on one CPU (the later ones find the host code
// the first made), each outcome in turn.
std::vector<RunOutcome> calls(Engine engine, const Program& p, std::uint64_t budget) {
    Cpu cpu;
    cpu.set_engine(engine);
    if (engine == Engine::translated) cpu.set_translation(0);
    Host host;
    host.routine = p.routine;
    cpu.set_hooks(&host);
    cpu.set_return_trap(RETURN_TRAP, VECTOR);
    cpu.set_output_trap(OUTPUT_TRAP, VECTOR, &Host::serve, &host);
    const std::uint8_t traps[] = {0xCD, VECTOR};
    const std::uint8_t stub[] = {0xCD, VECTOR, 0xCA, 0x04, 0x00};
    for (std::uint32_t i = 0; i < sizeof traps; ++i) cpu.write8(RETURN_TRAP + i, traps[i]);
    for (std::uint32_t i = 0; i < sizeof stub; ++i) cpu.write8(OUTPUT_TRAP + i, stub[i]);
    for (std::uint32_t i = 0; i < p.code.size(); ++i) cpu.write8(CODE * 16u + i, p.code[i]);
    std::vector<RunOutcome> all;
    for (int call = 0; call < 3; ++call) {
        // The frame as a host writes it: two words, then the far return address.
        const std::uint32_t frame = DATA * 16u + SP_AT_CALL;
        cpu.write16(frame, 0x0000);
        cpu.write16(frame + 2, TRAPS);
        cpu.write16(frame + 4, 0x1111 * (call + 1));
        cpu.write16(frame + 6, 0x2222);
        const StopReason reason = cpu.run_far(CODE, 0, DATA, SP_AT_CALL, 8, budget);
        RunOutcome o = test::outcome_of(cpu, reason, host.log);
        for (std::uint32_t i = 0; i < 0x10; ++i) o.memory.push_back(cpu.read8(CODE * 16u + i));
        for (std::uint32_t i = 0xFF0; i < 0x1000; ++i)
            o.memory.push_back(cpu.read8(DATA * 16u + i));
        for (std::uint32_t i = 0x100; i < 0x104; ++i) o.memory.push_back(cpu.read8(DATA * 16u + i));
        all.push_back(o);
    }
    return all;
}

using test::differences;

class CallEntry : public ::testing::TestWithParam<Program> {};

TEST_P(CallEntry, EveryEngineEndsEachCallWhereTheInterpreterEnds) {
    const Program& p = GetParam();
    int failures = 0;
    for (std::uint64_t budget = 0; budget <= 14 && failures < 3; ++budget) {
        const std::vector<RunOutcome> want = calls(Engine::interpreter, p, budget);
        for (Engine engine : {Engine::predecoded, Engine::translated}) {
            const std::vector<RunOutcome> got = calls(engine, p, budget);
            for (std::size_t i = 0; i < want.size(); ++i) {
                const std::string err = differences(want[i], got[i]);
                if (!err.empty()) {
                    ADD_FAILURE() << "engine " << int(engine) << ", budget " << budget << ", call "
                                  << i << ":" << err;
                    ++failures;
                }
            }
        }
    }
    // With budget to spare the calls end at the return trap (or where the routine stops them).
    const RunOutcome whole = calls(Engine::translated, p, 1000).back();
    EXPECT_EQ(whole.reason, StopReason::stopped);
    if (p.routine == Routine::serve) EXPECT_EQ(whole.registers.sp, SP_AT_CALL + 8);
}

INSTANTIATE_TEST_SUITE_P(Programs, CallEntry, ::testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CallEntry, AnExceptionOfTheOutputRoutinePassesOutOfEachCall) {
    const Program& p = programs[4];
    for (Engine engine : {Engine::interpreter, Engine::predecoded, Engine::translated}) {
        SCOPED_TRACE(int(engine));
        Cpu cpu;
        cpu.set_engine(engine);
        if (engine == Engine::translated) cpu.set_translation(0);
        Host host;
        host.routine = Routine::fail;
        cpu.set_hooks(&host);
        cpu.set_return_trap(RETURN_TRAP, VECTOR);
        cpu.set_output_trap(OUTPUT_TRAP, VECTOR, &Host::serve, &host);
        const std::uint8_t stub[] = {0xCD, VECTOR, 0xCA, 0x04, 0x00};
        for (std::uint32_t i = 0; i < sizeof stub; ++i) cpu.write8(OUTPUT_TRAP + i, stub[i]);
        cpu.write8(RETURN_TRAP, 0xCD), cpu.write8(RETURN_TRAP + 1, VECTOR);
        for (std::uint32_t i = 0; i < p.code.size(); ++i) cpu.write8(CODE * 16u + i, p.code[i]);
        for (int call = 0; call < 3; ++call) {
            cpu.write16(DATA * 16u + SP_AT_CALL, 0),
                cpu.write16(DATA * 16u + SP_AT_CALL + 2, TRAPS);
            EXPECT_THROW(cpu.run_far(CODE, 0, DATA, SP_AT_CALL, 8, 1000), Failure);
            EXPECT_EQ(cpu.sreg(1), TRAPS);
            EXPECT_EQ(cpu.ip(), 0x12);
            EXPECT_EQ(cpu.instruction_ip(), 0x10);
        }
    }
}

}  // namespace
}  // namespace zv::i8086
