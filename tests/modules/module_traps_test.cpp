// The output trap inside entry calls, on libx86emu and on each engine of our core: a budget
// that ends at the trap or at the RETF after it, a module that calls the routine with TF set,
// and a module that rewrites the stub during the call must end every call alike (fault, place,
// instructions, output, registers).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/cpu/cpu_kinds.h"
#include "platform/cpu/i8086/i8086_cpu.h"
#include "tests/modules/nasm_fixture.h"

namespace zv::cpu {
namespace {

struct Recorder : OutputHandler {
    std::vector<std::string> strings;
    void put_counted(ModuleCpu& cpu, FarPtr s) override {
        std::string text;
        for (int i = 1; i <= cpu.read8(s); ++i)
            text +=
                static_cast<char>(cpu.read8({s.segment, static_cast<std::uint16_t>(s.offset + i)}));
        strings.push_back(text);
    }
};

struct Kind {
    const char* name;
    std::unique_ptr<ModuleCpu> (*make)();
};

const Kind kinds[] = {
    {"interpreter", [] { return make_i8086_cpu(i8086::Engine::interpreter); }},
    {"predecoded", [] { return make_i8086_cpu(i8086::Engine::predecoded); }},
    {"translated", [] { return make_i8086_cpu(i8086::Engine::translated); }},
    {"libx86emu", [] { return make_module_cpu(CpuKind::X86EMU); }},
};

struct Outcome {
    Fault fault = Fault::NONE;
    FarPtr at;
    std::uint64_t instructions = 0;
    std::vector<std::string> output;
    std::uint16_t ax = 0, sp = 0;
    bool operator==(const Outcome&) const = default;
};

std::string describe(const Outcome& o) {
    char text[96];
    std::snprintf(text, sizeof text, "%s at %04X:%04X after %llu, AX %04X SP %04X, output",
                  fault_text(o.fault), o.at.segment, o.at.offset,
                  static_cast<unsigned long long>(o.instructions), o.ax, o.sp);
    std::string s = text;
    for (const std::string& out : o.output) s += " '" + out + "'";
    return s;
}

// Loads `source`, calls it with the output routine and a counted string "AB" as its four
// argument words (routine segment, offset, string segment, offset) `calls` times with the
// budget given, and gives the last call's outcome.
Outcome run(const Kind& kind, const std::string& source, std::uint64_t budget, int calls = 2) {
    std::unique_ptr<ModuleCpu> cpu = kind.make();
    if (!cpu) return {};
    Recorder out;
    cpu->set_output_handler(&out);
    const std::vector<std::uint8_t> image = test::assemble(source);
    EXPECT_FALSE(image.empty()) << source;
    const FarPtr m = cpu->load_image(image.data(), image.size());
    const std::uint8_t text[] = {'A', 'B'};
    const FarPtr s = cpu->place_counted(text, 2);
    const FarPtr r = ModuleCpu::output_routine();
    const std::uint16_t words[] = {r.segment, r.offset, s.segment, s.offset};
    Outcome o;
    for (int i = 0; i < calls; ++i) {
        // The first calls run with room to spare, so that the last one finds decoded code.
        cpu->set_budget(i + 1 == calls ? budget : 100000);
        out.strings.clear();
        const RunResult result = cpu->call_far(m, words, 4);
        o.fault = result.fault, o.at = result.at, o.instructions = result.instructions;
    }
    o.output = out.strings;
    const Registers regs = cpu->registers();
    o.ax = regs.ax, o.sp = regs.sp;
    return o;
}

// Calls the routine twice with the string, counting in AX; [bp+10] is the routine's far address.
const char* const twice =
    "push bp\n mov bp, sp\n"
    "push word [bp+8]\n push word [bp+6]\n call far [bp+10]\n inc ax\n"
    "push word [bp+8]\n push word [bp+6]\n call far [bp+10]\n inc ax\n"
    "pop bp\n retf 8\n";

TEST(OutputTrapInACall, EveryBudgetEndsTheCallAlikeOnEveryCpu) {
    // 5 instructions to the first INT, the INT, the RETF; 13 to the return trap's INT.
    const Outcome whole = run(kinds[0], twice, 100000);
    ASSERT_EQ(whole.fault, Fault::NONE) << describe(whole);
    ASSERT_EQ(whole.instructions, 17u) << describe(whole);
    EXPECT_EQ(whole.output, (std::vector<std::string>{"AB", "AB"}));
    for (std::uint64_t budget = 1; budget <= 18; ++budget) {
        const Outcome want = run(kinds[0], twice, budget);
        for (const Kind& kind : kinds) {
            if (!kind.make()) continue;  // not built in
            const Outcome got = run(kind, twice, budget);
            EXPECT_EQ(describe(got), describe(want)) << kind.name << ", budget " << budget;
        }
        // A budget that ends right before the INT names the INT; right after it, the RETF.
        if (budget == 5) {
            EXPECT_EQ(want.fault, Fault::BUDGET_EXCEEDED);
            EXPECT_EQ(want.at, (FarPtr{DATA_SEGMENT, OUTPUT_TRAP_OFFSET}));
            EXPECT_TRUE(want.output.empty());
        }
        if (budget == 6) {
            EXPECT_EQ(want.at, (FarPtr{DATA_SEGMENT, OUTPUT_TRAP_OFFSET + 2}));
            EXPECT_EQ(want.output, std::vector<std::string>{"AB"});
        }
    }
}

struct ModuleCase {
    const char* name;
    std::string source;
    bool single_steps = false;  // libx86emu takes no single-step trap, so it is left out
};

class OutputTrapModules : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(OutputTrapModules, EndTheCallAlikeOnEveryCpu) {
    const Outcome want = run(kinds[0], GetParam().source, 100000);
    for (const Kind& kind : kinds) {
        if (kind.make() == nullptr) continue;
        if (GetParam().single_steps && std::string(kind.name) == "libx86emu") continue;
        EXPECT_EQ(describe(run(kind, GetParam().source, 100000)), describe(want)) << kind.name;
    }
}

// TF set right before the far call of the routine: the single step after the call is an
// interrupt fault at the trap.
const std::string with_tf =
    "push bp\n mov bp, sp\n push word [bp+8]\n push word [bp+6]\n"
    "pushf\n pop bx\n or bh, 1\n push bx\n popf\n call far [bp+10]\n inc ax\n"
    "pop bp\n retf 8\n";
// The module makes the stub's RETF 4 a RETF 8 (DS is the data segment) before each call of
// the routine, and takes four bytes more off the stack itself, or not.
const std::string retf_8 =
    "push bp\n mov bp, sp\n"
    "mov byte [0x13], 8\n sub sp, 4\n push word [bp+8]\n push word [bp+6]\n"
    "call far [bp+10]\n inc ax\n"
    "pop bp\n retf 8\n";
// The module turns the trap's INT F1h into INT F2h, or its RETF into a RETF without count.
const std::string int_f2 = std::string("mov byte [0x11], 0xF2\n") + twice;
const std::string plain_retf = std::string("mov byte [0x12], 0xCB\n") +
                               "push bp\n mov bp, sp\n"
                               "push word [bp+8]\n push word [bp+6]\n call far [bp+10]\n"
                               "add sp, 4\n inc ax\n pop bp\n retf 8\n";

INSTANTIATE_TEST_SUITE_P(Cases, OutputTrapModules,
                         ::testing::Values(ModuleCase{"tf_set", with_tf, true},
                                           ModuleCase{"retf_8", retf_8},
                                           ModuleCase{"int_f2", int_f2},
                                           ModuleCase{"plain_retf", plain_retf}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutputTrapInACall, ARewrittenStubIsWhatRuns) {
    // The outcomes themselves, on our interpreter (the others must match it, above).
    const Outcome tf = run(kinds[0], with_tf, 100000);
    EXPECT_EQ(tf.fault, Fault::INTERRUPT) << describe(tf);
    EXPECT_EQ(tf.at, (FarPtr{DATA_SEGMENT, OUTPUT_TRAP_OFFSET}));
    const Outcome balanced = run(kinds[0], retf_8, 100000);
    EXPECT_EQ(balanced.fault, Fault::NONE) << describe(balanced);
    EXPECT_EQ(balanced.output, std::vector<std::string>{"AB"});
    const Outcome f2 = run(kinds[0], int_f2, 100000);
    EXPECT_EQ(f2.fault, Fault::INTERRUPT) << describe(f2);
    EXPECT_EQ(f2.at, (FarPtr{DATA_SEGMENT, OUTPUT_TRAP_OFFSET}));
    EXPECT_TRUE(f2.output.empty());
    const Outcome plain = run(kinds[0], plain_retf, 100000);
    EXPECT_EQ(plain.fault, Fault::NONE) << describe(plain);
    EXPECT_EQ(plain.output, std::vector<std::string>{"AB"});
}

}  // namespace
}  // namespace zv::cpu
