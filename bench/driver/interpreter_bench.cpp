// The driver core's own cost: a graph file of short segments read, clamped, scaled and handed
// to a back-end that does nothing, in process, and text drawn from the stroke font. Reports
// commands (or glyphs) per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "driver/backend.h"
#include "driver/errors.h"
#include "driver/graph_file.h"
#include "driver/plot_space.h"
#include "driver/stroke_font.h"
#include "platform/dos/console.h"
#include "tools/graph_writer.h"

namespace {

using namespace zv;

// Measures the driver with its output cut off, once through a whole graph file and once through
// text drawing alone. setup resets the driver and puts the null back-end behind each selector, so
// lines travel the driver's path and end in null_line. Scratch supplies a temporary working
// directory with the font and a device file, and must exist before the driver looks for either.
void null_start(driver::UnitKind) {
    driver::device_scale = {639, 10000, 1396, 30000};
}
void null_line(std::uint16_t fx, std::uint16_t fy, std::uint16_t tx, std::uint16_t ty,
               driver::PenAction) {
    benchmark::DoNotOptimize(fx + fy + tx + ty);
}
void null_pen(std::uint8_t) {}
void null_finish() {}
const driver::BackendOps null_backend = {null_start, null_line, null_pen, null_finish};
int no_key() {
    return -1;
}

struct Scratch {
    std::string dir;
    Scratch() {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char tmpl[] = "/tmp/zvbenchXXXXXX";
        dir = std::string(mkdtemp(tmpl)) + "/";
        std::string cmd = "cp '" ZV_SOURCE_DIR "/data/draft.fnt' '" + dir + "draft.fnt'";
        if (std::system(cmd.c_str()) != 0) std::abort();
        FILE* f = std::fopen((dir + "NULL.CFG").c_str(), "wb");
        std::fputs("UNIT=0\r\n", f);
        std::fclose(f);
        // The driver is given bare file names such as SEG.GRF, so the process has to work from
        // this directory.
        if (chdir(dir.c_str()) != 0) std::abort();
    }
    ~Scratch() {
        // Leaves the directory before deleting it; if that fails, nothing is deleted.
        if (chdir("/") == 0) std::system(("rm -rf '" + dir + "'").c_str());
    }
};

Scratch& scratch() {
    // Made on first use, shared by both benchmarks and removed at process exit.
    static Scratch s;
    return s;
}

void setup() {
    // The reset comes first so that the back-end and key source installed below stay in force.
    driver::reset_driver_state();
    for (int i = 0; i < driver::BACKEND_SELECTORS; ++i)
        driver::set_backend(static_cast<driver::BackendSelector>(i), &null_backend);
    dos::set_key_source(no_key);
}

void BM_SegmentsThroughTheInterpreter(benchmark::State& state) {
    const int segments = static_cast<int>(state.range(0));
    tools::GraphHeader h;
    h.device = "NULL";
    tools::GraphWriter g(h);
    g.move(0, 3500);
    for (int i = 0; i < segments; ++i) {
        // A zigzag that also leaves the plot space now and then.
        g.draw(static_cast<std::int16_t>((i * 7) % 10400),
               static_cast<std::int16_t>((i * 13) % 7300));
    }
    g.save(scratch().dir + "SEG.GRF");
    const char* argv[] = {"kartos", "SEG.GRF"};
    for (auto _ : state) {
        // Part of the timed work, since each run must start from a reset driver.
        setup();
        driver::run_kartos(2, argv);
    }
    state.SetItemsProcessed(state.iterations() * segments);
}
BENCHMARK(BM_SegmentsThroughTheInterpreter)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_StrokeText(benchmark::State& state) {
    // Called for its side effect: the directory change that puts the font within reach.
    scratch();
    setup();
    driver::start_plotting(driver::UnitKind::SCREEN_HIGH, 0);
    std::string text;
    for (int c = 32; c < 127; ++c) text += static_cast<char>(c);
    for (auto _ : state) {
        // Goes back to the same point each time, so one string's end does not shift the next.
        driver::plot_space.current = {100, 3000};
        driver::draw_text(reinterpret_cast<const std::uint8_t*>(text.c_str()), 3);
    }
    // The text holds characters 32 to 126, so each iteration counts as 95 glyphs.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_StrokeText);

}  // namespace

BENCHMARK_MAIN();
