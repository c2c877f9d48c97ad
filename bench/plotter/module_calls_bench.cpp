// Module calls per second: vec_plot of PENPLOT.VEC on the module CPU, as the plotter
// back-end makes it (a point and its prefix, two put_counted calls), into a plain file and
// into a character device; ras_pixel of EPSIBM.RAS as the raster dump makes it; beside them
// the bare cost of an entry call that returns at once, and the CPU's emulated instructions per
// second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "driver/backends/device_module.h"
#include "driver/backends/output_channel.h"
#include "driver/data_file.h"
#include "driver/module_binding.h"
#include "platform/cpu/cpu_kinds.h"

namespace {

using namespace zv;

void bind_penplot(const char* device) {
    driver::reset_device_module();
    driver::program_directory = std::string(ZV_STAGE_DIR) + "/";
    driver::bind_vector_module("PENPLOT.VEC");
    driver::set_output_stream(driver::open_device(device));
}

// Argument 0: output to a plain file (buffered, as a plot file); 1: to /dev/null, a
// character device, written unbuffered with one write per byte as a port is.
void BM_vec_plot(benchmark::State& state) {
    bind_penplot(state.range(0) == 0 ? "/tmp/zv-bench-vec-plot.hpgl" : "/dev/null");
    const std::uint8_t pd[] = {';', 'P', 'D'};
    cpu::FarPtr prefix = driver::module_cpu().place_counted(pd, 3);
    driver::vec_init(prefix);
    std::uint64_t before = driver::module_cpu().instructions_total();
    std::uint16_t x = 0;
    for (auto _ : state) {
        driver::vec_plot(x, static_cast<std::uint16_t>(7000 - x % 7000), prefix);
        x = static_cast<std::uint16_t>((x + 37) % 10000);
    }
    double instructions = static_cast<double>(driver::module_cpu().instructions_total() - before);
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["instr/call"] = instructions / static_cast<double>(state.iterations());
    state.counters["instr/s"] = benchmark::Counter(instructions, benchmark::Counter::kIsRate);
    driver::close_device(driver::output_stream);
    std::remove("/tmp/zv-bench-vec-plot.hpgl");
}
BENCHMARK(BM_vec_plot)->Arg(0)->Arg(1);

// ras_pixel of EPSIBM.RAS as the raster dump makes it, through the driver's entry call (the
// output bound, the fault check) rather than the bare CPU call of bench_cpu: 120 x 72 dpi,
// 960 dots across, a band of 24 rows, one colour.
void BM_ras_pixel(benchmark::State& state) {
    driver::reset_device_module();
    driver::program_directory = std::string(ZV_STAGE_DIR) + "/";
    driver::bind_raster_module("EPSIBM.RAS");
    driver::set_output_stream(driver::open_device("/tmp/zv-bench-ras-pixel.prn"));
    cpu::ModuleCpu& cpu = driver::module_cpu();
    const cpu::FarPtr settings = cpu.allocate_shared(32);
    cpu.write16(settings, 120);
    cpu.write16({settings.segment, static_cast<std::uint16_t>(settings.offset + 2)}, 72);
    cpu.write16({settings.segment, static_cast<std::uint16_t>(settings.offset + 4)}, 960);
    cpu.write8({settings.segment, static_cast<std::uint16_t>(settings.offset + 9)}, 23);
    cpu.write8({settings.segment, static_cast<std::uint16_t>(settings.offset + 11)}, 1);
    const cpu::FarPtr buffer = cpu.allocate_shared(7200);
    driver::ras_init(settings);
    std::uint64_t before = cpu.instructions_total();
    std::uint16_t x = 0, y = 0;
    for (auto _ : state) {
        driver::ras_pixel(x, y, 1, buffer);
        x = static_cast<std::uint16_t>((x + 7) % 960);
        y = static_cast<std::uint16_t>((y + 5) % 24);
    }
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["instr/call"] = static_cast<double>(cpu.instructions_total() - before) /
                                   static_cast<double>(state.iterations());
    driver::close_device(driver::output_stream);
    std::remove("/tmp/zv-bench-ras-pixel.prn");
}
BENCHMARK(BM_ras_pixel);

// Argument: 0 libx86emu, 1 our 8086 interpreter.
cpu::CpuKind kind_of(const benchmark::State& state) {
    return state.range(0) == 0 ? cpu::CpuKind::X86EMU : cpu::CpuKind::I8086;
}

void BM_empty_entry_call(benchmark::State& state) {
    auto cpu = cpu::make_module_cpu(kind_of(state));
    if (!cpu) {
        state.SkipWithError("CPU not built in");
        return;
    }
    const std::uint8_t retf8[] = {0xCA, 0x08, 0x00};
    cpu::FarPtr entry = cpu->load_image(retf8, sizeof retf8);
    const std::uint16_t words[] = {1, 2, 3, 4};
    for (auto _ : state) benchmark::DoNotOptimize(cpu->call_far(entry, words, 4));
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_empty_entry_call)->Arg(0)->Arg(1);

void BM_instructions(benchmark::State& state) {
    auto cpu = cpu::make_module_cpu(kind_of(state));
    if (!cpu) {
        state.SkipWithError("CPU not built in");
        return;
    }
    // mov cx, 10000; a: add ax, bx; inc bx; loop a; retf
    const std::uint8_t code[] = {0xB9, 0x10, 0x27, 0x01, 0xD8, 0x43, 0xE2, 0xFB, 0xCB};
    cpu::FarPtr entry = cpu->load_image(code, sizeof code);
    std::uint64_t before = cpu->instructions_total();
    for (auto _ : state) benchmark::DoNotOptimize(cpu->call_far(entry, nullptr, 0));
    state.counters["instr/s"] = benchmark::Counter(
        static_cast<double>(cpu->instructions_total() - before), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_instructions)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
