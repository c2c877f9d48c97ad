// The module CPU's speed, ours beside libx86emu on the same work: emulated instructions per
// second on a fixed instruction mix, and the cost of one vec_plot of PENPLOT.VEC and one
// ras_pixel of EPSIBM.RAS called as the back-ends call them (output into memory, so the
// figures are the CPU's alone). The benchmark argument is the CPU: 0 ours as the back-ends make
// it (the default engine), 1 libx86emu, 2 our plain interpreter, 3 our predecoded engine, 4 our
// translated engine.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/cpu/cpu_kinds.h"
#include "platform/cpu/i8086/i8086_cpu.h"

namespace {

using namespace zv::cpu;

// Times three kinds of work on a module CPU chosen by the benchmark argument: a plain instruction
// mix, vec_plot calls and ras_pixel calls. Each benchmark makes a new CPU, loads its file, does
// any set-up call before the timed loop, and then repeats a single far call, adding up the
// instructions that each result reports. The two module benchmarks install a CountingOutput before
// the set-up call, which hands the module the address of the output routine. A missing file or a
// fault in the loop skips the benchmark with a message instead of reporting a figure.
std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, which the benchmarks test for before
    // loading it.
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::unique_ptr<ModuleCpu> make_cpu(const benchmark::State& state) {
    switch (state.range(0)) {
        case 0:
            return make_module_cpu(CpuKind::I8086);
        case 1:
            return make_module_cpu(CpuKind::X86EMU);
        case 2:
            return make_i8086_cpu(zv::i8086::Engine::interpreter);
        case 3:
            return make_i8086_cpu(zv::i8086::Engine::predecoded);
        // Argument 4 lands here; the numbering has to agree with label and with the DenseRange(0,
        // 4) registrations.
        default:
            return make_i8086_cpu(zv::i8086::Engine::translated);
    }
}

// The CPU's name as the benchmark prints it.
std::string label(const benchmark::State& state, const ModuleCpu& cpu) {
    switch (state.range(0)) {
        case 2:
            return "i8086 interpreter";
        case 3:
            return "i8086 predecoded";
        case 4:
            return "i8086 translated";
        case 0:
            return "i8086 (the default engine)";
        // Only argument 1 gets here, so libx86emu is shown under the name the CPU gives itself.
        default:
            return cpu.name();
    }
}

struct CountingOutput : OutputHandler {
    std::uint64_t bytes = 0;
    // The first byte of a counted string is its length, so one read is enough to count the output
    // without copying it.
    void put_counted(ModuleCpu& cpu, FarPtr s) override { bytes += cpu.read8(s); }
};

void BM_instructions(benchmark::State& state) {
    auto cpu = make_cpu(state);
    std::vector<std::uint8_t> code = read_file(ZV_WORKLOAD);
    if (code.empty()) return state.SkipWithError("workload not built");
    FarPtr entry = cpu->load_image(code.data(), code.size());
    std::uint64_t executed = 0;
    for (auto _ : state) {
        RunResult r = cpu->call_far(entry, nullptr, 0);
        // SkipWithError does not leave the loop by itself, hence the return; the counters below
        // are then not set.
        if (r.fault != Fault::NONE) return state.SkipWithError(fault_text(r.fault));
        executed += r.instructions;
    }
    state.SetLabel(label(state, *cpu));
    // kIsRate divides the total by the elapsed time, while instr/call below is a plain quotient:
    // 5000 instructions in 10 iterations give 500.
    state.counters["instr/s"] = benchmark::Counter(double(executed), benchmark::Counter::kIsRate);
    state.counters["instr/call"] = double(executed) / double(state.iterations());
}
// DenseRange includes both ends, so this registers five runs, one for each CPU that make_cpu
// knows.
BENCHMARK(BM_instructions)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void BM_vec_plot(benchmark::State& state) {
    auto cpu = make_cpu(state);
    std::vector<std::uint8_t> image = read_file(std::string(ZV_STAGE_DIR) + "/PENPLOT.VEC");
    if (image.empty()) return state.SkipWithError("PENPLOT.VEC not built");
    CountingOutput out;
    cpu->set_output_handler(&out);
    FarPtr module = cpu->load_image(image.data(), image.size());
    const std::uint8_t pd[] = {';', 'P', 'D'};
    // The prefix is placed in the CPU's memory once, and its address serves both the set-up call
    // and each plot, so the loop times no copying of it.
    FarPtr prefix = cpu->place_counted(pd, 3);
    FarPtr routine = ModuleCpu::output_routine();
    const std::uint16_t init[] = {prefix.segment, prefix.offset, routine.segment, routine.offset};
    cpu->call_far({module.segment, 0}, init, 4);
    // Counting starts after the set-up call, so its instructions do not enter instr/call.
    std::uint64_t executed = 0;
    std::uint16_t x = 0;
    for (auto _ : state) {
        // y runs against x within 1-7000: x = 37 gives 6963, and x = 7000 gives 7000 again.
        const std::uint16_t args[] = {x, std::uint16_t(7000 - x % 7000), prefix.segment,
                                      prefix.offset};
        RunResult r = cpu->call_far({module.segment, 3}, args, 4);
        if (r.fault != Fault::NONE) return state.SkipWithError(fault_text(r.fault));
        executed += r.instructions;
        // The step of 37 shares no factor with 10000, so x takes each value from 0 to 9999 before
        // it repeats; after 9990 comes 27.
        x = std::uint16_t((x + 37) % 10000);
    }
    state.SetLabel(label(state, *cpu));
    state.counters["calls/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["instr/call"] = double(executed) / double(state.iterations());
    benchmark::DoNotOptimize(out.bytes);
}
BENCHMARK(BM_vec_plot)->DenseRange(0, 4);

void BM_ras_pixel(benchmark::State& state) {
    auto cpu = make_cpu(state);
    std::vector<std::uint8_t> image = read_file(std::string(ZV_STAGE_DIR) + "/EPSIBM.RAS");
    if (image.empty()) return state.SkipWithError("EPSIBM.RAS not built");
    CountingOutput out;
    cpu->set_output_handler(&out);
    FarPtr module = cpu->load_image(image.data(), image.size());
    // 120 x 72 dpi, 960 dots across, a band of 24 rows, one colour (DPIH, DPIV and dots across
    // at 0, 2 and 4, last_band_row at 9, MAXCOL at 11).
    FarPtr settings = cpu->allocate_shared(32);
    // Offsets 2 and 4 hold words and 9 and 11 single bytes, so the write width matters as much as
    // the place. All must be written before the set-up call.
    cpu->write16(settings, 120);
    cpu->write16({settings.segment, std::uint16_t(settings.offset + 2)}, 72);
    cpu->write16({settings.segment, std::uint16_t(settings.offset + 4)}, 960);
    cpu->write8({settings.segment, std::uint16_t(settings.offset + 9)}, 23);
    cpu->write8({settings.segment, std::uint16_t(settings.offset + 11)}, 1);
    FarPtr buffer = cpu->allocate_shared(7200);
    FarPtr routine = ModuleCpu::output_routine();
    const std::uint16_t init[] = {routine.segment, routine.offset, settings.segment,
                                  settings.offset};
    cpu->call_far({module.segment, 0}, init, 4);
    std::uint64_t executed = 0;
    std::uint16_t x = 0, y = 0;
    for (auto _ : state) {
        // The buffer address is the same in each call, so the dots build up in one band that is
        // never cleared between iterations.
        const std::uint16_t args[] = {x, y, 1, buffer.segment, buffer.offset};
        RunResult r = cpu->call_far({module.segment, 6}, args, 5);
        if (r.fault != Fault::NONE) return state.SkipWithError(fault_text(r.fault));
        executed += r.instructions;
        // x and y stay inside the 960 by 24 band described by the settings. The pair repeats after
        // 960 calls, since 960 is a multiple of y's cycle of 24.
        x = std::uint16_t((x + 7) % 960);
        y = std::uint16_t((y + 5) % 24);
    }
    state.SetLabel(label(state, *cpu));
    state.counters["calls/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["instr/call"] = double(executed) / double(state.iterations());
}
BENCHMARK(BM_ras_pixel)->DenseRange(0, 4);

}  // namespace

BENCHMARK_MAIN();
