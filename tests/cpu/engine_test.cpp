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
    std::size_t code_buffer;  // bytes of the translated engine's code buffer
    const char* name;
};

class RandomCode : public ::testing::TestWithParam<ModelCase> {};

TEST_P(RandomCode, EngineMatchesInterpreter) {
    std::mt19937 rng(20261225);
    int failures = 0;
    std::uint64_t translations = 0, flushes = 0;
    for (int trial = 0; trial < 150 && failures < 3; ++trial) {
        Pair p(GetParam().model, GetParam().engine);
        if (GetParam().engine == Engine::translated)
            p.predecoded.set_translation(0, GetParam().code_buffer);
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
        flushes += p.predecoded.code_buffer_flushes();
    }
    // The translated engine ran host code for much of the random code; a buffer for one or two
    // blocks was emptied over and over.
    if (GetParam().engine == Engine::translated) EXPECT_GT(translations, 1000u);
    if (GetParam().code_buffer < Cpu::default_code_buffer) EXPECT_GT(flushes, 100u);
}

INSTANTIATE_TEST_SUITE_P(
    Models, RandomCode,
    ::testing::Values(
        ModelCase{Model::i8086, Engine::predecoded, Cpu::default_code_buffer, "i8086"},
        ModelCase{Model::i80186, Engine::predecoded, Cpu::default_code_buffer, "i80186"},
        ModelCase{Model::i8086, Engine::translated, Cpu::default_code_buffer, "i8086_translated"},
        ModelCase{Model::i80186, Engine::translated, Cpu::default_code_buffer, "i80186_translated"},
        ModelCase{Model::i80186, Engine::translated, 16 * 1024,
                  "i80186_translated_small_code_buffer"}),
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
        // A store into another block between its calls: mov cx, 3; xor dx, dx; a: call s (20h);
        // add dx, ax; mov byte [21h], 5 (the immediate of s's mov ax, 1); loop a; mov ax, dx;
        // hlt; ... at 20h: s: mov ax, 1; ret. Sums 1 + 5 + 5.
        Rewrite{"StoreIntoAnotherBlock",
                {0xB9, 0x03, 0x00, 0x31, 0xD2, 0xE8, 0x18, 0x00, 0x01, 0xC2, 0xC6, 0x06,
                 0x21, 0x00, 0x05, 0xE2, 0xF4, 0x89, 0xD0, 0xF4, 0x90, 0x90, 0x90, 0x90,
                 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0xB8, 0x01, 0x00, 0xC3},
                0x000B},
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

// Operands at the ends of a segment and of memory: words at offset FFFFh and at FFFFFh, the
// stack across the wrap, far pointers and strings across the segment end. Every engine must
// wrap them as the interpreter does, and touch nothing else.
struct Hostile {
    const char* name;
    std::vector<std::uint8_t> code;  // at CODE:0, ending with HLT
    Registers registers;             // CS and IP are set by the test
};

void PrintTo(const Hostile& c, std::ostream* os) {
    *os << c.name;
}

Registers hostile_registers(std::uint16_t ds, std::uint16_t ss, std::uint16_t sp,
                            std::uint16_t si = 0, std::uint16_t di = 0, std::uint16_t bx = 0) {
    Registers r;
    r.ax = 0x1234, r.bx = bx, r.cx = 0x5678, r.dx = 0x9ABC, r.si = si, r.di = di, r.bp = 0xFFFF;
    r.ds = ds, r.es = ds, r.ss = ss, r.sp = sp;
    return r;
}

class HostileAddresses : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileAddresses, WrapAsTheInterpreterDoes) {
    const Hostile& c = GetParam();
    for (Engine engine : {Engine::predecoded, Engine::translated}) {
        for (std::uint64_t budget : {1u, 2u, 3u, 5u, 8u, 1000u}) {
            Pair p(Model::i80186, engine);
            std::mt19937 rng(7);
            // Data at both ends of memory and of the data segments, the code at CODE:0.
            std::vector<std::uint8_t> ends(0x20);
            for (auto& b : ends) b = std::uint8_t(rng());
            for (std::uint32_t at : {0x00000u, 0xFFFE0u, 0x2FFE0u, 0x20000u, 0x3FFE0u, 0x30000u})
                p.load(at, ends);
            p.load(CODE_LINEAR, c.code);
            Registers r = c.registers;
            r.cs = CODE, r.ip = 0;
            p.set_registers(r);
            // A second run goes on where the budget stopped the first.
            for (int run = 0; run < 2; ++run) {
                std::string err = p.run_both(budget);
                EXPECT_TRUE(err.empty())
                    << engine_name(engine) << " budget " << budget << " run " << run << err;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileAddresses,
    ::testing::Values(
        // mov ax, [FFFFh]; mov [FFFFh], bx; add [FFFFh], cx; inc word [FFFFh]; hlt
        Hostile{"WordsAtTheSegmentEnd",
                {0xA1, 0xFF, 0xFF, 0x89, 0x1E, 0xFF, 0xFF, 0x01, 0x0E, 0xFF, 0xFF, 0xFF, 0x06, 0xFF,
                 0xFF, 0xF4},
                hostile_registers(0x2000, 0x3000, 0x100)},
        // The same with DS = F000h, so the word lies at FFFFFh and 00000h; then DS = FFFFh:
        // mov ds, dx (FFFFh); mov [000Fh], bx; mov ax, [0010h] (linear 100000h, that is 0);
        // mov ax, [000Fh]; mov cl, [000Fh]; hlt
        Hostile{"WordsAtTheTopOfMemory",
                {0xA1, 0xFF, 0xFF, 0x89, 0x1E, 0xFF, 0xFF, 0x01, 0x0E, 0xFF, 0xFF, 0xFF,
                 0x06, 0xFF, 0xFF, 0xBA, 0xFF, 0xFF, 0x8E, 0xDA, 0x89, 0x1E, 0x0F, 0x00,
                 0xA1, 0x10, 0x00, 0xA1, 0x0F, 0x00, 0x8A, 0x0E, 0x0F, 0x00, 0xF4},
                hostile_registers(0xF000, 0x3000, 0x100, 0, 0, 0xBEEF)},
        // SP 1: push ax (the word at FFFFh); pop bx; push cx; push dx; pop si; pop di;
        // call 0 ahead (its return address across the wrap); pop bp; hlt
        Hostile{"StackAcrossTheSegmentEnd",
                {0x50, 0x5B, 0x51, 0x52, 0x5E, 0x5F, 0xE8, 0x00, 0x00, 0x5D, 0xF4},
                hostile_registers(0x2000, 0x3000, 0x0001)},
        // The stack at FFFFh of segment F000h: push ax; push bx; pop cx; pop dx; hlt
        Hostile{"StackAtTheTopOfMemory",
                {0x50, 0x53, 0x59, 0x5A, 0xF4},
                hostile_registers(0x2000, 0xF000, 0x0001)},
        // les si, [FFFEh]; lds di, [FFFFh]; les bx, [bp+di+1] (BP FFFFh); hlt
        Hostile{"FarPointersAcrossTheSegmentEnd",
                {0xC4, 0x36, 0xFE, 0xFF, 0xC5, 0x3E, 0xFF, 0xFF, 0xC4, 0x5B, 0x01, 0xF4},
                hostile_registers(0x2000, 0x3000, 0x100)},
        // SI = DI = FFFFh: movsw; movsb; stosw; lodsw; std; movsw; stosw; lodsb; cld; hlt
        Hostile{"StringsAcrossTheSegmentEnd",
                {0xA5, 0xA4, 0xAB, 0xAD, 0xFD, 0xA5, 0xAB, 0xAC, 0xFC, 0xF4},
                hostile_registers(0x2000, 0x3000, 0x100, 0xFFFF, 0xFFFF)},
        // BX FFF0h, AL 20h: xlat; mov ax, [bx+si+10h] (SI 5: offset 0005h); mov [bx+di+0Fh],
        // ax (DI 0: offset FFFFh); add [bp+si-1], al (SS, offset 0003h); hlt
        Hostile{"AddressesThatWrap",
                {0xB0, 0x20, 0xD7, 0x8B, 0x40, 0x10, 0x89, 0x41, 0x0F, 0x00, 0x42, 0xFF, 0xF4},
                hostile_registers(0x2000, 0x3000, 0x100, 0x0005, 0x0000, 0xFFF0)}),
    [](const ::testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

// Operands in the code segment at constant offsets, which the translator addresses with the
// segment's base that the block fixes: in segment F000h, the highest one the engines keep
// blocks for, offset FFFFh is the top byte of memory and a word there wraps to offset 0.
TEST(Engines, CodeSegmentOperandsAtTheSegmentEndAndTheTopOfMemory) {
    // At F000:0100: cs: mov ax, [FFFFh]; cs: mov [FFFFh], bx; cs: add [FFFFh], cx;
    // cs: inc word [FFFEh]; cs: mov [FFFEh], dx; cs: mov si, [FFFFh]; cs: les di, [FFFEh];
    // cs: mov bp, [FFFDh]; hlt
    const std::vector<std::uint8_t> code = {
        0x2E, 0xA1, 0xFF, 0xFF, 0x2E, 0x89, 0x1E, 0xFF, 0xFF, 0x2E, 0x01, 0x0E, 0xFF, 0xFF,
        0x2E, 0xFF, 0x06, 0xFE, 0xFF, 0x2E, 0x89, 0x16, 0xFE, 0xFF, 0x2E, 0x8B, 0x36, 0xFF,
        0xFF, 0x2E, 0xC4, 0x3E, 0xFE, 0xFF, 0x2E, 0x8B, 0x2E, 0xFD, 0xFF, 0xF4};
    constexpr std::uint16_t cs = 0xF000, ip = 0x100;
    for (Engine engine : {Engine::predecoded, Engine::translated}) {
        for (std::uint64_t budget : {1u, 3u, 1000u}) {
            Pair p(Model::i80186, engine);
            std::mt19937 rng(11);
            std::vector<std::uint8_t> ends(0x20);
            for (auto& b : ends) b = std::uint8_t(rng());
            for (std::uint32_t at : {0x00000u, 0xFFFE0u, 0xF0000u}) p.load(at, ends);
            p.load(cs * 16u + ip, code);
            Registers r;
            r.ax = 0x1234, r.bx = 0xBEEF, r.cx = 0x5678, r.dx = 0x9ABC;
            r.cs = cs, r.ip = ip, r.ds = r.es = r.ss = 0x2000, r.sp = 0x100;
            p.set_registers(r);
            for (int run = 0; run < 3; ++run) {
                std::string err = p.run_both(budget);
                EXPECT_TRUE(err.empty())
                    << engine_name(engine) << " budget " << budget << " run " << run << err;
            }
        }
    }
}

// Code at the top of its segment: a block that jumps across FFFFh to 0, one at the highest IP
// the engines keep blocks for, and an instruction whose bytes wrap to offset 0.
TEST(Engines, CodeAtTheTopOfASegment) {
    std::vector<std::uint8_t> top(0x70, 0x90);       // FF90h to FFFFh, NOPs
    const std::uint8_t first[] = {0xB8, 0x01, 0x00,  // FF90: mov ax, 1
                                  0x01, 0xC0,        // add ax, ax
                                  0xEB, 0x6E};       // jmp 0005h, across the wrap
    std::memcpy(top.data(), first, sizeof first);
    const std::uint8_t at_ffa0[] = {0x05, 0x34, 0x12};  // FFA0: add ax, 1234h; NOPs on
    std::memcpy(top.data() + 0x10, at_ffa0, sizeof at_ffa0);
    top[0x6E] = 0xB0, top[0x6F] = 0x77;              // FFFE: mov al, 77h, its immediate at FFFFh...
    const std::vector<std::uint8_t> bottom = {0x40,  // 0000: ...then inc ax (at 0: hlt first)
                                              0xF4, 0x90, 0x90, 0x90,
                                              0x40,               // 0005: inc ax
                                              0xE9, 0x97, 0xFF};  // jmp FFA0h
    for (Engine engine : {Engine::predecoded, Engine::translated}) {
        for (std::uint64_t budget : {1u, 4u, 7u, 30u, 1000u}) {
            Pair p(Model::i80186, engine);
            p.load(CODE_LINEAR + 0xFF90, top);
            p.load(CODE_LINEAR, bottom);
            Registers r;
            r.cs = CODE, r.ip = 0xFF90, r.ds = r.es = r.ss = DATA, r.sp = 0x100;
            p.set_registers(r);
            for (int run = 0; run < 3; ++run) {
                std::string err = p.run_both(budget);
                EXPECT_TRUE(err.empty())
                    << engine_name(engine) << " budget " << budget << " run " << run << err;
            }
        }
    }
}

// Every conditional jump right after every kind of instruction that sets the flags, on
// operands at the edges (equal, signed and unsigned limits, overflow, parity): the translated
// engine branches on the host's flags there, and has to branch as the interpreter does.
TEST(Engines, ConditionalJumpsAfterEachFlagSetter) {
    struct Setter {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const Setter setters[] = {
        {"cmp ax, bx", {0x39, 0xD8}},
        {"sub ax, bx", {0x29, 0xD8}},
        {"add ax, bx", {0x01, 0xD8}},
        {"adc ax, bx", {0x11, 0xD8}},
        {"sbb ax, bx", {0x19, 0xD8}},
        {"and ax, bx", {0x21, 0xD8}},
        {"or ax, bx", {0x09, 0xD8}},
        {"xor ax, bx", {0x31, 0xD8}},
        {"test ax, bx", {0x85, 0xD8}},
        {"cmp al, bl", {0x38, 0xD8}},
        {"add al, bl", {0x00, 0xD8}},
        {"sub bl, al", {0x28, 0xC3}},
        {"inc ax", {0x40}},
        {"dec ax", {0x48}},
        {"inc al", {0xFE, 0xC0}},
        {"dec bl", {0xFE, 0xCB}},
        {"neg ax", {0xF7, 0xD8}},
        {"neg al", {0xF6, 0xD8}},
        {"shl ax, 1", {0xD1, 0xE0}},
        {"shr ax, 1", {0xD1, 0xE8}},
        {"sar ax, 1", {0xD1, 0xF8}},
        {"shl al, 1", {0xD0, 0xE0}},
        {"cmp ax, 8000h", {0x3D, 0x00, 0x80}},
        {"test al, 81h", {0xF6, 0xC0, 0x81}},
        {"cmp [si], ax", {0x39, 0x04}},
        {"sub ax, [si]", {0x2B, 0x04}},
    };
    const std::uint16_t edges[] = {0,      1,      2,      0x7F,   0x80,   0xFF,   0x100,
                                   0x7FFF, 0x8000, 0x8001, 0xFFFE, 0xFFFF, 0x1234, 0x0F0F};
    std::mt19937 rng(11);
    Pair p(Model::i80186, Engine::translated);
    int failures = 0;
    // What follows the jump when it is not taken: nothing that touches the flags, an
    // instruction that sets them all, one that leaves CF, one that reads CF, a shift by CL
    // (CL 0 leaves every flag), another conditional jump; then HLT, where the jump goes.
    const std::vector<std::uint8_t> tails[] = {{0xBA, 0x01, 0x00}, {0x39, 0xD1}, {0x41},
                                               {0x83, 0xD1, 0x00}, {0xD3, 0xE1}, {0x73, 0x00}};
    for (const Setter& setter : setters) {
        for (unsigned cc = 0; cc < 16; ++cc) {
            for (int pair = 0; pair < 48 && failures < 5; ++pair) {
                const std::uint16_t a = edges[rng() % std::size(edges)];
                const std::uint16_t b = pair % 4 == 0 ? a : edges[rng() % std::size(edges)];
                const std::vector<std::uint8_t>& after = tails[pair % std::size(tails)];
                // mov ax, a; mov bx, b; mov [si], bx; <setter>; jcc hlt; <after>; hlt
                std::vector<std::uint8_t> code = {0xB8,
                                                  std::uint8_t(a),
                                                  std::uint8_t(a >> 8),
                                                  0xBB,
                                                  std::uint8_t(b),
                                                  std::uint8_t(b >> 8),
                                                  0x89,
                                                  0x1C};
                code.insert(code.end(), setter.bytes.begin(), setter.bytes.end());
                code.push_back(std::uint8_t(0x70 + cc));
                code.push_back(std::uint8_t(after.size()));
                code.insert(code.end(), after.begin(), after.end());
                code.push_back(0xF4);
                p.load(CODE_LINEAR, code);
                Registers r;
                r.cs = CODE, r.ds = r.es = r.ss = DATA, r.sp = 0x100, r.si = 0x40;
                r.cx = pair % 3 ? 0 : 0x0103, r.dx = b;
                r.flags = std::uint16_t(rng() & 0x08D5);  // CF and the rest from before
                p.set_registers(r);
                std::string err = p.run_both(100);
                if (!err.empty()) {
                    ADD_FAILURE() << setter.name << "; j" << cc << " with " << a << ", " << b
                                  << ", tail " << pair % std::size(tails) << err;
                    ++failures;
                }
            }
        }
    }
}

TEST(Engines, AnIntAtTheReturnTrapEndsTheRunWithoutTheHook) {
    // mov ax, 1; int F1h (served by the hook); jmp 20h; ... 20h: int F1h, the return trap;
    // nop. Each engine ends at the trap with the INT counted and IP past it, and the hook
    // sees only the INT elsewhere; with one instruction less of budget it stops before it.
    // Another vector at the trap's address is an interrupt like any other.
    struct Recorder : Hooks {
        std::vector<std::uint16_t> at;
        bool interrupt(Cpu& cpu, std::uint8_t, InterruptCause) override {
            at.push_back(cpu.instruction_ip());
            return true;
        }
    };
    std::vector<std::uint8_t> code(0x23, 0x90);
    const std::uint8_t head[] = {0xB8, 0x01, 0x00, 0xCD, 0xF1, 0xEB, 0x19};
    std::memcpy(code.data(), head, sizeof head);
    code[0x20] = 0xCD, code[0x21] = 0xF1;
    for (Engine engine : {Engine::interpreter, Engine::predecoded}) {
        SCOPED_TRACE(engine == Engine::interpreter ? "interpreter" : "predecoded");
        for (std::uint64_t budget : {4u, 3u, 5u}) {
            Cpu cpu;
            cpu.set_engine(engine);
            Recorder hooks;
            cpu.set_hooks(&hooks);
            // Budget 5: the trap's address holds INT F2h, which the hook serves; the NOP
            // after it is the fifth instruction.
            cpu.set_return_trap(CODE_LINEAR + 0x20, 0xF1);
            code[0x21] = budget == 5 ? 0xF2 : 0xF1;
            for (std::size_t i = 0; i < code.size(); ++i)
                cpu.write8(CODE_LINEAR + std::uint32_t(i), code[i]);
            Registers r;
            r.cs = CODE, r.ds = r.es = r.ss = DATA, r.sp = 0x1000;
            cpu.set_registers(r);
            const StopReason reason = cpu.run(budget);
            EXPECT_EQ(cpu.registers().ax, 1);
            if (budget == 5) {
                EXPECT_EQ(hooks.at, (std::vector<std::uint16_t>{3, 0x20}));
                EXPECT_EQ(reason, StopReason::budget);
                EXPECT_EQ(cpu.executed(), 5u);
                EXPECT_EQ(cpu.ip(), 0x23);
                continue;
            }
            EXPECT_EQ(hooks.at, std::vector<std::uint16_t>{3});
            if (budget == 4) {
                EXPECT_EQ(reason, StopReason::stopped);
                EXPECT_EQ(cpu.executed(), 4u);
                EXPECT_EQ(cpu.ip(), 0x22);
            } else {
                EXPECT_EQ(reason, StopReason::budget);
                EXPECT_EQ(cpu.executed(), 3u);
                EXPECT_EQ(cpu.ip(), 0x20);
            }
        }
    }
}

}  // namespace
}  // namespace zv::i8086
