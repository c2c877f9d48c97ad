// How long the screen operations PREPARO repeats most take: a full-page fill (clear_screen),
// a text line, the one-row scroll of a device list column, and the message box's save and
// restore, on a colour adapter (retrace-synchronised) and a monochrome one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "setup/screen/headless_pc.h"
#include "setup/screen/text_screen.h"

namespace {

using namespace zv::textscreen;

HeadlessPc::Adapter adapter_of(const benchmark::State& state) {
    return state.range(0) ? HeadlessPc::Adapter::MONO : HeadlessPc::Adapter::COLOUR;
}

void start(HeadlessPc& machine) {
    use_pc(machine);
    reset_text_screen();
    init_attributes();
    init_video();
    clear_screen();
}

void BM_ClearScreen(benchmark::State& state) {
    HeadlessPc machine(adapter_of(state));
    start(machine);
    for (auto _ : state) {
        clear_screen();
        benchmark::DoNotOptimize(machine.character(0, 1));
    }
    use_default_pc();
}

void BM_PutTextLine(benchmark::State& state) {
    HeadlessPc machine(adapter_of(state));
    start(machine);
    const std::string line(80, 'x');
    for (auto _ : state) {
        put_text_at(0, 12, attributes.attr_list, line.c_str());
    }
    use_default_pc();
}

void BM_ScrollListColumn(benchmark::State& state) {
    HeadlessPc machine(adapter_of(state));
    start(machine);
    for (auto _ : state) {
        move_rows(5, 15, 12, 5, 14);
        set_bar(6, 19, 11);
        show_bar();
    }
    use_default_pc();
}

void BM_MessageBoxSaveRestore(benchmark::State& state) {
    HeadlessPc machine(adapter_of(state));
    start(machine);
    std::vector<std::uint8_t> buffer(save_buffer_bytes(60, 3));
    for (auto _ : state) {
        save_area(buffer.data(), 10, 10, 60, 3);
        restore_area(buffer.data(), 10, 10, 60, 3);
    }
    use_default_pc();
}

// Argument 0: colour adapter, 1: monochrome adapter.
BENCHMARK(BM_ClearScreen)->Arg(0)->Arg(1);
BENCHMARK(BM_PutTextLine)->Arg(0)->Arg(1);
BENCHMARK(BM_ScrollListColumn)->Arg(0)->Arg(1);
BENCHMARK(BM_MessageBoxSaveRestore)->Arg(0)->Arg(1);

}  // namespace
