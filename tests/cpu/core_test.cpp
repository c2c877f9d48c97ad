// The interpreter core on its own: the 80186 additions with known results, the differences
// between the two models, the hooks, the budget and the address space wrap.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/cpu/i8086/cpu.h"

namespace zv::i8086 {
namespace {

constexpr std::uint16_t CODE = 0x1000, STACK = 0x2000;

// A CPU with `code` at 1000:0000, SS = DS = ES = 2000h and SP = 1000h.
struct Machine {
    Cpu cpu;
    explicit Machine(const std::vector<std::uint8_t>& code, Model model = Model::i80186)
        : cpu(model) {
        for (size_t i = 0; i < code.size(); ++i) cpu.write8(CODE * 16u + std::uint32_t(i), code[i]);
        Registers r;
        r.cs = CODE, r.ss = r.ds = r.es = STACK, r.sp = 0x1000;
        cpu.set_registers(r);
    }
    StopReason run(std::uint64_t budget = 1000) { return cpu.run(budget); }
    Registers regs() const { return cpu.registers(); }
    std::uint16_t stack_word(std::uint16_t off) const { return cpu.read16(STACK * 16u + off); }
};

TEST(Core, PushaStoresRegistersInOrderAndPopaSkipsSp) {
    // mov ax,1; mov cx,2; mov dx,3; mov bx,4; mov bp,6; mov si,7; mov di,8; pusha;
    // xor ax,ax; xor bx,bx; xor di,di; mov sp,0FF0h; popa; hlt
    Machine m({0xB8, 1,    0,    0xB9, 2,    0,    0xBA, 3,    0,    0xBB, 4,
               0,    0xBD, 6,    0,    0xBE, 7,    0,    0xBF, 8,    0,    0x60,
               0x31, 0xC0, 0x31, 0xDB, 0x31, 0xFF, 0xBC, 0xF0, 0x0F, 0x61, 0xF4});
    ASSERT_EQ(m.run(8), StopReason::budget);                     // up to PUSHA
    const std::uint16_t want[] = {8, 7, 6, 0x1000, 4, 3, 2, 1};  // DI first, at the lowest address
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(m.stack_word(std::uint16_t(0x0FF0 + 2 * i)), want[i]) << i;
    EXPECT_EQ(m.regs().sp, 0x0FF0);
    m.cpu.write16(STACK * 16u + 0x0FF6, 0xBEEF);  // the stored SP, which POPA must not load
    EXPECT_EQ(m.run(), StopReason::halt);
    Registers r = m.regs();
    EXPECT_EQ(r.ax, 1);
    EXPECT_EQ(r.bx, 4);
    EXPECT_EQ(r.di, 8);
    EXPECT_EQ(r.sp, 0x1000);  // SP from the POPA frame's end, its stored copy ignored
}

TEST(Core, EnterBuildsNestedFrameAndLeaveUndoesIt) {
    // mov bp,0F00h; mov word [ss:0EFEh],1111h; enter 10h,3; hlt ... leave; hlt
    Machine m({0xBD, 0x00, 0x0F, 0x36, 0xC7, 0x06, 0xFE, 0x0E, 0x11, 0x11, 0x36, 0xC7,
               0x06, 0xFC, 0x0E, 0x22, 0x22, 0xC8, 0x10, 0x00, 0x03, 0xF4, 0xC9, 0xF4});
    ASSERT_EQ(m.run(), StopReason::halt);
    Registers r = m.regs();
    // push bp (0FFEh), copy two outer frame pointers (0FFCh, 0FFAh), push the frame (0FF8h).
    EXPECT_EQ(m.stack_word(0x0FFE), 0x0F00);
    EXPECT_EQ(m.stack_word(0x0FFC), 0x1111);
    EXPECT_EQ(m.stack_word(0x0FFA), 0x2222);
    EXPECT_EQ(m.stack_word(0x0FF8), 0x0FFE);
    EXPECT_EQ(r.bp, 0x0FFE);
    EXPECT_EQ(r.sp, 0x0FF8 - 0x10);
    ASSERT_EQ(m.run(), StopReason::halt);
    EXPECT_EQ(m.regs().sp, 0x1000);
    EXPECT_EQ(m.regs().bp, 0x0F00);
}

struct Served : Hooks {
    std::vector<std::pair<std::uint8_t, InterruptCause>> taken;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> written;
    bool serve = false;
    std::uint16_t port_in(Cpu&, std::uint16_t port, bool word) override {
        return word ? std::uint16_t(port ^ 0x5A5A) : 0x42;
    }
    void port_out(Cpu&, std::uint16_t port, bool, std::uint16_t value) override {
        written.push_back({port, value});
    }
    bool interrupt(Cpu&, std::uint8_t vector, InterruptCause cause) override {
        taken.push_back({vector, cause});
        return serve;
    }
};

TEST(Core, BoundOutOfRangeFaultsAtTheInstruction) {
    // mov word [0],-2; mov word [2],5; mov ax,6; bound ax,[0]
    Machine m({0xC7, 0x06, 0, 0, 0xFE, 0xFF, 0xC7, 0x06, 2, 0, 5, 0, 0xB8, 6, 0, 0x62, 0x06, 0, 0});
    m.cpu.write16(5 * 4, 0x0100);  // vector 5 -> 0:0100
    m.cpu.write8(0x100, 0xF4);
    Served hooks;
    m.cpu.set_hooks(&hooks);
    ASSERT_EQ(m.run(), StopReason::halt);
    ASSERT_EQ(hooks.taken.size(), 1u);
    EXPECT_EQ(hooks.taken[0].first, 5);
    EXPECT_EQ(hooks.taken[0].second, InterruptCause::bound);
    EXPECT_EQ(m.stack_word(0x0FFA), 0x000F);  // return address: the BOUND itself
    // In range (-2 <= -2 <= 5) passes.
    Machine ok({0xC7, 0x06, 0,    0,    0xFE, 0xFF, 0xC7, 0x06, 2, 0,
                5,    0,    0xB8, 0xFE, 0xFF, 0x62, 0x06, 0,    0, 0xF4});
    EXPECT_EQ(ok.run(), StopReason::halt);
    EXPECT_EQ(ok.regs().ip, 0x14);
}

struct ImulImmediateCase {
    std::vector<std::uint8_t> code;
    std::uint16_t bx;
    bool carry;
};

const ImulImmediateCase IMUL_IMMEDIATE_CASES[] = {
    {{0xB8, 0x10, 0x00, 0x69, 0xD8, 0x00, 0x01}, 0x1000, false},  // imul bx,ax,100h
    {{0xB8, 0x00, 0x01, 0x69, 0xD8, 0x00, 0x01}, 0x0000, true},   // 100h*100h overflows
    {{0xB8, 0x03, 0x00, 0x6B, 0xD8, 0xFE}, 0xFFFA, false},        // imul bx,ax,-2
    {{0xB8, 0x00, 0x40, 0x6B, 0xD8, 0x02}, 0x8000, true},         // 4000h*2 is not signed 16-bit
};

class ImulImmediate : public ::testing::Test,
                      public ::testing::WithParamInterface<ImulImmediateCase> {};

TEST_P(ImulImmediate, GivesTheProductAndItsCarry) {
    const ImulImmediateCase& c = GetParam();
    std::vector<std::uint8_t> code = c.code;
    code.push_back(0xF4);
    Machine m(code);
    ASSERT_EQ(m.run(), StopReason::halt);
    EXPECT_EQ(m.regs().bx, c.bx);
    EXPECT_EQ((m.regs().flags & (CF | OF)) != 0, c.carry);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImulImmediate, ::testing::ValuesIn(IMUL_IMMEDIATE_CASES),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(Core, PushImmediate) {
    Machine p({0x68, 0x34, 0x12, 0x6A, 0x80, 0xF4});
    ASSERT_EQ(p.run(), StopReason::halt);
    EXPECT_EQ(p.stack_word(0x0FFE), 0x1234);
    EXPECT_EQ(p.stack_word(0x0FFC), 0xFF80);  // sign-extended
}

TEST(Core, ShiftCountsAreMaskedOnlyByThe80186) {
    // mov ax,1; mov cl,21h; shl ax,cl; hlt
    const std::vector<std::uint8_t> code = {0xB8, 1, 0, 0xB1, 0x21, 0xD3, 0xE0, 0xF4};
    Machine a(code, Model::i80186), b(code, Model::i8086);
    a.run(), b.run();
    EXPECT_EQ(a.regs().ax, 2);  // 21h & 1Fh = 1
    EXPECT_EQ(b.regs().ax, 0);  // all 33 shifts done
    // C1 /4 ib: shl ax,4 exists only on the 80186; the 8086 takes C1h as RET.
    Machine c({0xB8, 1, 0, 0xC1, 0xE0, 0x04, 0xF4});
    EXPECT_EQ(c.run(), StopReason::halt);
    EXPECT_EQ(c.regs().ax, 0x10);
}

struct UndefinedOpcodesCase {
    std::vector<std::uint8_t> code;
    Model model;
    bool undefined;
};

const UndefinedOpcodesCase UNDEFINED_OPCODES_CASES[] = {
    {{0x0F, 0x0B}, Model::i80186, true},  // no POP CS or 0Fh prefix
    {{0x2E, 0x0F}, Model::i80186, true},  // with a prefix: IP at the prefix
    {{0x63, 0xC0}, Model::i80186, true}, {{0xD6}, Model::i80186, true},  // SALC is the 8086's only
    {{0xD6}, Model::i8086, false},       {{0xFE, 0xF8}, Model::i80186, true},  // FE /7
    {{0x8F, 0xC8}, Model::i80186, true},  // POP with reg field 1
    {{0x8E, 0xC8}, Model::i80186, true},  // MOV CS,AX
    {{0x8D, 0xC0}, Model::i80186, true},  // LEA from a register
    {{0xD8, 0xC0}, Model::i80186, true},  // coprocessor escape without one
    {{0xD8, 0xC0}, Model::i8086, false}, {{0x60}, Model::i8086, false},  // the 8086's JO alias
};

class UndefinedOpcodes : public ::testing::Test,
                         public ::testing::WithParamInterface<UndefinedOpcodesCase> {};

TEST_P(UndefinedOpcodes, StopAtTheInstruction) {
    const UndefinedOpcodesCase& c = GetParam();
    std::vector<std::uint8_t> code = c.code;
    code.insert(code.end(), 8, 0xF4);
    Machine m(code, c.model);
    StopReason r = m.run();
    EXPECT_EQ(r == StopReason::undefined_opcode, c.undefined) << int(c.code[0]);
    if (c.undefined) {
        EXPECT_EQ(m.regs().ip, 0);
        EXPECT_EQ(m.cpu.executed(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UndefinedOpcodes, ::testing::ValuesIn(UNDEFINED_OPCODES_CASES),
                         [](const auto& info) {
                             return "Case" + std::to_string(info.index) +
                                    (info.param.model == Model::i8086 ? "On8086" : "On80186");
                         });

TEST(Core, PortsAndInterruptsGoToTheHooks) {
    // in al,60h; mov dx,1234h; in ax,dx; out dx,al; out 43h,ax; int 21h; hlt
    Machine m({0xE4, 0x60, 0xBA, 0x34, 0x12, 0xED, 0xEE, 0xE7, 0x43, 0xCD, 0x21, 0xF4});
    Served hooks;
    hooks.serve = true;
    m.cpu.set_hooks(&hooks);
    ASSERT_EQ(m.run(), StopReason::halt);
    EXPECT_EQ(m.regs().ax, 0x1234 ^ 0x5A5A);
    ASSERT_EQ(hooks.written.size(), 2u);
    EXPECT_EQ(hooks.written[0],
              (std::pair<std::uint16_t, std::uint16_t>{0x1234, (0x1234 ^ 0x5A5A) & 0xFF}));
    EXPECT_EQ(hooks.written[1], (std::pair<std::uint16_t, std::uint16_t>{0x43, 0x1234 ^ 0x5A5A}));
    ASSERT_EQ(hooks.taken.size(), 1u);
    EXPECT_EQ(hooks.taken[0].first, 0x21);
    EXPECT_EQ(m.regs().sp, 0x1000);  // served by the host: nothing pushed
}

TEST(Core, InsAndOutsMoveStringsThroughPorts) {
    // mov si,100h; mov di,200h; mov dx,3F8h; mov cx,3; rep outsb; mov cx,2; rep insw; hlt
    Machine m({0xBE, 0x00, 0x01, 0xBF, 0x00, 0x02, 0xBA, 0xF8, 0x03, 0xB9,
               3,    0,    0xF3, 0x6E, 0xB9, 2,    0,    0xF3, 0x6D, 0xF4});
    for (int i = 0; i < 3; ++i)
        m.cpu.write8(STACK * 16u + 0x100 + std::uint32_t(i), std::uint8_t('a' + i));
    Served hooks;
    m.cpu.set_hooks(&hooks);
    ASSERT_EQ(m.run(), StopReason::halt);
    ASSERT_EQ(hooks.written.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(hooks.written[size_t(i)],
                  (std::pair<std::uint16_t, std::uint16_t>{0x3F8, std::uint16_t('a' + i)}));
    EXPECT_EQ(m.stack_word(0x200), 0x3F8 ^ 0x5A5A);
    EXPECT_EQ(m.stack_word(0x202), 0x3F8 ^ 0x5A5A);
    EXPECT_EQ(m.regs().si, 0x103);
    EXPECT_EQ(m.regs().di, 0x204);
    EXPECT_EQ(m.regs().cx, 0);
}

TEST(Core, UnservedInterruptGoesThroughTheVectorTable) {
    // div by zero through vector 0 to 3000:0010, which halts.
    Machine m({0x31, 0xC9, 0xF7, 0xF1, 0xF4});
    m.cpu.write16(0, 0x0010);
    m.cpu.write16(2, 0x3000);
    m.cpu.write8(0x30010, 0xF4);
    Served hooks;
    m.cpu.set_hooks(&hooks);
    ASSERT_EQ(m.run(), StopReason::halt);
    ASSERT_EQ(hooks.taken.size(), 1u);
    EXPECT_EQ(hooks.taken[0].second, InterruptCause::divide_error);
    EXPECT_EQ(m.regs().cs, 0x3000);
    EXPECT_EQ(m.stack_word(0x0FFE) & 0x0FD5, ZF | PF);  // flags of the XOR
    EXPECT_EQ(m.stack_word(0x0FFC), CODE);
    EXPECT_EQ(m.stack_word(0x0FFA), 4);  // past the DIV
}

TEST(Core, TrapFlagTakesInterruptOneAfterEachInstruction) {
    // pushf; pop ax; or ah,1; push ax; popf; nop; nop;
    // pushf; pop ax; and ah,0FEh; push ax; popf; nop; hlt
    Machine m({0x9C, 0x58, 0x80, 0xCC, 0x01, 0x50, 0x9D, 0x90, 0x90, 0x9C, 0x58, 0x80, 0xE4, 0xFE,
               0x50, 0x9D, 0x90, 0xF4});
    Served hooks;
    hooks.serve = true;
    m.cpu.set_hooks(&hooks);
    ASSERT_EQ(m.run(), StopReason::halt);
    // Every instruction that begins with TF set traps: the NOPs after the first POPF and the
    // five up to and including the POPF that clears TF; the last NOP and HLT do not.
    ASSERT_EQ(hooks.taken.size(), 7u);
    for (auto& t : hooks.taken) {
        EXPECT_EQ(t.first, 1);
        EXPECT_EQ(t.second, InterruptCause::single_step);
    }
}

// Single-stepping as hooks and the budget meet it: TF set by a hook mid-run, the budget ending
// a stepped run, and a stop from the step interrupt.
struct Stepper : Hooks {
    int traps = 0;
    int stop_at_trap = 0;  // 0: never
    void port_out(Cpu& cpu, std::uint16_t, bool, std::uint16_t) override {
        cpu.set_flags(std::uint16_t(cpu.flags() | TF));
    }
    bool interrupt(Cpu& cpu, std::uint8_t vector, InterruptCause cause) override {
        EXPECT_EQ(vector, 1);
        EXPECT_EQ(cause, InterruptCause::single_step);
        if (++traps == stop_at_trap) cpu.stop();
        return true;
    }
};

TEST(Core, TrapFlagSetByAHookTrapsAfterEachFollowingInstruction) {
    // out 10h,al; nop; nop; hlt: the NOPs trap, the run ends at HLT.
    Machine m({0xE6, 0x10, 0x90, 0x90, 0xF4});
    Stepper hooks;
    m.cpu.set_hooks(&hooks);
    ASSERT_EQ(m.run(), StopReason::halt);
    EXPECT_EQ(hooks.traps, 2);
    EXPECT_EQ(m.cpu.executed(), 4u);
    EXPECT_EQ(m.regs().ip, 5);
}

TEST(Core, BudgetAndStopEndASteppedRunWhereTheyShould) {
    const std::vector<std::uint8_t> nops(16, 0x90);
    Machine m(nops);
    Stepper hooks;
    m.cpu.set_hooks(&hooks);
    m.cpu.set_flags(std::uint16_t(m.cpu.flags() | TF));
    ASSERT_EQ(m.run(3), StopReason::budget);
    EXPECT_EQ(m.cpu.executed(), 3u);
    EXPECT_EQ(hooks.traps, 3);
    EXPECT_EQ(m.regs().ip, 3);
    ASSERT_EQ(m.run(2), StopReason::budget);
    EXPECT_EQ(m.cpu.executed(), 2u);
    EXPECT_EQ(m.regs().ip, 5);
    // A stop from the second trap of this run ends it after the second instruction.
    hooks.stop_at_trap = hooks.traps + 2;
    ASSERT_EQ(m.run(100), StopReason::stopped);
    EXPECT_EQ(m.cpu.executed(), 2u);
    EXPECT_EQ(m.regs().ip, 7);
    EXPECT_NE(m.cpu.flags() & TF, 0);
}

TEST(Core, BudgetCountsInstructionsAndRepetitions) {
    // mov cx,100; rep stosb; jmp $
    Machine m({0xB9, 100, 0, 0xF3, 0xAA, 0xEB, 0xFE});
    EXPECT_EQ(m.run(2), StopReason::budget);
    EXPECT_EQ(m.cpu.executed(), 101u);  // MOV, then 100 stores
    EXPECT_EQ(m.regs().cx, 0);
    EXPECT_EQ(m.run(50), StopReason::budget);
    EXPECT_EQ(m.cpu.executed(), 50u);
    EXPECT_EQ(m.regs().ip, 5);
}

TEST(Core, AddressSpaceWrapsAtOneMegabyte) {
    // mov ax,0FFFFh; mov ds,ax; mov word [0Fh],1234h  -> bytes at FFFFFh and 00000h
    Machine m({0xB8, 0xFF, 0xFF, 0x8E, 0xD8, 0xC7, 0x06, 0x0F, 0x00, 0x34, 0x12, 0xF4});
    ASSERT_EQ(m.run(), StopReason::halt);
    EXPECT_EQ(m.cpu.read8(0xFFFFF), 0x34);
    EXPECT_EQ(m.cpu.read8(0), 0x12);
    // A word at offset FFFFh wraps within the segment: mov ax,[0FFFFh] with DS = 2000h.
    Machine w({0xA1, 0xFF, 0xFF, 0xF4});
    w.cpu.write8(0x2FFFF, 0xCD);
    w.cpu.write8(0x20000, 0xAB);
    w.cpu.write8(0x30000, 0xEE);
    ASSERT_EQ(w.run(), StopReason::halt);
    EXPECT_EQ(w.regs().ax, 0xABCD);
}

TEST(Core, StopFromAHookEndsTheRunAfterTheInstruction) {
    struct Stopper : Hooks {
        bool interrupt(Cpu& cpu, std::uint8_t, InterruptCause) override {
            cpu.stop();
            return true;
        }
    } hooks;
    Machine m({0x90, 0xCD, 0xF1, 0x90, 0xF4});
    m.cpu.set_hooks(&hooks);
    EXPECT_EQ(m.run(), StopReason::stopped);
    EXPECT_EQ(m.regs().ip, 3);
    EXPECT_EQ(m.cpu.executed(), 2u);
}

}  // namespace
}  // namespace zv::i8086
