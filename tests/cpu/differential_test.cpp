// Our module CPU against the libx86emu reference: random instruction streams stepped on
// both, the project's device modules called on both, and small hostile modules that must
// fault alike. For a longer hunt, ZV_DIFF_SEED picks another stream and ZV_DIFF_EVERY_STEP=1
// compares the whole memory after every instruction instead of every 256.
#include "tests/cpu/differential.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/cpu/cpu_kinds.h"
#include "tests/cpu/registers_text.h"
#include "tests/support/files.h"

namespace zv::test {
namespace {

namespace fs = std::filesystem;
using cpu::CpuKind;
using cpu::FarPtr;
using cpu::Fault;
using cpu::ModuleCpu;
using cpu::Registers;

// Reads a counted string, whose first byte is the length, and appends its characters to one
// growing text. The offset is cut to 16 bits, so a string that runs past FFFFh goes on at offset 0
// of the same segment.
struct Recorder : cpu::OutputHandler {
    std::string out;
    void put_counted(ModuleCpu& cpu, FarPtr s) override {
        std::uint8_t n = cpu.read8(s);
        for (int i = 1; i <= n; ++i)
            out += char(cpu.read8({s.segment, std::uint16_t(s.offset + i)}));
    }
};

// The expectation is not fatal, so a kind that is not built in comes back as a null pointer after
// the failure is recorded.
std::unique_ptr<ModuleCpu> make(CpuKind kind) {
    auto cpu = cpu::make_module_cpu(kind);
    EXPECT_TRUE(cpu) << "CPU kind not built in";
    return cpu;
}

Registers random_registers(std::mt19937& rng) {
    Registers r;
    for (std::uint16_t* f : {&r.ax, &r.bx, &r.cx, &r.dx, &r.si, &r.di, &r.bp, &r.sp, &r.cs, &r.ds,
                             &r.es, &r.ss, &r.ip})
        *f = std::uint16_t(rng());
    // Three times in four CX is cut to 0..31; otherwise it stays a full 16-bit value, so long
    // repeats still turn up.
    if (rng() % 4) r.cx &= 0x1F;  // mostly short REP runs
    // The mask keeps CF, PF, AF, ZF, SF, DF and OF and leaves TF and IF clear.
    r.flags = std::uint16_t(rng() & 0x0CD5);
    return r;
}

// Memory, registers and instructions all come from one generator, so a seed repeats the whole run.
// Each step plants a fresh random instruction at our CPU's current CS:IP in both memories and
// hands the pair to step_both. The loop gives up after five differences, to keep a broken build
// from flooding the log.
TEST(Differential, RandomInstructionStreamsAgreeWithReference) {
    auto ours = make(CpuKind::I8086), ref = make(CpuKind::X86EMU);
    ASSERT_TRUE(ours && ref);
    std::mt19937 rng(getenv("ZV_DIFF_SEED") ? unsigned(atoi(getenv("ZV_DIFF_SEED"))) : 20261222u);
    for (std::uint32_t i = 0; i < cpu::MEMORY_BYTES; ++i) ours->memory()[i] = std::uint8_t(rng());
    std::memcpy(ref->memory(), ours->memory(), cpu::MEMORY_BYTES);
    Registers start = random_registers(rng);
    // Only our CPU is given registers, here and further down; bringing the reference into line is
    // left to step_both.
    ours->set_registers(start);

    std::map<std::uint8_t, int> compared;
    int faults = 0, differences = 0, same = 0;
    const int steps = 60000;
    for (int step = 0; step < steps && differences < 5; ++step) {
        Registers r = ours->registers();
        // Above FFE0h the 16 bytes written next could reach the end of the segment. Clearing the
        // top bit moves IP to the lower half, for example FFE1h to 7FE1h.
        if (r.ip > 0xFFE0) {  // instructions that wrap around the segment are not compared
            r.ip &= 0x7FFF;
            ours->set_registers(r);
        }
        Instruction insn = random_instruction(rng);
        ours->write_bytes({r.cs, r.ip}, insn.bytes, sizeof insn.bytes);
        ref->write_bytes({r.cs, r.ip}, insn.bytes, sizeof insn.bytes);
        StepResult s = step_both(*ours, *ref);
        if (s.outcome == StepOutcome::differ) {
            ADD_FAILURE() << s.difference;
            ++differences;
        }
        // Only steps that ran and agreed are counted, under the opcode after any prefixes. The
        // coverage check below relies on this: an opcode that was always skipped stays at 0 and
        // fails it.
        if (s.outcome == StepOutcome::same) ++compared[opcode_of(insn)], ++same;
        // After a fault or a difference the stream goes on from fresh random registers, since the
        // old ones may only lead to the same trouble again. Steps that differ are counted in
        // faults as well.
        if (s.outcome == StepOutcome::faulted || s.outcome == StepOutcome::differ) {
            ++faults;
            ours->set_registers(random_registers(rng));
        }
        // The comparison covers the whole address space, so it normally runs only at steps 255,
        // 511 and so on. The variable is tested for presence alone: any value, even 0, turns on
        // the check after every step.
        if (step % 256 == 255 || getenv("ZV_DIFF_EVERY_STEP")) {
            long at = first_memory_difference(*ours, *ref);
            if (at >= 0) {
                ADD_FAILURE() << "memory differs at " << std::hex << at << " after step "
                              << std::dec << step << ", " << describe_instruction(insn);
                // Copying our memory over the reference's keeps one stray byte from being reported
                // again at every later check.
                std::memcpy(ref->memory(), ours->memory(), cpu::MEMORY_BYTES);
                ++differences;
            }
        }
    }
    // 60000 steps are 234 rounds of 256 and 96 more, so without this last check the final 96 steps
    // would go without a memory comparison.
    EXPECT_EQ(first_memory_difference(*ours, *ref), -1);
    // The run must have exercised the whole instruction set, the 80186 additions included.
    for (std::uint8_t op :
         {0x00, 0x13, 0x37, 0x3F, 0x60, 0x61, 0x68, 0x69, 0x6A, 0x6B, 0x80, 0x83, 0x8E, 0x9D, 0xA4,
          0xA7, 0xAF, 0xC0, 0xC1, 0xC4, 0xC8, 0xC9, 0xCF, 0xD3, 0xD4, 0xD5, 0xE0, 0xF6, 0xF7, 0xFF})
        EXPECT_GT(compared[op], 0) << "opcode " << std::hex << int(op) << " never compared";
    EXPECT_GT(faults, 0);
    EXPECT_GT(same, steps / 2) << "most steps must run on both CPUs, not be skipped";
}

// One CPU with a module loaded and a recorder on its output.
struct Loaded {
    std::unique_ptr<ModuleCpu> cpu;
    // The CPU is given the address of this member, so a Loaded has to stay where it was built.
    Recorder output;
    FarPtr image;
    explicit Loaded(CpuKind kind, const std::vector<std::uint8_t>& bytes) : cpu(make(kind)) {
        cpu->set_output_handler(&output);
        image = cpu->load_image(bytes.data(), bytes.size());
    }
    // The entry is an offset in the image's segment. Callers list a far pointer as two words,
    // segment first and then offset.
    cpu::RunResult call(std::uint16_t entry, std::vector<std::uint16_t> words) {
        return cpu->call_far({image.segment, entry}, words.data(), words.size());
    }
};

void expect_same_state(Loaded& a, Loaded& b, const std::string& what) {
    Registers ra = a.cpu->registers(), rb = b.cpu->registers();
    // Drops the reserved bits 1, 3, 5 and 12 to 15 and keeps all the defined flags, TF and IF
    // included.
    ra.flags &= 0x0FD5, rb.flags &= 0x0FD5;
    EXPECT_EQ(describe_registers(ra), describe_registers(rb)) << what;
    EXPECT_EQ(a.output.out, b.output.out) << what;
    EXPECT_EQ(first_memory_difference(*a.cpu, *b.cpu), -1) << what;
}

TEST(Differential, PenPlotterModuleAgreesWithReference) {
    const fs::path file = fs::path(ZV_STAGE_DIR) / "PENPLOT.VEC";
    if (!fs::exists(file)) GTEST_SKIP() << file << " not built";
    const std::vector<std::uint8_t> bytes = read_bytes(file);
    Loaded ours(CpuKind::I8086, bytes), ref(CpuKind::X86EMU, bytes);
    const std::uint8_t init[] = "IN;SP1;";
    FarPtr s1 = ours.cpu->place_counted(init, 7), s2 = ref.cpu->place_counted(init, 7);
    // The same argument words go to both CPUs, so the strings must lie at the same address in
    // both.
    ASSERT_EQ(s1, s2);
    const std::uint8_t pd[] = "PD";
    FarPtr p1 = ours.cpu->place_counted(pd, 2), p2 = ref.cpu->place_counted(pd, 2);
    ASSERT_EQ(p1, p2);
    std::vector<std::uint16_t> init_args = {s1.segment, s1.offset,
                                            ModuleCpu::output_routine().segment,
                                            ModuleCpu::output_routine().offset};
    EXPECT_EQ(ours.call(0, init_args).fault, Fault::NONE);
    EXPECT_EQ(ref.call(0, init_args).fault, Fault::NONE);
    // The module is expected to send the initial string once, at entry 0, and then to append each
    // plot without a separator: IN;SP1;PD0,0PD1234,567 and so on. Coordinates above 32767 must
    // print as unsigned numbers.
    std::string expected = "IN;SP1;";
    for (auto [x, y] : std::vector<std::pair<std::uint16_t, std::uint16_t>>{
             {0, 0}, {1234, 567}, {65535, 65535}, {10, 9}, {9999, 100}, {40000, 7000}}) {
        std::vector<std::uint16_t> args = {x, y, p1.segment, p1.offset};
        EXPECT_EQ(ours.call(3, args).fault, Fault::NONE);
        EXPECT_EQ(ref.call(3, args).fault, Fault::NONE);
        expected += "PD" + std::to_string(x) + "," + std::to_string(y);
        expect_same_state(ours, ref,
                          "after vec_plot " + std::to_string(x) + "," + std::to_string(y));
    }
    EXPECT_EQ(ours.output.out, expected);
}

// The raster settings record as the modules read it: DPIH, DPIV and dots across as words at
// 0, 2 and 4, last_band_row at 9 and MAXCOL at 11.
struct RasterSetup {
    std::uint16_t dpih, dpiv, dots_across;
    std::uint8_t last_band_row, maxcol;
};

TEST(Differential, RasterModulesAgreeWithReference) {
    std::vector<fs::path> modules;
    if (fs::exists(ZV_STAGE_DIR))
        for (const auto& e : fs::directory_iterator(ZV_STAGE_DIR))
            if (e.path().extension() == ".RAS") modules.push_back(e.path());
    if (modules.empty()) GTEST_SKIP() << "no raster modules built in " << ZV_STAGE_DIR;
    const RasterSetup setups[] = {{120, 72, 960, 23, 1},
                                  {240, 72, 1920, 7, 3},
                                  {60, 216, 480, 15, 7},
                                  {90, 72, 8000, 47, 15}};
    for (const fs::path& file : modules) {
        const std::vector<std::uint8_t> bytes = read_bytes(file);
        for (const RasterSetup& setup : setups) {
            const std::string what =
                file.filename().string() + " MAXCOL " + std::to_string(setup.maxcol);
            Loaded ours(CpuKind::I8086, bytes), ref(CpuKind::X86EMU, bytes);
            ours.cpu->set_budget(2'000'000), ref.cpu->set_budget(2'000'000);
            FarPtr settings{}, buffer{};
            // The size is 7200 bytes for each bit of MAXCOL: 1 gives 7200, 3 gives 14400, 7 gives
            // 21600 and 15 gives 28800.
            const std::uint16_t buffer_bytes = setup.maxcol == 15  ? 28800
                                               : setup.maxcol == 7 ? 21600
                                               : setup.maxcol == 3 ? 14400
                                                                   : 7200;
            // After this loop settings and buffer hold the reference's addresses, and the calls
            // below use them for both CPUs. That relies on both making the same allocations in the
            // same order.
            for (Loaded* l : {&ours, &ref}) {
                settings = l->cpu->allocate_shared(32);
                buffer = l->cpu->allocate_shared(buffer_bytes);
                ASSERT_NE(buffer.segment, 0);
                l->cpu->write16(settings, setup.dpih);
                l->cpu->write16({settings.segment, std::uint16_t(settings.offset + 2)}, setup.dpiv);
                l->cpu->write16({settings.segment, std::uint16_t(settings.offset + 4)},
                                setup.dots_across);
                l->cpu->write8({settings.segment, std::uint16_t(settings.offset + 9)},
                               setup.last_band_row);
                l->cpu->write8({settings.segment, std::uint16_t(settings.offset + 11)},
                               setup.maxcol);
                FarPtr out = ModuleCpu::output_routine();
                // Here the output routine comes first and the settings second, while entry 0 of
                // the pen plotter module takes its string before the output routine.
                EXPECT_EQ(
                    l->call(0, {out.segment, out.offset, settings.segment, settings.offset}).fault,
                    Fault::NONE)
                    << what;
            }
            // Seeding from the width gives every module the same dots for the same setup.
            std::mt19937 rng(setup.dots_across);
            for (int band = 0; band < 3; ++band) {
                for (Loaded* l : {&ours, &ref})
                    std::memset(l->cpu->memory() + cpu::linear(buffer), 0, buffer_bytes);
                for (int dot = 0; dot < 400; ++dot) {
                    // Half of the x values lie within the line and the rest are any 16-bit number,
                    // mostly past the right edge, so the module's handling of such dots is
                    // compared too. Rows stay within the band, and colours run from 1 to MAXCOL.
                    std::uint16_t x = std::uint16_t(rng() % 2 ? rng() % setup.dots_across : rng());
                    std::uint16_t y = std::uint16_t(rng() % (setup.last_band_row + 1u));
                    std::uint16_t colour = std::uint16_t(1 + rng() % setup.maxcol);
                    std::vector<std::uint16_t> args = {x, y, colour, buffer.segment, buffer.offset};
                    EXPECT_EQ(ours.call(6, args).fault, Fault::NONE) << what;
                    EXPECT_EQ(ref.call(6, args).fault, Fault::NONE) << what;
                }
                expect_same_state(ours, ref,
                                  what + " after ras_pixel, band " + std::to_string(band));
                EXPECT_EQ(ours.call(9, {buffer.segment, buffer.offset}).fault, Fault::NONE) << what;
                EXPECT_EQ(ref.call(9, {buffer.segment, buffer.offset}).fault, Fault::NONE) << what;
                expect_same_state(ours, ref, what + " after ras_band " + std::to_string(band));
            }
            EXPECT_EQ(ours.call(3, {}).fault, Fault::NONE) << what;
            EXPECT_EQ(ref.call(3, {}).fault, Fault::NONE) << what;
            expect_same_state(ours, ref, what + " after ras_end");
            // Two CPUs that both print nothing would agree, so some real output is required.
            EXPECT_GT(ours.output.out.size(), 100u) << what << ": the bands printed";
        }
    }
}

// Small modules that do what no module may, each as raw code at the entry.
struct Hostile {
    const char* what;
    std::vector<std::uint8_t> code;
    Fault fault;
    bool reference = true;  // false where libx86emu cannot be asked
};

TEST(Differential, HostileModulesFaultAlike) {
    const Hostile table[] = {
        {"OUT to a port", {0xB0, 0x41, 0xE6, 0x80, 0xCB}, Fault::PORT_ACCESS},
        {"IN from a port", {0xBA, 0x78, 0x03, 0xEC, 0xCB}, Fault::PORT_ACCESS},
        {"DOS call", {0xB4, 0x4C, 0xCD, 0x21, 0xCB}, Fault::INTERRUPT},
        {"INT 3", {0xCC, 0xCB}, Fault::INTERRUPT},
        {"HLT", {0xF4, 0xCB}, Fault::HALT},
        {"divide by zero", {0x31, 0xC9, 0xF7, 0xF1, 0xCB}, Fault::DIVIDE_ERROR},
        // libx86emu divides by the operand on the host and dies of SIGFPE.
        {"AAM 0", {0xD4, 0x00, 0xCB}, Fault::DIVIDE_ERROR, false},
        {"endless loop", {0xEB, 0xFE}, Fault::BUDGET_EXCEEDED},
        {"undefined opcode", {0x0F, 0xFF, 0xCB}, Fault::INVALID_OPCODE},
        {"return removing a word too many", {0xCA, 0x02, 0x00}, Fault::STACK_UNBALANCED},
        {"trap interrupt outside the traps", {0xCD, 0xF1, 0xCB}, Fault::INTERRUPT},
    };
    // Each row gets a fresh pair of CPUs, so no fault carries over. The far return with 2 shows a
    // subtle case: the call passes no arguments, so removing one word leaves SP two bytes too
    // high.
    for (const Hostile& h : table) {
        Loaded ours(CpuKind::I8086, h.code), ref(CpuKind::X86EMU, h.code);
        ours.cpu->set_budget(100000), ref.cpu->set_budget(100000);
        EXPECT_EQ(ours.call(0, {}).fault, h.fault) << h.what << ": ours";
        if (h.reference) {
            EXPECT_EQ(ref.call(0, {}).fault, h.fault) << h.what << ": reference";
        }
    }
}

// EB FE is a two-byte jump back to itself. The budget must be used up exactly, 12345 instructions,
// and the reported address must still be that of the jump at offset 0.
TEST(Differential, RunawayModuleStopsAtBudget) {
    Loaded ours(CpuKind::I8086, {0xEB, 0xFE});
    ours.cpu->set_budget(12345);
    cpu::RunResult r = ours.call(0, {});
    EXPECT_EQ(r.fault, Fault::BUDGET_EXCEEDED);
    EXPECT_EQ(r.instructions, 12345u);
    EXPECT_EQ(r.at, (FarPtr{ours.image.segment, 0}));
}

}  // namespace
}  // namespace zv::test
