// The module CPU contract, run on every CPU that is built in: the far-call convention, the
// output trap, the shared memory and its wrap, image placement, and every kind of fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cpu/cpu_kinds.h"
#include "tests/modules/each_cpu.h"
#include "tests/modules/nasm_fixture.h"

namespace zv::cpu {
namespace {

// Collects what the module sends through put_counted, one entry per call.
struct Recorder : OutputHandler {
    std::vector<std::string> strings;
    std::vector<FarPtr> pointers;
    void put_counted(ModuleCpu& cpu, FarPtr s) override {
        pointers.push_back(s);
        std::string text;
        for (int i = 1; i <= cpu.read8(s); ++i)
            text +=
                static_cast<char>(cpu.read8({s.segment, static_cast<std::uint16_t>(s.offset + i)}));
        strings.push_back(text);
    }
};

class ModuleCpuTest : public EachCpuTest {
  protected:
    void SetUp() override {
        EachCpuTest::SetUp();
        if (IsSkipped()) return;
        cpu->set_output_handler(&out);
    }
    FarPtr load(const std::string& source) {
        auto image = test::assemble(source);
        EXPECT_FALSE(image.empty()) << source;
        return cpu->load_image(image.data(), image.size());
    }
    RunResult call(FarPtr entry, std::vector<std::uint16_t> words = {}) {
        return cpu->call_far(entry, words.data(), words.size());
    }
    Recorder out;
};

TEST_P(ModuleCpuTest, ArgumentsArePushedInOrderAndTheCalleeRemovesThem) {
    // Copies its three argument words, as found above the return address, and its segment
    // registers into the store at offset 2 of its image.
    FarPtr m = load(
        "jmp short start\n"
        "store: times 6 dw 0\n"
        "start: mov bp, sp\n"
        "mov ax, [bp+4]\n mov [cs:store], ax\n"
        "mov ax, [bp+6]\n mov [cs:store+2], ax\n"
        "mov ax, [bp+8]\n mov [cs:store+4], ax\n"
        "mov [cs:store+6], ds\n mov [cs:store+8], ss\n mov [cs:store+10], es\n"
        "retf 6\n");
    RunResult r = call(m, {0x1111, 0x2222, 0x3333});
    ASSERT_EQ(r.fault, Fault::NONE) << fault_text(r.fault);
    auto word = [&](int i) {
        return cpu->read16({m.segment, static_cast<std::uint16_t>(2 + 2 * i)});
    };
    EXPECT_EQ(word(0), 0x3333);  // pushed last, nearest the return address
    EXPECT_EQ(word(1), 0x2222);
    EXPECT_EQ(word(2), 0x1111);
    EXPECT_EQ(word(3), DATA_SEGMENT);  // DS
    EXPECT_EQ(word(4), DATA_SEGMENT);  // SS
    EXPECT_EQ(word(5), DATA_SEGMENT);  // ES
}

TEST_P(ModuleCpuTest, AFrameOfMoreWordsThanTheSegmentHoldsWrapsItsOffset) {
    // 32770 words: the last ones wrap below offset 0 to the segment's top, where the later
    // words lie over the first (and over the stubs, so the callee halts instead of
    // returning). It sees the last three above its return address.
    FarPtr m = load(
        "jmp short start\n"
        "store: times 3 dw 0\n"
        "start: mov bp, sp\n"
        "mov ax, [bp+4]\n mov [cs:store], ax\n"
        "mov ax, [bp+6]\n mov [cs:store+2], ax\n"
        "mov ax, [bp+8]\n mov [cs:store+4], ax\n"
        "hlt\n");
    std::vector<std::uint16_t> words(32770);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<std::uint16_t>(i ^ 0x5A5A);
    EXPECT_EQ(call(m, words).fault, Fault::HALT);
    auto word = [&](int i) {
        return cpu->read16({m.segment, static_cast<std::uint16_t>(2 + 2 * i)});
    };
    EXPECT_EQ(word(0), words[32769]);
    EXPECT_EQ(word(1), words[32768]);
    EXPECT_EQ(word(2), words[32767]);
}

TEST_P(ModuleCpuTest, ReturningWithoutRemovingTheArgumentsIsAFault) {
    FarPtr m = load("retf\n");
    EXPECT_EQ(call(m, {1, 2}).fault, Fault::STACK_UNBALANCED);
    EXPECT_EQ(call(m, {}).fault, Fault::NONE);
}

TEST_P(ModuleCpuTest, OutputTrapServesPutCountedAndContinuesAfterIt) {
    // put_counted (far pointer): push segment, push offset, call far; then return normally.
    FarPtr m = load(
        "push bp\n mov bp, sp\n"
        "push word [bp+8]\n push word [bp+6]\n"
        "call far [bp+10]\n"  // the output routine: offset at [bp+10], segment at [bp+12]
        "mov ax, 0x1234\n"
        "pop bp\n retf 8\n");
    const std::uint8_t text[] = {'I', 'N', ';'};
    FarPtr s = cpu->place_counted(text, 3);
    FarPtr outr = ModuleCpu::output_routine();
    RunResult r = call(m, {outr.segment, outr.offset, s.segment, s.offset});
    ASSERT_EQ(r.fault, Fault::NONE) << fault_text(r.fault);
    ASSERT_EQ(out.strings.size(), 1u);
    EXPECT_EQ(out.strings[0], "IN;");
    EXPECT_EQ(out.pointers[0], s);
    EXPECT_EQ(cpu->registers().ax, 0x1234);  // ran on after the trap
}

TEST_P(ModuleCpuTest, OutputTrapReadsAFrameThatWrapsTheStackSegment) {
    // The module calls put_counted on a stack of its own at 3000:0004, so that the far return
    // address lies at FFFCh and FFFEh and the string's far pointer at 0000h and 0002h.
    FarPtr m = load(
        "jmp short start\n after: dw 0\n"  // SP after the call, at offset 2
        "start: push bp\n mov bp, sp\n"
        "mov ax, [bp+6]\n mov [cs:str], ax\n mov ax, [bp+8]\n mov [cs:str+2], ax\n"
        "mov ax, [bp+10]\n mov [cs:outr], ax\n mov ax, [bp+12]\n mov [cs:outr+2], ax\n"
        "mov [cs:saved], sp\n"
        "mov ax, 0x3000\n mov ss, ax\n mov sp, 4\n"
        "push word [cs:str+2]\n push word [cs:str]\n call far [cs:outr]\n"
        "mov [cs:after], sp\n"
        "mov ax, 0x1000\n mov ss, ax\n mov sp, [cs:saved]\n"
        "pop bp\n retf 8\n"
        "outr: dw 0, 0\n str: dw 0, 0\n saved: dw 0\n");
    const std::uint8_t text[] = {'I', 'N', ';'};
    FarPtr s = cpu->place_counted(text, 3);
    FarPtr outr = ModuleCpu::output_routine();
    RunResult r = call(m, {outr.segment, outr.offset, s.segment, s.offset});
    ASSERT_EQ(r.fault, Fault::NONE) << fault_text(r.fault);
    EXPECT_EQ(out.strings, std::vector<std::string>{"IN;"});
    EXPECT_EQ(out.pointers, std::vector<FarPtr>{s});
    // RETF 4 took the pointer off again: SP back at 4.
    EXPECT_EQ(cpu->read16({m.segment, 2}), 4);
}

TEST_P(ModuleCpuTest, FaultsEndTheCall) {
    struct Case {
        const char* code;
        Fault fault;
    } cases[] = {
        {"mov al, 1\n out 0x80, al\n retf\n", Fault::PORT_ACCESS},
        {"mov dx, 0x3f8\n in al, dx\n retf\n", Fault::PORT_ACCESS},
        {"int 0x21\n retf\n", Fault::INTERRUPT},
        {"int 0x10\n retf\n", Fault::INTERRUPT},
        {"int3\n retf\n", Fault::INTERRUPT},
        {"int 0xF1\n retf\n", Fault::INTERRUPT},  // the trap instruction, but not at a trap
        {"hlt\n retf\n", Fault::HALT},
        {"db 0x0F, 0xFF\n", Fault::INVALID_OPCODE},
        {"xor cx, cx\n mov ax, 5\n div cx\n retf\n", Fault::DIVIDE_ERROR},
        {"spin: jmp spin\n", Fault::BUDGET_EXCEEDED},
        {"retf 2\n", Fault::STACK_UNBALANCED},
        {"spin: inc word [0]\n jmp spin\n", Fault::BUDGET_EXCEEDED},  // over the return trap
    };
    cpu->set_budget(100000);
    for (const Case& c : cases) {
        FarPtr m = load(c.code);
        RunResult r = call(m);
        EXPECT_EQ(r.fault, c.fault) << c.code << " gave " << fault_text(r.fault);
        EXPECT_EQ(r.at.segment == m.segment || c.fault == Fault::STACK_UNBALANCED, true) << c.code;
    }
    // After faults the CPU still runs a good call.
    EXPECT_EQ(call(load("retf\n")).fault, Fault::NONE);
}

TEST_P(ModuleCpuTest, BudgetCountsInstructions) {
    cpu->set_budget(1000);
    FarPtr m = load("mov cx, 400\n again: loop again\n retf\n");  // about 402 instructions
    RunResult r = call(m);
    EXPECT_EQ(r.fault, Fault::NONE);
    EXPECT_GE(r.instructions, 401u);
    EXPECT_LE(r.instructions, 410u);
    // The budget holds for each call, not for all calls together.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(call(m).fault, Fault::NONE) << i;
    FarPtr slow = load("mov cx, 2000\n again: loop again\n retf\n");
    EXPECT_EQ(call(slow).fault, Fault::BUDGET_EXCEEDED);
}

TEST_P(ModuleCpuTest, AddressesWrapAtTheTopOfTheMegabyte) {
    // FFFF:0010 is linear 100000h, which an 8086 wraps to 0.
    FarPtr m = load(
        "mov ax, 0xFFFF\n mov es, ax\n"
        "mov byte [es:0x10], 0xAB\n"
        "mov al, [es:0x11]\n mov [cs:got], al\n retf\n"
        "got: db 0\n");
    cpu->write8({0, 1}, 0xCD);
    ASSERT_EQ(call(m).fault, Fault::NONE);
    EXPECT_EQ(cpu->memory()[0], 0xAB);
    EXPECT_EQ(cpu->read8({0, 1}), 0xCD);
    EXPECT_EQ(linear({0xFFFF, 0x0010}), 0u);
}

TEST_P(ModuleCpuTest, ImagesLoadAtParagraphsAndSharedBlocksStayBelowTheStack) {
    std::vector<std::uint8_t> a(17, 0x90), b(5, 0x91);
    FarPtr ia = cpu->load_image(a.data(), a.size());
    FarPtr ib = cpu->load_image(b.data(), b.size());
    EXPECT_EQ(ia.segment, IMAGE_SEGMENT);
    EXPECT_EQ(ia.offset, 0);
    EXPECT_EQ(ib.segment, IMAGE_SEGMENT + 2);  // 17 bytes take two paragraphs
    EXPECT_EQ(cpu->read8({ib.segment, 0}), 0x91);
    std::vector<std::uint8_t> huge(0x10001);
    EXPECT_EQ(cpu->load_image(huge.data(), huge.size()).segment, 0);

    FarPtr s1 = cpu->allocate_shared(7);
    FarPtr s2 = cpu->allocate_shared(28800);
    EXPECT_EQ(s1.segment, DATA_SEGMENT);
    EXPECT_EQ(s1.offset % 16, 0);
    EXPECT_GE(s2.offset, s1.offset + 7);
    EXPECT_EQ(cpu->read8({s2.segment, static_cast<std::uint16_t>(s2.offset + 28799)}), 0);
    // The data segment holds no more than 64 KB less the stack.
    EXPECT_EQ(cpu->allocate_shared(0xF000).segment, 0);
    EXPECT_LE(s2.offset + 28800u, 0x10000u - STACK_BYTES);
}

TEST_P(ModuleCpuTest, StubsAModuleOverwroteAreWholeAgainAtTheNextCall) {
    // One byte of a stub changed, each in turn: the return trap (CD F1 at 1000:0000) and the
    // output routine (CD F1 CA 04 00 at 1000:0010; a changed last byte makes RETF 104h).
    // Each module first runs the stubs (so decoded code holds them), then overwrites one
    // byte and returns through the stub as it now is; the next call must find both whole.
    FarPtr good = load(
        "push bp\n mov bp, sp\n"
        "push word [bp+8]\n push word [bp+6]\n"
        "call far [bp+10]\n"
        "mov ax, 0x1234\n"
        "pop bp\n retf 8\n");
    const std::uint8_t text[] = {'P', 'U', ';'};
    const FarPtr s = cpu->place_counted(text, 3);
    const FarPtr outr = ModuleCpu::output_routine();
    const std::vector<std::uint16_t> words = {outr.segment, outr.offset, s.segment, s.offset};
    cpu->set_budget(100000);
    for (std::uint16_t offset : {0x00, 0x01, 0x10, 0x11, 0x12, 0x13, 0x14}) {
        SCOPED_TRACE("byte " + std::to_string(offset));
        ASSERT_EQ(call(good, words).fault, Fault::NONE);
        const std::uint8_t before = cpu->read8({DATA_SEGMENT, offset});
        // mov byte [offset], before ^ 0x5A; retf (DS is the data segment)
        FarPtr spoil = load("mov byte [" + std::to_string(offset) + "], " +
                            std::to_string(before ^ 0x5A) + "\n retf\n");
        call(spoil);  // returns through whatever the stub became; only the next call counts
        out.strings.clear();
        RunResult r = call(good, words);
        EXPECT_EQ(r.fault, Fault::NONE) << fault_text(r.fault);
        EXPECT_EQ(out.strings, std::vector<std::string>{"PU;"});
        EXPECT_EQ(cpu->registers().ax, 0x1234);
        EXPECT_EQ(cpu->read8({DATA_SEGMENT, offset}), before);
    }
}

TEST_P(ModuleCpuTest, AReturnTrapWithAnotherVectorIsAnInterrupt) {
    // The module turns the return trap into INT 21h and returns through it: the call faults
    // at the trap, as an INT 21h anywhere does; the next call returns normally.
    ASSERT_EQ(call(load("retf\n")).fault, Fault::NONE);
    RunResult r = call(load("mov byte [1], 0x21\n retf\n"));
    EXPECT_EQ(r.fault, Fault::INTERRUPT) << fault_text(r.fault);
    EXPECT_EQ(r.at, (FarPtr{DATA_SEGMENT, RETURN_TRAP_OFFSET}));
    EXPECT_EQ(call(load("retf\n")).fault, Fault::NONE);
}

TEST_P(ModuleCpuTest, ReadsAndWritesFollowTheOffsetWrap) {
    const std::uint8_t bytes[] = {1, 2, 3};
    cpu->write_bytes({DATA_SEGMENT, 0xFFFF}, bytes, 3);
    EXPECT_EQ(cpu->read8({DATA_SEGMENT, 0xFFFF}), 1);
    EXPECT_EQ(cpu->read8({DATA_SEGMENT, 0x0000}), 2);
    EXPECT_EQ(cpu->read16({DATA_SEGMENT, 0xFFFF}), 0x0201);
}

INSTANTIATE_TEST_SUITE_P(EachCpu, ModuleCpuTest, ::testing::Values(CpuKind::X86EMU, CpuKind::I8086),
                         cpu_name);

}  // namespace
}  // namespace zv::cpu
