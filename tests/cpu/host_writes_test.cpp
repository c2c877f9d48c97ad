// Code the host writes into module memory between calls runs on the next call, on every CPU,
// whichever way the host writes it: through write8, through the pointer memory() gives, or
// by loading an image over it; and a call whose frame lands on code decoded earlier runs
// the frame's bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/cpu/cpu_kinds.h"
#include "platform/cpu/i8086/i8086_cpu.h"

namespace zv::cpu {
namespace {

struct Kind {
    const char* name;
    std::unique_ptr<ModuleCpu> (*make)();
};

class HostWrites : public ::testing::TestWithParam<Kind> {};

// mov ax, imm16; retf
constexpr std::uint8_t MOV_AX_RETF[] = {0xB8, 0x01, 0x00, 0xCB};

std::uint16_t ax_after_call(ModuleCpu& cpu, FarPtr entry) {
    RunResult r = cpu.call_far(entry, nullptr, 0);
    EXPECT_EQ(r.fault, Fault::NONE) << fault_text(r.fault);
    return cpu.registers().ax;
}

TEST_P(HostWrites, CodeWrittenBetweenCallsRunsOnTheNextCall) {
    std::unique_ptr<ModuleCpu> cpu = GetParam().make();
    if (!cpu) GTEST_SKIP() << "CPU not built in";
    const FarPtr entry = cpu->load_image(MOV_AX_RETF, sizeof MOV_AX_RETF);
    EXPECT_EQ(ax_after_call(*cpu, entry), 0x0001);
    cpu->write8({entry.segment, 1}, 0x02);
    EXPECT_EQ(ax_after_call(*cpu, entry), 0x0002);
    cpu->write16({entry.segment, 1}, 0x0303);
    EXPECT_EQ(ax_after_call(*cpu, entry), 0x0303);
    cpu->memory()[linear(entry) + 2] = 0x04;  // straight into memory
    EXPECT_EQ(ax_after_call(*cpu, entry), 0x0403);
    const std::uint8_t patch[] = {0x05, 0x06};
    cpu->write_bytes({entry.segment, 1}, patch, sizeof patch);
    EXPECT_EQ(ax_after_call(*cpu, entry), 0x0605);
    EXPECT_EQ(ax_after_call(*cpu, entry), 0x0605);  // and stays so without a write
}

TEST_P(HostWrites, AFrameOverDecodedCodeRunsTheFrame) {
    std::unique_ptr<ModuleCpu> cpu = GetParam().make();
    if (!cpu) GTEST_SKIP() << "CPU not built in";
    // Code high in the data segment, where a long frame goes: the first call runs it
    // (mov ax, 1; retf at 1000:FF80, entered through a far jump), the second call's argument
    // words then lie over it.
    const std::uint8_t code[] = {0xB8, 0x01, 0x00, 0xCB};
    cpu->write_bytes({DATA_SEGMENT, 0xFF80}, code, sizeof code);
    const std::uint8_t jump[] = {0xEA, 0x80, 0xFF, 0x00, 0x10};  // jmp far 1000:FF80
    const FarPtr entry = cpu->load_image(jump, sizeof jump);
    EXPECT_EQ(ax_after_call(*cpu, entry), 0x0001);
    // Word i is pushed at FFFCh - 2i: words 62 and 61 make mov ax, 0705h; retf at FF80h.
    std::uint16_t words[64] = {};
    words[62] = 0x05B8, words[61] = 0xCB07;
    RunResult r = cpu->call_far(entry, words, 64);
    EXPECT_EQ(r.fault, Fault::STACK_UNBALANCED);  // RETF leaves the arguments on the stack
    EXPECT_EQ(cpu->registers().ax, 0x0705);
}

INSTANTIATE_TEST_SUITE_P(
    Cpus, HostWrites,
    ::testing::Values(Kind{"i8086", [] { return make_module_cpu(CpuKind::I8086); }},
                      Kind{"interpreter",
                           [] { return make_i8086_cpu(i8086::Engine::interpreter); }},
                      Kind{"x86emu", [] { return make_module_cpu(CpuKind::X86EMU); }}),
    [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zv::cpu
