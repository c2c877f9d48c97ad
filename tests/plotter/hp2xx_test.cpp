// The HP-GL that kartos writes, checked against a real peer: hp2xx renders it into a PBM
// bitmap, which is compared with the drawing the graph file describes (its points clamped
// into the plot space and drawn as lines). The frame of the chart fixes the bitmap's scale,
// which must also be the plotter's: 1 unit = 0.025 mm, so 1016 units an inch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "driver/backend.h"
#include "driver/backends/device_module.h"
#include "driver/backends/plotter_settings.h"
#include "driver/graph_file.h"
#include "platform/dos/console.h"
#include "tests/plotter/kartos_run.h"
#include "tests/support/pnm.h"

namespace zv::test {
namespace {

struct Bitmap {
    int width = 0, height = 0;
    std::vector<std::uint8_t> dots;  // 1 = black
    bool at(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height && dots[y * width + x];
    }
    void set(int x, int y) {
        if (x >= 0 && y >= 0 && x < width && y < height) dots[y * width + x] = 1;
    }
};

// Reads a binary PBM (P4).
Bitmap read_pbm(const std::string& bytes) {
    Bitmap b;
    std::istringstream in(bytes);
    std::string magic;
    in >> magic;
    if (magic != "P4") return b;
    auto skip = [&] {
        in >> std::ws;
        while (in.peek() == '#') {
            std::string line;
            std::getline(in, line);
            in >> std::ws;
        }
    };
    skip();
    in >> b.width;
    skip();
    in >> b.height;
    in.get();
    b.dots.assign(static_cast<std::size_t>(b.width) * b.height, 0);
    int row_bytes = (b.width + 7) / 8;
    for (int y = 0; y < b.height; ++y) {
        for (int i = 0; i < row_bytes; ++i) {
            int byte = in.get();
            for (int bit = 0; bit < 8; ++bit) {
                int x = i * 8 + bit;
                if (x < b.width && (byte & (0x80 >> bit))) b.dots[y * b.width + x] = 1;
            }
        }
    }
    return b;
}

struct Segment {
    double x0, y0, x1, y1;
};

// The chart: a frame around the plot space, ticks, a sine curve, a curve that leaves the
// plot space and is clamped, a dashed diagonal, in several pens.
struct Chart {
    GraphBuilder graph{"PLOT"};
    std::vector<Segment> drawn;
    double cx = 0, cy = 0;

    static double clamp(double v, double hi) { return v < 0 ? 0 : v > hi ? hi : v; }
    void move(int x, int y) {
        graph.move(x, y);
        cx = clamp(x, 10000);
        cy = clamp(y, 7000);
    }
    void draw(int x, int y) {
        graph.draw(x, y);
        double nx = clamp(x, 10000), ny = clamp(y, 7000);
        drawn.push_back({cx, cy, nx, ny});
        cx = nx;
        cy = ny;
    }
};

Chart make_chart(int curve_shift) {
    Chart c;
    c.graph.pen(15);  // carousel pen 1
    c.move(0, 0);
    c.draw(10000, 0);
    c.draw(10000, 7000);
    c.draw(0, 7000);
    c.draw(0, 0);
    for (int x = 1000; x < 10000; x += 1000) {
        c.move(x, 0);
        c.draw(x, 150);
    }
    c.graph.pen(14);  // pen 2
    c.move(500, 3500 + curve_shift);
    for (int i = 1; i <= 300; ++i) {
        double x = 500 + i * 30.0;
        c.draw(static_cast<int>(x),
               static_cast<int>(3500 + curve_shift + 2500 * std::sin(i / 30.0)));
    }
    c.graph.pen(13);  // pen 3
    c.move(1000, 1000);
    for (int i = 1; i <= 40; ++i) {
        c.draw(1000 + i * 300, 1000 + i * 150 + (i % 2) * 4000);  // jumps above 7000: clamped
    }
    c.graph.pen(12);  // pen 4
    for (int i = 0; i < 20; ++i) {
        c.move(2000 + i * 300, 6000 - i * 200);
        c.draw(2150 + i * 300, 5900 - i * 200);
    }
    return c;
}

void draw_line(Bitmap& b, double x0, double y0, double x1, double y1) {
    int steps = static_cast<int>(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
    for (int i = 0; i <= steps; ++i) {
        double t = static_cast<double>(i) / steps;
        b.set(static_cast<int>(std::lround(x0 + (x1 - x0) * t)),
              static_cast<int>(std::lround(y0 + (y1 - y0) * t)));
    }
}

// Share of the black dots of `a` that have a black dot of `b` within `reach` dots.
double covered(const Bitmap& a, const Bitmap& b, int reach) {
    return share_near(
        a.width, a.height, [&](int x, int y) { return a.at(x, y); },
        [&](int x, int y) { return b.at(x, y); }, reach);
}

struct Rendered {
    Bitmap bitmap;
    int left = 0, right = 0, top = 0, bottom = 0;
    std::string log;
};

// hp2xx run in `dir` with these arguments; its messages in `out`.
RunResult hp2xx_in(const TempDir& dir, const std::vector<std::string>& args) {
    RunOptions options;
    options.cwd = dir.path();
    options.merge_stderr = true;
    std::vector<std::string> argv = {"hp2xx"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, options);
}

Rendered render_with_hp2xx(const TempDir& dir, const std::string& hpgl_name) {
    Rendered r;
    const RunResult hp2xx = hp2xx_in(
        dir, {"-m", "pbm", "-c11111111", "-p1", "-t", "-d", "100", "-f", "out.pbm", hpgl_name});
    if (hp2xx.exit_code != 0) return r;
    r.log = hp2xx.out;
    r.bitmap = read_pbm(dir.get("out.pbm"));
    r.left = r.bitmap.width;
    r.top = r.bitmap.height;
    r.right = r.bottom = -1;
    for (int y = 0; y < r.bitmap.height; ++y)
        for (int x = 0; x < r.bitmap.width; ++x)
            if (r.bitmap.at(x, y)) {
                r.left = std::min(r.left, x);
                r.right = std::max(r.right, x);
                r.top = std::min(r.top, y);
                r.bottom = std::max(r.bottom, y);
            }
    return r;
}

// The chart's segments drawn in the frame that hp2xx's bitmap shows.
Bitmap expected_drawing(const Chart& chart, const Rendered& r) {
    Bitmap e;
    e.width = r.bitmap.width;
    e.height = r.bitmap.height;
    e.dots.assign(r.bitmap.dots.size(), 0);
    double sx = (r.right - r.left) / 10000.0, sy = (r.bottom - r.top) / 7000.0;
    for (const Segment& s : chart.drawn)
        draw_line(e, r.left + s.x0 * sx, r.bottom - s.y0 * sy, r.left + s.x1 * sx,
                  r.bottom - s.y1 * sy);
    return e;
}

TEST(Hp2xxRendering, TheChartRendersAsTheGraphDescribesIt) {
    TempDir dir;
    Chart chart = make_chart(0);
    dir.put("chart.gra", chart.graph.bytes());
    dir.put("PLOT.CFG", plotter_cfg("chart.hpgl"));
    dir.put("draft.fnt", tiny_font());
    KartosRun run = run_kartos(dir, {"chart.gra"});
    ASSERT_EQ(run.exit_code, 0) << run.console;

    Rendered r = render_with_hp2xx(dir, "chart.hpgl");
    ASSERT_GT(r.bitmap.width, 0) << r.log;
    EXPECT_NE(r.log.find("HPGL command(s) ignored: 0"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("Coordinate range: (0, 0) ... (10000, 7000)"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("Pens used: 1 2 3 4 8"), std::string::npos) << r.log;
    // 10000 plotter units at 100 dots an inch and 1016 units an inch.
    EXPECT_NEAR(r.right - r.left, 10000 * 100 / 1016.0, 3);
    EXPECT_NEAR(r.bottom - r.top, 7000 * 100 / 1016.0, 3);

    Bitmap expected = expected_drawing(chart, r);
    double right_a = covered(expected, r.bitmap, 2), right_b = covered(r.bitmap, expected, 2);
    EXPECT_GT(right_a, 0.999);
    EXPECT_GT(right_b, 0.999);

    // The comparison tells drawings apart: the same chart with its curve moved by 80 units
    // (8 dots) does not pass.
    Chart moved = make_chart(80);
    Bitmap wrong = expected_drawing(moved, r);
    double wrong_a = covered(wrong, r.bitmap, 2), wrong_b = covered(r.bitmap, wrong, 2);
    EXPECT_LT(std::min(wrong_a, wrong_b), 0.97) << wrong_a << " " << wrong_b;
}

TEST(Hp2xxRendering, ATurnedPageIsTheSameChartAQuarterTurnAround) {
    // Normal: a horizontal line along the bottom and a vertical one at the left. Turned, the
    // plot space's x runs up the plotter and its y runs right to left.
    TempDir dir;
    GraphBuilder g("PLOT", 1);
    g.move(0, 0).draw(7000, 0).draw(7000, 10000).draw(0, 10000).draw(0, 0);  // frame
    g.move(0, 0).draw(3500, 2000);                                           // diagonal
    dir.put("turned.gra", g.bytes());
    dir.put("PLOT.CFG", plotter_cfg("turned.hpgl"));
    dir.put("draft.fnt", tiny_font());
    ASSERT_EQ(run_kartos(dir, {"turned.gra"}).exit_code, 0);
    EXPECT_EQ(dir.get("turned.hpgl"),
              "IN;SP1;PA;SP8;PU10000,0;PD10000,7000,0,7000,0,0,10000,0;PU10000,0;PD8000,3500;SP0;");
    Rendered r = render_with_hp2xx(dir, "turned.hpgl");
    ASSERT_GT(r.bitmap.width, 0) << r.log;
    EXPECT_NEAR(r.right - r.left, 10000 * 100 / 1016.0, 3);  // landscape on the plotter
    // The diagonal ends at plotter (8000, 3500): right of the middle, half way up.
    int x = r.left + static_cast<int>(std::lround(8000 * (r.right - r.left) / 10000.0));
    int y = r.bottom - static_cast<int>(std::lround(3500 * (r.bottom - r.top) / 7000.0));
    bool near = false;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) near = near || r.bitmap.at(x + dx, y + dy);
    EXPECT_TRUE(near);
}

// The expected drawing of a graph file: the driver core interprets it (header, pens, text in
// the shipped font, clamping, the turn of a portrait page) into a recording back-end, and every
// draw becomes a line in hp2xx's fixed frame: dot (1 + x s, 1 + (7000 - y) s), s = 100/1016.
std::vector<Segment> recorded;

void record_start(driver::UnitKind) {
    driver::device_scale = {driver::plotter_settings.HORRES, 1000, driver::plotter_settings.VERRES,
                            1000};
}
void record_line(std::uint16_t x0, std::uint16_t y0, std::uint16_t x1, std::uint16_t y1,
                 driver::PenAction action) {
    if (action != driver::PenAction::MOVE)
        recorded.push_back({double(x0), double(y0), double(x1), double(y1)});
}
void record_pen(std::uint8_t) {}
void record_finish() {}
const driver::BackendOps recording = {record_start, record_line, record_pen, record_finish};

std::vector<Segment> segments_of(const TempDir& dir, const std::string& graph) {
    recorded.clear();
    // The in-process run looks for its data files in the current directory: the test
    // program's own directory is not the program directory.
    for (const char* f : {"PENPLOT.VEC", "draft.fnt"})
        std::filesystem::copy_file(std::string(ZV_STAGE_DIR) + "/" + f, dir.file(f),
                                   std::filesystem::copy_options::overwrite_existing);
    const CurrentDirectory in_dir(dir.path());
    driver::reset_driver_state();
    driver::set_backend(driver::BackendSelector::PEN_PLOTTER, &recording);
    std::string argv0 = kartos_path();
    const char* argv[] = {argv0.c_str(), graph.c_str(), "PLOT"};
    dos::set_key_source([] { return -1; });
    dos::set_console_sink([](const char*, std::size_t) {});
    int code = driver::run_kartos(3, argv);
    dos::set_console_sink(nullptr);
    dos::set_key_source(nullptr);
    driver::reset_backends();
    driver::reset_device_module();
    EXPECT_EQ(code, 0);
    return recorded;
}

TEST(Hp2xxRendering, TheExampleGraphsRenderAsTheDriverDrawsThem) {
    int examples = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(ZV_SOURCE_DIR) + "/examples")) {
        if (entry.path().extension() != ".GRF") continue;
        ++examples;
        std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        TempDir dir;
        std::filesystem::copy_file(entry.path(), dir.file(name));
        dir.put("PLOT.CFG", plotter_cfg("out.hpgl"));
        KartosRun run = run_kartos(dir, {name, "PLOT"});
        ASSERT_EQ(run.exit_code, 0) << run.console;

        const RunResult hp2xx =
            hp2xx_in(dir, {"-m", "pbm", "-c11111111", "-p1", "-t", "-d", "100", "-x", "0", "-X",
                           "10000", "-y", "0", "-Y", "7000", "-f", "out.pbm", "out.hpgl"});
        ASSERT_EQ(hp2xx.exit_code, 0) << hp2xx.out;
        const std::string& log = hp2xx.out;
        EXPECT_NE(log.find("HPGL command(s) ignored: 0"), std::string::npos) << log;
        Bitmap got = read_pbm(dir.get("out.pbm"));
        ASSERT_GT(got.width, 900) << log;

        std::vector<Segment> segments = segments_of(dir, name);
        ASSERT_GT(segments.size(), 100u);
        Bitmap expected;
        expected.width = got.width;
        expected.height = got.height;
        expected.dots.assign(got.dots.size(), 0);
        const double s = 100.0 / 1016.0;
        for (const Segment& g : segments)
            draw_line(expected, 1 + g.x0 * s, 1 + (7000 - g.y0) * s, 1 + g.x1 * s,
                      1 + (7000 - g.y1) * s);
        EXPECT_GT(covered(expected, got, 2), 0.99);
        EXPECT_GT(covered(got, expected, 2), 0.99);
    }
    EXPECT_GE(examples, 1);
}

}  // namespace
}  // namespace zv::test
