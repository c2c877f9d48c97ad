// Random module images run on our module CPU and on libx86emu side by side, one instruction
// at a time: the first input byte picks the entry (offset 0, 3, 6 or 9) and the next eight
// give its four argument words; the rest is the image. Wherever both CPUs are meant to agree
// (see tests/cpu/differential.h), a difference in fault, registers, output or memory aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cpu/cpu_kinds.h"
#include "tests/cpu/differential.h"

namespace {

using namespace zv;

struct Recorder : cpu::OutputHandler {
    std::string out;
    void put_counted(cpu::ModuleCpu& cpu, cpu::FarPtr s) override {
        int n = cpu.read8(s);
        for (int i = 1; i <= n; ++i)
            out += char(cpu.read8({s.segment, std::uint16_t(s.offset + i)}));
    }
};

// The state call_far sets up, without running: the arguments and the return address on
// the data segment's stack.
void prepare_call(cpu::ModuleCpu& c, cpu::FarPtr entry, const std::uint16_t* words, int count) {
    cpu::Registers r;
    r.cs = entry.segment, r.ip = entry.offset;
    r.ds = r.es = r.ss = cpu::DATA_SEGMENT;
    std::uint16_t sp = cpu::STACK_TOP_OFFSET;
    for (int i = 0; i < count; ++i) c.write16({cpu::DATA_SEGMENT, sp -= 2}, words[i]);
    c.write16({cpu::DATA_SEGMENT, sp -= 2}, cpu::DATA_SEGMENT);
    c.write16({cpu::DATA_SEGMENT, sp -= 2}, cpu::RETURN_TRAP_OFFSET);
    r.sp = sp;
    c.set_registers(r);
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "CPUs differ: %s\n", what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size < 9) return 0;
    auto ours = cpu::make_module_cpu(cpu::CpuKind::I8086);
    auto ref = cpu::make_module_cpu(cpu::CpuKind::X86EMU);
    Recorder out_ours, out_ref;
    ours->set_output_handler(&out_ours);
    ref->set_output_handler(&out_ref);
    const std::uint16_t entry = std::uint16_t((data[0] & 3) * 3);
    std::uint16_t words[4];
    for (int i = 0; i < 4; ++i) words[i] = std::uint16_t(data[1 + 2 * i] | data[2 + 2 * i] << 8);
    cpu::FarPtr image = ours->load_image(data + 9, size - 9);
    if (image.segment == 0 || ref->load_image(data + 9, size - 9) != image) return 0;
    prepare_call(*ours, {image.segment, entry}, words, 4);
    prepare_call(*ref, {image.segment, entry}, words, 4);

    for (int step = 0; step < 4000; ++step) {
        test::StepResult s = test::step_both(*ours, *ref);
        if (s.outcome == test::StepOutcome::differ) fail(s.difference);
        if (s.outcome != test::StepOutcome::same) break;
        if (out_ours.out != out_ref.out)
            fail("output \"" + out_ours.out + "\" against \"" + out_ref.out + "\"");
        // The return trap ends the call; a fault of both ends the comparison.
        cpu::Registers r = ours->registers();
        if (r.cs == cpu::DATA_SEGMENT && r.ip == cpu::RETURN_TRAP_OFFSET + 2) break;
    }
    if (test::first_memory_difference(*ours, *ref) >= 0) fail("memory");
    return 0;
}
