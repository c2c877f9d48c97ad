// Far transfers (CALL far, JMP far, RETF, RETF n) in the translated engine, which runs them in
// host code and goes on into the host code of the block in the other segment: programs that
// call and return between segments, rewrite the block a far transfer goes to, jump to code
// segments the engines keep no blocks for, push a far call's frame into their own code or
// across the end of the stack segment. Every budget must stop the translated engine where it
// stops the interpreter, with the same registers, memory, count and instruction IP.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cpu/i8086/cpu.h"
#include "tests/cpu/registers_text.h"

namespace zv::i8086 {
namespace {

constexpr std::uint16_t CODE = 0x1000, FAR = 0x2000, DATA = 0x3000;

struct Piece {
    std::uint32_t linear;
    std::vector<std::uint8_t> bytes;
};

// A program: its pieces of code and data, the registers it starts with (CS:IP CODE:0), and
// AX when it halts.
struct FarCase {
    const char* name;
    std::vector<Piece> pieces;
    std::uint16_t ss, sp;
    std::uint16_t ax;
};

void PrintTo(const FarCase& c, std::ostream* os) {
    *os << c.name;
}

void load(Cpu& cpu, const FarCase& c) {
    for (const Piece& p : c.pieces)
        for (std::size_t i = 0; i < p.bytes.size(); ++i)
            cpu.write8(p.linear + std::uint32_t(i), p.bytes[i]);
    Registers r;
    r.cs = CODE, r.ds = r.es = DATA, r.ss = c.ss, r.sp = c.sp;
    cpu.set_registers(r);
}

// The interpreter and the translated engine (every block translated at its first run) after
// the same run; the first difference, or an empty string.
std::string compare(Cpu& interpreter, Cpu& translated, std::uint64_t budget) {
    const StopReason a = interpreter.run(budget), b = translated.run(budget);
    std::string err;
    if (a != b) err += " stop " + std::to_string(int(a)) + " against " + std::to_string(int(b));
    if (interpreter.executed() != translated.executed())
        err += " executed " + std::to_string(interpreter.executed()) + " against " +
               std::to_string(translated.executed());
    if (!(interpreter.registers() == translated.registers()))
        err += "\n  interpreter " + test::describe_registers(interpreter.registers()) +
               "\n  translated  " + test::describe_registers(translated.registers());
    if (interpreter.instruction_ip() != translated.instruction_ip())
        err += " instruction IP " + std::to_string(interpreter.instruction_ip()) + " against " +
               std::to_string(translated.instruction_ip());
    const std::uint8_t* m = interpreter.memory();
    const std::uint8_t* n = translated.memory();
    if (std::memcmp(m, n, Cpu::memory_size) != 0)
        for (std::uint32_t i = 0; i < Cpu::memory_size; ++i)
            if (m[i] != n[i]) {
                err += " memory differs first at " + std::to_string(i);
                break;
            }
    return err;
}

class FarTransfers : public ::testing::TestWithParam<FarCase> {};

TEST_P(FarTransfers, HaltWithTheAnswer) {
    const FarCase& c = GetParam();
    for (Engine engine : {Engine::interpreter, Engine::predecoded, Engine::translated}) {
        Cpu cpu;
        cpu.set_engine(engine);
        cpu.set_translation(0);
        load(cpu, c);
        EXPECT_EQ(cpu.run(10000), StopReason::halt) << int(engine);
        EXPECT_EQ(cpu.registers().ax, c.ax) << int(engine);
        if (engine == Engine::translated) EXPECT_GT(cpu.translations(), 0u);
    }
}

// Every budget up to past the halt, each run twice (the second goes on where the first
// stopped): budgets that end at a far transfer, just before it and just after it included.
TEST_P(FarTransfers, EveryBudgetStopsBothAlike) {
    const FarCase& c = GetParam();
    for (std::uint64_t budget = 0; budget < 64; ++budget) {
        Cpu interpreter, translated;
        interpreter.set_engine(Engine::interpreter);
        translated.set_engine(Engine::translated);
        translated.set_translation(0);
        load(interpreter, c);
        load(translated, c);
        for (int run = 0; run < 2; ++run) {
            const std::string err = compare(interpreter, translated, budget);
            EXPECT_TRUE(err.empty()) << "budget " << budget << " run " << run << err;
        }
    }
}

constexpr std::uint32_t at(std::uint16_t seg, std::uint16_t off) {
    return (std::uint32_t(seg) * 16 + off) & 0xFFFFF;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FarTransfers,
    ::testing::Values(
        // mov cx, 4; a: call far 2000:0010; loop a; hlt. At 2000:0010: add ax, 5; retf.
        // After the first pass the call goes on into the callee's host code and the RETF
        // into the caller's.
        FarCase{"CallAndReturnBetweenSegments",
                {{at(CODE, 0), {0xB9, 0x04, 0x00, 0x9A, 0x10, 0x00, 0x00, 0x20, 0xE2, 0xF9, 0xF4}},
                 {at(FAR, 0x10), {0x05, 0x05, 0x00, 0xCB}}},
                DATA,
                0x100,
                20},
        // The shape of a plotter module's call: mov cx, 3; a: push cx; push cx;
        // call far [cs:40h] (2000:0000: add ax, cx; retf 4); loop a; jmp far [cs:44h]
        // (2000:0010: hlt).
        FarCase{"IndirectCallsWithRetfNAndAFarJumpOut",
                {{at(CODE, 0),
                  {0xB9, 0x03, 0x00, 0x51, 0x51, 0x2E, 0xFF, 0x1E, 0x40, 0x00, 0xE2, 0xF7, 0x2E,
                   0xFF, 0x2E, 0x44, 0x00}},
                 {at(CODE, 0x40), {0x00, 0x00, 0x00, 0x20, 0x10, 0x00, 0x00, 0x20}},
                 {at(FAR, 0), {0x01, 0xC8, 0xCA, 0x04, 0x00}},
                 {at(FAR, 0x10), {0xF4}}},
                DATA,
                0x100,
                6},
        // The callee is rewritten between calls, in a new code epoch: mov cx, 3;
        // a: call far 2000:0000 (add ax, 1; retf); mov bx, 2000h; mov es, bx;
        // mov byte [es:1], 5; loop a; hlt. Sums 1 + 5 + 5.
        FarCase{"TargetRewrittenBetweenCalls",
                {{at(CODE, 0), {0xB9, 0x03, 0x00, 0x9A, 0x00, 0x00, 0x00, 0x20, 0xBB, 0x00, 0x20,
                                0x8E, 0xC3, 0x26, 0xC6, 0x06, 0x01, 0x00, 0x05, 0xE2, 0xEE, 0xF4}},
                 {at(FAR, 0), {0x05, 0x01, 0x00, 0xCB}}},
                DATA,
                0x100,
                11},
        // Far jumps to code segments above the ones the engines keep blocks for, and back:
        // jmp far F100:0000 (mov ax, 7; jmp far FFFF:0020, linear 10h past the wrap:
        // add ax, 1; jmp far 1000:0010); 1000:0010: hlt.
        FarCase{"JumpsToHighCodeSegments",
                {{at(CODE, 0), {0xEA, 0x00, 0x00, 0x00, 0xF1}},
                 {at(0xF100, 0), {0xB8, 0x07, 0x00, 0xEA, 0x20, 0x00, 0xFF, 0xFF}},
                 {at(0xFFFF, 0x20), {0x05, 0x01, 0x00, 0xEA, 0x10, 0x00, 0x00, 0x10}},
                 {at(CODE, 0x10), {0xF4}}},
                DATA,
                0x100,
                8},
        // A far call from a high code segment returns into a kept one and the RETF of the
        // caller goes back up: call far F800:0000 (call far 2000:0000: add ax, 3; retf;
        // then retf), hlt.
        FarCase{"CallsThroughAHighCodeSegment",
                {{at(CODE, 0), {0x9A, 0x00, 0x00, 0x00, 0xF8, 0xF4}},
                 {at(0xF800, 0), {0x9A, 0x00, 0x00, 0x00, 0x20, 0xCB}},
                 {at(FAR, 0), {0x05, 0x03, 0x00, 0xCB}}},
                DATA,
                0x100,
                3},
        // The stack in the code: the call far at 9 pushes its own CS over its segment field
        // and the return IP over its offset field, so it becomes call far 1000:000E. inc cx;
        // cmp cx, 3; je 10h; mov sp, 0Eh; call far 2000:0000 (add ax, 1; retf); 0E: jmp 0;
        // 10h: hlt. The second pass runs the call as rewritten, which adds nothing.
        FarCase{"CallPushesIntoItsOwnBlock",
                {{at(CODE, 0),
                  {0x41, 0x83, 0xF9, 0x03, 0x74, 0x0A, 0xBC, 0x0E, 0x00, 0x9A, 0x00, 0x00, 0x00,
                   0x20, 0xEB, 0xF0, 0xF4}},
                 {at(FAR, 0), {0x05, 0x01, 0x00, 0xCB}}},
                CODE,
                0x100,
                1},
        // The frame across the end of the stack segment: SP 1 puts the CS at FFFFh and 0,
        // the return IP at FFFDh; SP 3 the return IP at FFFFh and 0. mov sp, 1;
        // call far 2000:0000 (add ax, 1; retf); mov sp, 3; call far 2000:0000; hlt.
        FarCase{"FrameAcrossTheStackSegmentEnd",
                {{at(CODE, 0),
                  {0xBC, 0x01, 0x00, 0x9A, 0x00, 0x00, 0x00, 0x20, 0xBC, 0x03, 0x00, 0x9A, 0x00,
                   0x00, 0x00, 0x20, 0xF4}},
                 {at(FAR, 0), {0x05, 0x01, 0x00, 0xCB}}},
                DATA,
                0x100,
                2},
        // A RETF and a RETF 2 whose frames wrap: mov sp, 3; mov ax, 1000h; push ax (at 1);
        // mov ax, 0Fh; push ax (at FFFFh); retf (to 000Fh); ... 0F: mov sp, 1; push cs (at
        // FFFFh); mov ax, 1Fh; push ax (at FFFDh); mov ax, 9; retf 2 (to 001Fh); 1F: hlt.
        FarCase{
            "RetfAcrossTheStackSegmentEnd",
            {{at(CODE, 0),
              {0xBC, 0x03, 0x00, 0xB8, 0x00, 0x10, 0x50, 0xB8, 0x0F, 0x00, 0x50, 0xCB}},
             {at(CODE, 0x0F),
              {0xBC, 0x01, 0x00, 0x0E, 0xB8, 0x1F, 0x00, 0x50, 0xB8, 0x09, 0x00, 0xCA, 0x02, 0x00}},
             {at(CODE, 0x1F), {0xF4}}},
            DATA,
            0x100,
            9},
        // The stack at the top of memory: SS F001h, SP FFF1h puts the pushed CS at FFFFFh
        // and 00000h; SS F000h, SP 1 at FFFFFh and F0000h. call far 2000:0000 (add ax, 4;
        // retf); hlt.
        FarCase{"FrameAcrossTheTopOfMemory",
                {{at(CODE, 0), {0x9A, 0x00, 0x00, 0x00, 0x20, 0xF4}},
                 {at(FAR, 0), {0x05, 0x04, 0x00, 0xCB}}},
                0xF001,
                0xFFF1,
                4},
        FarCase{"FrameAtTheTopOfTheTopSegment",
                {{at(CODE, 0), {0x9A, 0x00, 0x00, 0x00, 0x20, 0xF4}},
                 {at(FAR, 0), {0x05, 0x04, 0x00, 0xCB}}},
                0xF000,
                0x0001,
                4}),
    [](const ::testing::TestParamInfo<FarCase>& info) { return std::string(info.param.name); });

// The host rewrites the far callee between runs: the next run's far call, which went on into
// the callee's host code before, runs the bytes now in memory.
TEST(FarTransfers, TargetTheHostRewritesBetweenRuns) {
    for (Engine engine : {Engine::interpreter, Engine::predecoded, Engine::translated}) {
        Cpu cpu;
        cpu.set_engine(engine);
        cpu.set_translation(0);
        // mov cx, 2; a: call far 2000:0000 (add ax, 1; retf); loop a; hlt
        const FarCase c{
            "",
            {{at(CODE, 0), {0xB9, 0x02, 0x00, 0x9A, 0x00, 0x00, 0x00, 0x20, 0xE2, 0xF9, 0xF4}},
             {at(FAR, 0), {0x05, 0x01, 0x00, 0xCB}}},
            DATA,
            0x100,
            0};
        load(cpu, c);
        ASSERT_EQ(cpu.run(1000), StopReason::halt);
        EXPECT_EQ(cpu.registers().ax, 2);
        cpu.memory()[at(FAR, 1)] = 0x10;  // add ax, 10h
        load(cpu, FarCase{"", {}, DATA, 0x100, 0});
        ASSERT_EQ(cpu.run(1000), StopReason::halt);
        EXPECT_EQ(cpu.registers().ax, 0x20) << int(engine);
    }
}

}  // namespace
}  // namespace zv::i8086
