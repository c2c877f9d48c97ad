// The predecoded and translated engines against the plain interpreter: random code (with stores
// into itself, hooks that rewrite memory or set TF, budgets that end runs inside blocks) run on
// both from the same state must leave the same registers, memory, instruction counts and stop
// reasons; and self-modifying code, code rewritten by the host between runs and by a hook during
// one runs as the interpreter runs it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/cpu/i8086/cpu.h"
#include "tests/cpu/registers_text.h"

namespace zv::i8086 {
namespace {

constexpr std::uint16_t CODE = 0x1000, DATA = 0x2000;
constexpr std::uint32_t CODE_LINEAR = CODE * 16u;

// Hooks whose answers depend only on what they are asked, so that both engines meet the same
// host: ports read a value made from the port, interrupts are served or not by their vector,
// and some vectors write into memory near CS:IP, set TF or stop the run.
struct Host : Hooks {
    std::vector<std::string> log;
    std::uint16_t port_in(Cpu&, std::uint16_t port, bool word) override {
        log.push_back("in " + std::to_string(port));
        return word ? std::uint16_t(port * 0x101u) : std::uint16_t(port & 0xFF);
    }
    void port_out(Cpu& cpu, std::uint16_t port, bool, std::uint16_t value) override {
        log.push_back("out " + std::to_string(port) + "=" + std::to_string(value));
        if ((port & 0x0F) == 0x0F) cpu.stop();
    }
    bool interrupt(Cpu& cpu, std::uint8_t vector, InterruptCause cause) override {
        log.push_back("int " + std::to_string(vector) + "/" + std::to_string(int(cause)) + " at " +
                      std::to_string(cpu.instruction_ip()));
        switch (vector % 6) {
            case 0:
                return false;  // through the vector table
            case 1: {          // rewrite the bytes after the instruction
                const std::uint32_t at = std::uint32_t(cpu.sreg(1)) * 16 + cpu.ip();
                cpu.write8(at, std::uint8_t(cpu.read8(at) ^ 0x01));
                return true;
            }
            case 2:
                cpu.stop();
                return true;
            case 3:
                cpu.set_flags(std::uint16_t(cpu.flags() | TF));
                return true;
            default:
                return true;
        }
    }
};

// An engine as the tests run it: the translated one translates every block at its first run.
void use_engine(Cpu& cpu, Engine engine) {
    cpu.set_engine(engine);
    if (engine == Engine::translated) cpu.set_translation(0);
}

const char* engine_name(Engine engine) {
    return engine == Engine::interpreter  ? "interpreter"
           : engine == Engine::predecoded ? "predecoded"
                                          : "translated";
}

constexpr Engine all_engines[] = {Engine::interpreter, Engine::predecoded, Engine::translated};

// The interpreter and another engine (named `predecoded` for the engine it usually is).
struct Pair {
    Cpu interpreter, predecoded;
    Host host_i, host_p;
    explicit Pair(Model model, Engine engine = Engine::predecoded)
        : interpreter(model), predecoded(model) {
        interpreter.set_engine(Engine::interpreter);
        use_engine(predecoded, engine);
        interpreter.set_hooks(&host_i);
        predecoded.set_hooks(&host_p);
    }
    void load(std::uint32_t linear, const std::vector<std::uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            interpreter.write8(linear + std::uint32_t(i), bytes[i]);
            predecoded.write8(linear + std::uint32_t(i), bytes[i]);
        }
    }
    void set_registers(const Registers& r) {
        interpreter.set_registers(r);
        predecoded.set_registers(r);
    }
    // Runs both for `budget` and reports the first difference, or an empty string.
    std::string run_both(std::uint64_t budget) {
        const StopReason a = interpreter.run(budget), b = predecoded.run(budget);
        std::string err;
        if (a != b) err += " stop " + std::to_string(int(a)) + " against " + std::to_string(int(b));
        if (interpreter.executed() != predecoded.executed())
            err += " executed " + std::to_string(interpreter.executed()) + " against " +
                   std::to_string(predecoded.executed());
        if (!(interpreter.registers() == predecoded.registers()))
            err += "\n  interpreter " + test::describe_registers(interpreter.registers()) +
                   "\n  predecoded  " + test::describe_registers(predecoded.registers());
        if (interpreter.instruction_ip() != predecoded.instruction_ip())
            err += " instruction IP " + std::to_string(interpreter.instruction_ip()) + " against " +
                   std::to_string(predecoded.instruction_ip());
        if (host_i.log != host_p.log) err += " host calls differ";
        if (std::memcmp(interpreter.memory(), predecoded.memory(), Cpu::memory_size) != 0) {
            for (std::uint32_t i = 0; i < Cpu::memory_size; ++i)
                if (interpreter.read8(i) != predecoded.read8(i)) {
                    err += " memory differs first at " + std::to_string(i);
                    break;
                }
        }
        return err;
    }
};

// Opcodes the modules use most, and every opcode now and then.
std::uint8_t random_opcode(std::mt19937& rng) {
    static const std::uint8_t common[] = {
        0x01, 0x03, 0x05, 0x09, 0x21, 0x29, 0x2B, 0x31, 0x33, 0x39, 0x3B, 0x3D, 0x40, 0x43, 0x48,
        0x4B, 0x50, 0x53, 0x58, 0x5B, 0x72, 0x74, 0x75, 0x77, 0x80, 0x81, 0x83, 0x85, 0x88, 0x89,
        0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x91, 0x98, 0x99, 0xA1, 0xA3, 0xA4, 0xA5, 0xAA, 0xAB, 0xAC,
        0xAD, 0xB0, 0xB1, 0xB8, 0xBB, 0xC3, 0xC6, 0xC7, 0xCD, 0xD0, 0xD1, 0xD2, 0xD3, 0xE2, 0xE3,
        0xE8, 0xEB, 0xF3, 0xF6, 0xF7, 0xFC, 0xFE, 0xFF, 0x26, 0x2E, 0x36};
    if (rng() % 4 == 0) return std::uint8_t(rng());
    return common[rng() % sizeof common];
}

struct ModelCase {
    Model model;
    Engine engine;
    const char* name;
};

class RandomCode : public ::testing::TestWithParam<ModelCase> {};

TEST_P(RandomCode, EngineMatchesInterpreter) {
    std::mt19937 rng(20261225);
    int failures = 0;
    std::uint64_t translations = 0;
    for (int trial = 0; trial < 150 && failures < 3; ++trial) {
        Pair p(GetParam().model, GetParam().engine);
        // Random memory around the code, the code itself biased to common opcodes; data and
        // stack often in the code segment, so that stores hit the code.
        std::vector<std::uint8_t> bytes(0x2000);
        for (size_t i = 0; i < bytes.size();) {
            bytes[i++] = random_opcode(rng);
            for (unsigned k = rng() % 4; k > 0 && i < bytes.size(); --k)
                bytes[i++] = std::uint8_t(rng());
        }
        p.load(CODE_LINEAR, bytes);
        std::vector<std::uint8_t> table(0x400);
        for (auto& b : table) b = std::uint8_t(rng());
        p.load(0, table);  // the vector table: interrupts go to random places
        Registers r;
        r.ax = std::uint16_t(rng()), r.bx = std::uint16_t(rng() & 0x1FFF),
        r.cx = std::uint16_t(rng() & 0xFF);
        r.dx = std::uint16_t(rng()), r.si = std::uint16_t(rng() & 0x1FFF),
        r.di = std::uint16_t(rng() & 0x1FFF);
        r.bp = std::uint16_t(rng() & 0x1FFF);
        r.cs = CODE;
        const bool shared = rng() % 2;
        r.ds = r.es = shared ? CODE : DATA;
        r.ss = shared ? CODE : DATA;
        r.sp = std::uint16_t(0x1000 + (rng() & 0xFFE));
        r.ip = std::uint16_t(rng() % 0x1800);
        r.flags = std::uint16_t(rng() & 0x0CD5);  // TF clear at the start
        p.set_registers(r);
        for (int run = 0; run < 6; ++run) {
            const std::uint64_t budget = 1 + rng() % (run % 2 ? 7 : 400);
            std::string err = p.run_both(budget);
            if (!err.empty()) {
                ADD_FAILURE() << "trial " << trial << " run " << run << " budget " << budget << err;
                ++failures;
                break;
            }
        }
        translations += p.predecoded.translations();
    }
    // The translated engine ran host code for much of the random code.
    if (GetParam().engine == Engine::translated) EXPECT_GT(translations, 1000u);
}

INSTANTIATE_TEST_SUITE_P(
    Models, RandomCode,
    ::testing::Values(ModelCase{Model::i8086, Engine::predecoded, "i8086"},
                      ModelCase{Model::i80186, Engine::predecoded, "i80186"},
                      ModelCase{Model::i8086, Engine::translated, "i8086_translated"},
                      ModelCase{Model::i80186, Engine::translated, "i80186_translated"}),
    [](const ::testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.name); });

// Programs whose code changes under them; each ends with HLT and leaves its answer in AX.
struct Rewrite {
    const char* name;
    std::vector<std::uint8_t> code;
    std::uint16_t ax;
};

void PrintTo(const Rewrite& c, std::ostream* os) {
    *os << c.name;
}

class SelfModifying : public ::testing::TestWithParam<Rewrite> {};

TEST_P(SelfModifying, RunsTheBytesInMemory) {
    const Rewrite& c = GetParam();
    for (Engine engine : all_engines) {
        Cpu cpu;
        use_engine(cpu, engine);
        for (size_t i = 0; i < c.code.size(); ++i)
            cpu.write8(CODE_LINEAR + std::uint32_t(i), c.code[i]);
        Registers r;
        r.cs = r.ds = r.es = r.ss = CODE, r.sp = 0xF000;
        cpu.set_registers(r);
        EXPECT_EQ(cpu.run(1000), StopReason::halt) << engine_name(engine);
        EXPECT_EQ(cpu.registers().ax, c.ax) << engine_name(engine);
    }
}

// A store into the running block ends it early and gives the rest of its budget back: every
// budget stops both engines at the same instruction with the same count.
TEST_P(SelfModifying, EveryBudgetEndsBothAtTheSameInstruction) {
    const Rewrite& c = GetParam();
    for (Engine engine : {Engine::predecoded, Engine::translated}) {
        for (std::uint64_t budget = 0; budget < 40; ++budget) {
            Pair p(Model::i80186, engine);
            p.load(CODE_LINEAR, c.code);
            Registers r;
            r.cs = r.ds = r.es = r.ss = CODE, r.sp = 0xF000;
            p.set_registers(r);
            // Two runs: the second starts where the budget stopped the first.
            for (int run = 0; run < 2; ++run) {
                std::string err = p.run_both(budget);
                EXPECT_TRUE(err.empty())
                    << engine_name(engine) << " budget " << budget << " run " << run << err;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelfModifying,
    ::testing::Values(
        // mov byte [cs:9], 42h; nop; mov ax, 1 (its immediate at 9, rewritten); hlt
        Rewrite{"StoreIntoTheNextInstruction",
                {0x2E, 0xC6, 0x06, 0x09, 0x00, 0x42, 0x90, 0x90, 0xB8, 0x01, 0x00, 0xF4},
                0x0042},
        // mov cx, 3; xor ax, ax; jmp a; a: add ax, 1 (at 7; its imm8 at 9);
        // mov byte [9], 10h; loop a; hlt: the first pass adds 1, the later ones 16
        Rewrite{"LoopPatchesItsOwnBody",
                {0xB9, 0x03, 0x00, 0x31, 0xC0, 0xEB, 0x00, 0x83, 0xC0, 0x01, 0xC6, 0x06, 0x09, 0x00,
                 0x10, 0xE2, 0xF6, 0xF4},
                0x0021},
        // push 0F4F4h placed by a PUSH over the code ahead: mov sp, 12h; mov ax, 0F4F4h; push ax;
        // mov ax, 7 (at 0Ah, pushed over at 10h..11h); mov ax, 5 (at 0Dh); then F4 F4 at 10h
        Rewrite{"PushOverTheCodeAhead",
                {0xBC, 0x12, 0x00, 0xB8, 0xF4, 0xF4, 0x50, 0x90, 0x90, 0x90,
                 0xB8, 0x07, 0x00, 0xB8, 0x05, 0x00, 0xB8, 0x09, 0x00, 0xF4},
                0x0005},
        // rep movsb copies "mov ax, 0BBBBh" over the next instruction: mov si, 20h; mov di, 0Eh;
        // mov cx, 3; rep movsb; mov ax, 1111h (at 0Eh); hlt; ... at 20h: B8 BB BB
        Rewrite{"StringCopyOverTheCodeAhead",
                {0xBE, 0x20, 0x00, 0xBF, 0x0E, 0x00, 0xB9, 0x03, 0x00, 0xF3, 0xA4, 0x90,
                 0x90, 0x90, 0xB8, 0x11, 0x11, 0xF4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xB8, 0xBB, 0xBB},
                0xBBBB},
        // A CALL whose return address lands on code that already ran in this run: mov sp, 52h;
        // xor ax, ax; xor cx, cx; jmp 50h; ... at 3Dh: call 50h (pushes 0040h over 50h..51h);
        // at 50h: nop (then inc ax); add al, al; inc cx; cmp cx, 2; je 5Ch; jmp 3Dh; 5Ch: hlt
        Rewrite{"CallPushesOverCodeThatRan",
                {0xBC, 0x52, 0x00, 0x31, 0xC0, 0x31, 0xC9, 0xE9, 0x46, 0x00, 0x90, 0x90, 0x90, 0x90,
                 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
                 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
                 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
                 0x90, 0x90, 0x90, 0x90, 0x90, 0xE8, 0x10, 0x00, 0xF4, 0x90, 0x90, 0x90, 0x90, 0x90,
                 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x00, 0xC0, 0x41,
                 0x83, 0xF9, 0x02, 0x74, 0x03, 0xE9, 0xE1, 0xFF, 0xF4},
                0x0002}),
    [](const ::testing::TestParamInfo<Rewrite>& info) { return std::string(info.param.name); });

TEST(Engines, CodeTheHostRewritesBetweenRunsRunsAnew) {
    for (Engine engine : all_engines) {
        Cpu cpu;
        use_engine(cpu, engine);
        const std::uint8_t code[] = {0xB8, 0x01, 0x00, 0xF4};  // mov ax, 1; hlt
        for (size_t i = 0; i < sizeof code; ++i)
            cpu.write8(CODE_LINEAR + std::uint32_t(i), code[i]);
        Registers r;
        r.cs = CODE;
        cpu.set_registers(r);
        ASSERT_EQ(cpu.run(10), StopReason::halt);
        EXPECT_EQ(cpu.registers().ax, 1);
        cpu.memory()[CODE_LINEAR + 1] = 0x02;  // straight into memory, as a host does
        cpu.set_registers(r);
        ASSERT_EQ(cpu.run(10), StopReason::halt);
        EXPECT_EQ(cpu.registers().ax, 2);
    }
}

TEST(Engines, EveryBudgetEndsBothAtTheSameInstruction) {
    // A loop with a call, stores, a REP string copy and a conditional jump both ways.
    const std::vector<std::uint8_t> code = {0xB9, 0x05, 0x00,        // mov cx, 5
                                            0x51,                    // a: push cx
                                            0xE8, 0x0A, 0x00,        // call f
                                            0x59,                    // pop cx
                                            0x83, 0xF9, 0x03,        // cmp cx, 3
                                            0x74, 0x01,              // je b
                                            0x40,                    // inc ax
                                            0xE2, 0xF3,              // b: loop a
                                            0xF4,                    // hlt
                                            0xBE, 0x00, 0x01,        // f: mov si, 100h
                                            0xBF, 0x00, 0x02,        // mov di, 200h
                                            0xB9, 0x04, 0x00,        // mov cx, 4
                                            0xF3, 0xA4,              // rep movsb
                                            0x01, 0x06, 0x00, 0x03,  // add [300h], ax
                                            0xC3};                   // ret
    for (Engine engine : {Engine::predecoded, Engine::translated}) {
        for (std::uint64_t budget = 0; budget < 120; ++budget) {
            Pair p(Model::i80186, engine);
            p.load(CODE_LINEAR, code);
            Registers r;
            r.cs = CODE, r.ds = r.es = r.ss = DATA, r.sp = 0x1000;
            p.set_registers(r);
            std::string err = p.run_both(budget);
            EXPECT_TRUE(err.empty()) << engine_name(engine) << " budget " << budget << err;
        }
    }
}

}  // namespace
}  // namespace zv::i8086
