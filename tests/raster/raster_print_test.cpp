// KARTOS printing graph files on the raster printers, run as the user runs it: the example
// graphs on the shipped printer files, drawings whose dots are worked out here from the plot
// space mapping, spills forced with a small MEMORY, and the bad cases (a current directory
// that cannot be written, a scratch file that vanishes, settings that overflow).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "driver/graph_file.h"
#include "tests/raster/raster_support.h"
#include "tools/graph_writer.h"

namespace zv::test {
namespace {

namespace fs = std::filesystem;

struct Cmd {
    bool draw;
    int x, y;
    int pen = -1;  // >= 0: a pen selection before the move or draw
};

std::string graph(const std::vector<Cmd>& cmds, int left_offset = 0, int orientation = 0) {
    tools::GraphHeader h;
    h.device = "P";
    h.left_offset_inches = left_offset;
    h.orientation = orientation;
    tools::GraphWriter w(h);
    for (const Cmd& c : cmds) {
        if (c.pen >= 0) w.pen(static_cast<std::uint8_t>(c.pen));
        if (c.draw)
            w.draw(static_cast<std::int16_t>(c.x), static_cast<std::int16_t>(c.y));
        else
            w.move(static_cast<std::int16_t>(c.x), static_cast<std::int16_t>(c.y));
    }
    return w.bytes();
}

unsigned scale(long v, long m) {
    unsigned long p = static_cast<unsigned long>(v) * static_cast<unsigned long>(m);
    if ((p >> 16) >= 10000) p = (9999ul << 16) | (p & 0xFFFF);
    return static_cast<unsigned>(p / 10000) & 0xFFFF;
}

// The picture of a normal-orientation drawing on a unit kind 3 printer, worked out from the
// plot space: clamped points, the printer's scale, rows counted down from the top.
Bitmap expected_portrait(const std::vector<Cmd>& cmds, int dpih, int dpiv, int width,
                         int left_offset_inches, int width_limit, int maxcol = 1, int bit = 0) {
    const long x_mul = dpih * width, y_mul = dpiv * width;
    const int v = static_cast<int>(7 * dpiv * width / 10);
    struct Seg {
        int c0, r0, c1, r1, colour;
    };
    std::vector<Seg> segs;
    int cx = 0, cy = 0, colour = 1;
    for (const Cmd& c : cmds) {
        if (c.pen >= 0) colour = std::max(1, std::min(c.pen + 1, maxcol));
        const int x = std::clamp(c.x, 0, 10000), y = std::clamp(c.y, 0, 7000);
        if (c.draw) {
            const int ra = v - static_cast<int>(scale(y, y_mul));
            const int rb = v - static_cast<int>(scale(cy, y_mul));
            const int ca = static_cast<int>(scale(x, x_mul));
            const int cb = static_cast<int>(scale(cx, x_mul));
            segs.push_back(ra <= rb ? Seg{ca, ra, cb, rb, colour} : Seg{cb, rb, ca, ra, colour});
        }
        cx = x;
        cy = y;
    }
    int origin = v;
    for (const Seg& s : segs) origin = std::min(origin, s.r0);
    Bitmap b;
    const int offset = left_offset_inches * dpih;
    for (const Seg& s : segs)
        if (!bit || (s.colour & bit))
            reference_line(b, s.c0 + offset, s.r0 - origin, s.c1 + offset, s.r1 - origin,
                           width_limit);
    return b;
}

std::string shipped_cfg(const std::string& name, const std::string& extra = "") {
    std::string s = read_file(source_dir() + "/data/" + name);
    const std::string from = "DEVICE = LPT1";
    const auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << name;
    if (at != std::string::npos) s.replace(at, from.size(), "DEVICE = out.prn");
    return s + extra;
}

std::vector<Cmd> many_short_segments(int n) {
    std::vector<Cmd> cmds;
    for (int i = 0; i < n; ++i) {
        const int x = (i * 37) % 9800, y = (i * 53) % 6800;
        cmds.push_back({false, x, y});
        cmds.push_back({true, x + (i * 7) % 150, y + (i * 11) % 100});
    }
    return cmds;
}

class PrintTest : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = temp_.path().string(); }
    // Prints the graph on the device file P.CFG holding `cfg`; `in_child` prepares kartos.
    RunResult print(const std::string& cfg, const std::string& graph_bytes,
                    const std::string& keys = "", const std::function<void()>& in_child = {}) {
        write_file(dir_ + "/P.CFG", cfg);
        write_file(dir_ + "/G.GRF", graph_bytes);
        fs::remove(dir_ + "/out.prn");
        RunResult r = run_kartos({"G.GRF", "P"}, dir_, keys, {}, in_child);
        EXPECT_TRUE(scratch_files(dir_).empty()) << "scratch file left behind";
        return r;
    }
    std::string printed() { return read_file(dir_ + "/out.prn"); }

    void expect_golden(const Bitmap& got, const std::string& name) {
        const std::string golden = source_dir() + "/tests/raster/golden/" + name + ".pbm";
        Bitmap want;
        const bool have = read_pbm(golden, want);
        if (!have || !got.same_dots(want)) {
            const std::string actual = fs::current_path().string() + "/" + name + ".actual.pbm";
            write_pbm(actual, got);
            ADD_FAILURE() << name << " differs from " << golden << " (actual in " << actual
                          << "): " << (have ? got.differences(want) : "no golden file");
        }
    }
    std::string dir_;
    TempDir temp_{"zv-print"};
};

struct ShippedPrinterCase {
    const char* cfg;
    const char* example;
    bool nine_pin;
};

const ShippedPrinterCase SHIPPED_PRINTER_CASES[] = {
    {"EPSON.CFG", "CHART.GRF", true},     {"EPSONT.CFG", "CHART.GRF", true},
    {"EPSON.CFG", "PORTRAIT.GRF", true},  {"ESCP2.CFG", "CHART.GRF", false},
    {"ESCP2T.CFG", "CHART.GRF", false},   {"ESCP2.CFG", "PORTRAIT.GRF", false},
    {"ESCP2T.CFG", "PORTRAIT.GRF", false}};

void PrintTo(const ShippedPrinterCase& c, std::ostream* os) {
    *os << c.example << " on " << c.cfg;
}

class ShippedPrinter : public PrintTest,
                       public ::testing::WithParamInterface<ShippedPrinterCase> {};

TEST_P(ShippedPrinter, PrintsTheExampleAsItsGoldenPicture) {
    const ShippedPrinterCase& c = GetParam();
    const std::string name = fs::path(c.cfg).stem().string();
    write_file(dir_ + "/" + c.cfg, shipped_cfg(c.cfg));
    const RunResult r = run_kartos({source_dir() + "/examples/" + c.example, name}, dir_, "");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::string data = printed();
    Bitmap got;
    if (c.nine_pin) {
        EscpPage page = decode_escp9(data);
        EXPECT_TRUE(page.unknown.empty()) << page.unknown;
        got = page.colours[0];
    } else {
        std::string messages;
        ASSERT_TRUE(escp2topbm(data, got, &messages)) << messages;
    }
    EXPECT_GT(got.count(), 1000) << c.cfg << " " << c.example;
    expect_golden(got, fs::path(c.example).stem().string() + "-" + name);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShippedPrinter, ::testing::ValuesIn(SHIPPED_PRINTER_CASES),
                         [](const auto& info) {
                             return zv::test::case_name(
                                 info.index,
                                 std::string(info.param.example) + "_" + info.param.cfg);
                         });

TEST_F(PrintTest, ShippedTurnedPrintersPrintTheTopEdgeOfTheDrawing) {
    // A turned page maps plot space y onto LENGTH * 0.7 inches across, but prints only whole
    // inches of it (at most WIDTH): a line just below the top of the plot space must still
    // fall inside the printed width.
    const std::string bytes = graph({{false, 1000, 6950}, {true, 9000, 6950}});
    for (const char* cfg : {"EPSONT.CFG", "ESCP2T.CFG"}) {
        const RunResult r = print(shipped_cfg(cfg), bytes);
        ASSERT_EQ(r.exit_code, 0) << r.out;
        Bitmap got;
        if (std::string(cfg) == "EPSONT.CFG") {
            got = decode_escp9(printed()).colours[0];
        } else {
            ASSERT_TRUE(escp2topbm(printed(), got));
        }
        // 8 of the page's 10 inches down, one dot a row.
        EXPECT_GE(got.count(), 500) << cfg;
    }
}

TEST_F(PrintTest, BothModulesPrintTheSameDotsAtTheSameResolution) {
    for (int unit : {3, 4}) {
        const std::string chart = read_file(source_dir() + "/examples/CHART.GRF");
        // The device name on the command line replaces header line 2.
        write_file(dir_ + "/G.GRF", chart);
        write_file(dir_ + "/A.CFG", raster_cfg(unit, 120, 72, 8, 11, 1, 1, "a.prn", "EPSIBM.RAS"));
        write_file(dir_ + "/B.CFG", raster_cfg(unit, 120, 72, 8, 11, 1, 1, "b.prn", "ESCP2.RAS"));
        ASSERT_EQ(run_kartos({"G.GRF", "A"}, dir_).exit_code, 0);
        ASSERT_EQ(run_kartos({"G.GRF", "B"}, dir_).exit_code, 0);
        const Bitmap nine_pin = decode_escp9(read_file(dir_ + "/a.prn")).colours[0];
        Bitmap escp2;
        ASSERT_TRUE(escp2topbm(read_file(dir_ + "/b.prn"), escp2));
        EXPECT_GT(nine_pin.count(), 1000);
        EXPECT_TRUE(nine_pin.same_dots(escp2)) << unit << ": " << nine_pin.differences(escp2);
    }
}

TEST_F(PrintTest, SmallMemorySpillsButPrintsTheSameBytes) {
    const std::string chart = read_file(source_dir() + "/examples/CHART.GRF");
    for (const char* cfg : {"EPSON.CFG", "ESCP2T.CFG"}) {
        RunResult r = print(shipped_cfg(cfg), chart);
        ASSERT_EQ(r.exit_code, 0) << r.out;
        const std::string in_memory = printed();
        r = print(shipped_cfg(cfg, "MEMORY = 32\r\n"), chart);
        ASSERT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(printed(), in_memory) << cfg;
    }
}

TEST_F(PrintTest, DrawingPrintsTheDotsOfItsClampedScaledSegments) {
    std::vector<Cmd> cmds = {{false, 500, 6500},   {true, 9500, 6500},  {true, 9500, 500},
                             {true, 500, 500},     {true, 500, 6500},   {true, 9500, 500},
                             {false, 500, 500},    {true, 9500, 6500},  {false, -3000, 3500},
                             {true, 30000, 3600},  // far outside: clamped onto the border
                             {false, 5000, 20000}, {true, 5000, -20000}};
    for (int i = 0; i < 40; ++i)
        cmds.push_back({i % 2 == 1, 1000 + i * 200, 1000 + (i * 733) % 5000});
    for (int npass : {0, 7}) {
        for (int left : {0, 1}) {
            const RunResult r =
                print(raster_cfg(3, 120, 72, 8, 11, npass, 1, "out.prn", "EPSIBM.RAS"),
                      graph(cmds, left));
            ASSERT_EQ(r.exit_code, 0) << r.out;
            EXPECT_NE(r.out.find("Dumping Raster..."), std::string::npos);
            const Bitmap got = decode_escp9(printed()).colours[0];
            // A 7200-byte plane holds 8 passes of 900 columns only.
            const Bitmap want =
                expected_portrait(cmds, 120, 72, 8, left, std::min(960, 7200 / (npass + 1)));
            EXPECT_TRUE(got.same_dots(want))
                << npass << " " << left << ": " << got.differences(want);
        }
    }
}

TEST_F(PrintTest, OneDotAndNoSegmentPrintDefinedPages) {
    RunResult r = print(raster_cfg(3, 120, 72, 8, 11, 0, 1, "out.prn", "EPSIBM.RAS"),
                        graph({{false, 5000, 3500}, {true, 5000, 3500}}));
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(decode_escp9(printed()).colours[0].count(), 1);
    r = print(raster_cfg(3, 120, 72, 8, 11, 0, 1, "out.prn", "EPSIBM.RAS"),
              graph({{false, 5000, 3500}}));
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(printed(), std::string("\x1b@\x1bJ\x18\x0c", 6));
}

TEST_F(PrintTest, ColoursPrintOnTheirRibbons) {
    std::vector<Cmd> cmds;
    for (int pen = 0; pen < 3; ++pen) {
        cmds.push_back({false, 1000, 1000 + pen * 2000, pen});
        cmds.push_back({true, 9000, 2000 + pen * 2000});
    }
    const RunResult r =
        print(raster_cfg(3, 120, 72, 8, 11, 0, 3, "out.prn", "EPSIBM.RAS"), graph(cmds));
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EscpPage page = decode_escp9(printed());
    EXPECT_FALSE(page.ribbon_commands.empty());
    // Pen 0 is colour 1 (black plane), pen 1 colour 2 (magenta), pen 2 colour 3 (both).
    const Bitmap black = expected_portrait(cmds, 120, 72, 8, 0, 960, 3, 1);
    const Bitmap magenta = expected_portrait(cmds, 120, 72, 8, 0, 960, 3, 2);
    EXPECT_TRUE(page.colours[0].same_dots(black)) << page.colours[0].differences(black);
    EXPECT_TRUE(page.colours[1].same_dots(magenta)) << page.colours[1].differences(magenta);
    EXPECT_GT(black.count(), 0);
    EXPECT_GT(magenta.count(), 0);
}

TEST_F(PrintTest, CurrentDirectoryThatCannotBeWrittenIsError9) {
    std::vector<Cmd> cmds;
    for (int i = 0; i < 3000; ++i) cmds.push_back({true, (i * 37) % 10000, (i * 91) % 7000});
    write_file(dir_ + "/P.CFG",
               raster_cfg(3, 120, 72, 8, 11, 0, 1, "/dev/null", "EPSIBM.RAS", "MEMORY = 32\r\n"));
    write_file(dir_ + "/G.GRF", graph(cmds));
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
    // As an ordinary user: root would write there anyway.
    const RunResult r = run_kartos({"G.GRF", "P"}, dir_, "",
                                   {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    fs::permissions(dir_, fs::perms::all);
    EXPECT_EQ(r.exit_code, 109) << r.out;
    EXPECT_NE(r.out.find("kartos: Unable to write scratch file TEMP123.A\n"
                         "kartos: TEMP123.A: Permission denied\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(scratch_files(dir_).empty());
}

TEST_F(PrintTest, ScratchFileThatCannotBeWrittenCompletelyIsError9) {
    std::vector<Cmd> cmds;
    for (int i = 0; i < 6000; ++i) cmds.push_back({true, (i * 37) % 10000, (i * 91) % 7000});
    // Files of at most 4 KB: the merged runs outgrow it.
    const RunResult r =
        print(raster_cfg(3, 120, 72, 8, 11, 0, 1, "/dev/null", "EPSIBM.RAS", "MEMORY = 32\r\n"),
              graph(cmds), "", [] {
                  signal(SIGXFSZ, SIG_IGN);
                  const rlimit four_kb{4096, 4096};
                  setrlimit(RLIMIT_FSIZE, &four_kb);
              });
    EXPECT_EQ(r.exit_code, 109) << r.out;
    EXPECT_NE(r.out.find("Unable to write scratch file TEMP123."), std::string::npos) << r.out;
}

// Runs kartos on a graph file whose drawing is followed by a long tail of bytes that draw
// nothing (58h, skipped), and stops it (SIGSTOP) while it reads the tail, so the test can act
// between the spills and the dump: `between` runs once the read position is in the tail, when
// every run is on disk and closed. (The graph file must be a regular file: a FIFO is refused.)
// Where kartos `pid` reads `path`: the offset of its descriptor on it, or -1.
long read_position(pid_t pid, const std::string& path) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fds, ec)) {
        std::error_code link_ec;
        if (fs::read_symlink(e.path(), link_ec) != fs::path(path)) continue;
        const std::string info =
            read_file("/proc/" + std::to_string(pid) + "/fdinfo/" + e.path().filename().string());
        return std::strtol(info.c_str() + info.find("pos:") + 4, nullptr, 10);
    }
    return -1;
}

RunResult run_paused(const std::string& dir, const std::string& graph_bytes,
                     const std::function<void()>& between, const std::string& answer,
                     const std::function<void()>& before_answer) {
    const std::string graph_path = fs::canonical(dir).string() + "/G.GRF";
    // Long enough to be seen while it is read (some 16 million reads of one byte each).
    write_file(graph_path, graph_bytes + std::string(16u << 20, 'X'));
    RunOptions options;
    options.cwd = dir;
    options.input = "";
    options.keep_input_open = true;
    options.merge_stderr = true;
    Process kartos({staged_program("kartos"), "G.GRF", "P"}, options);
    bool acted = false;
    for (int i = 0; i < 20000 && !acted; ++i) {
        // The reader runs up to one block ahead of the command it carries out: past the
        // drawing by more than that, every command of the drawing has been carried out.
        const auto drawn = static_cast<long>(graph_bytes.size() + zv::driver::GRAPH_READ_BLOCK);
        if (read_position(kartos.pid(), graph_path) > drawn) {
            kill(kartos.pid(), SIGSTOP);
            kartos.poll();
            const bool dumping = kartos.out().find("Dumping Raster") != std::string::npos;
            EXPECT_FALSE(dumping) << "stopped too late";
            EXPECT_TRUE(fs::exists(dir + "/TEMP123.A")) << "no spill happened";
            between();
            acted = true;
            kill(kartos.pid(), SIGCONT);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_TRUE(acted) << "never saw the tail being read";
    // Wait for the question (the rest of the tail comes first), then answer it.
    kartos.wait_for_output("Retry or Abort?", std::chrono::seconds(60));
    before_answer();
    kartos.send_input(answer);
    kartos.close_input();
    const RunResult r = kartos.wait();
    fs::remove(graph_path);
    return r;
}

TEST_F(PrintTest, VanishedScratchFileIsError12AndRetryOpensItAgain) {
    const std::string cfg =
        raster_cfg(3, 120, 72, 8, 11, 0, 1, "out.prn", "EPSIBM.RAS", "MEMORY = 40\r\n");
    const std::string bytes = graph(many_short_segments(4000));
    // The same drawing from a plain file: what the printer must get in the end.
    RunResult plain = print(cfg, bytes);
    ASSERT_EQ(plain.exit_code, 0) << plain.out;
    const std::string whole = printed();
    fs::remove(dir_ + "/G.GRF");
    fs::remove(dir_ + "/out.prn");

    std::string saved;
    const RunResult r = run_paused(
        dir_, bytes,
        [&] {
            saved = read_file(dir_ + "/TEMP123.A");
            fs::remove(dir_ + "/TEMP123.A");
        },
        "xR", [&] { write_file(dir_ + "/TEMP123.A", saved); });
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("TEMP123 file not found - replace disk; Retry or Abort?"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(saved.empty());
    EXPECT_EQ(printed(), whole);
    EXPECT_TRUE(scratch_files(dir_).empty());
}

TEST_F(PrintTest, VanishedScratchFileAbortedEnds112WithNoScratchFileLeft) {
    write_file(dir_ + "/P.CFG",
               raster_cfg(3, 120, 72, 8, 11, 0, 1, "out.prn", "EPSIBM.RAS", "MEMORY = 40\r\n"));
    const RunResult r = run_paused(
        dir_, graph(many_short_segments(4000)), [&] { fs::remove(dir_ + "/TEMP123.A"); }, "a",
        [] {});
    EXPECT_EQ(r.exit_code, 112) << r.out;
    EXPECT_TRUE(scratch_files(dir_).empty());
}

TEST_F(PrintTest, PrinterThatFailsAbortedEnds100WithNoScratchFileLeft) {
    // /dev/full fails every write: the first byte of ras_init is offered for Retry; R tries
    // it again, then the end of input answers Abort. The runs of the spilled drawing go too.
    const RunResult r =
        print(raster_cfg(3, 120, 72, 8, 11, 0, 1, "/dev/full", "EPSIBM.RAS", "MEMORY = 32\r\n"),
              graph(many_short_segments(3000)), "R");
    EXPECT_EQ(r.exit_code, 100) << r.out;
    const auto first = r.out.find("writing device");
    ASSERT_NE(first, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("writing device", first + 1), std::string::npos) << "no retry";
}

struct OverflowCase {
    int unit, dpih, dpiv, width, length, npass, maxcol;
};

const OverflowCase OVERFLOW_CASES[] = {
    {3, 30000, 72, 30, 11, 0, 1},  // dots_across wraps below 0
    {3, 240, 30000, 8, 11, 0, 1},  // dots_down wraps
    {4, 120, 30000, 8, 300, 0, 1}, {4, 30000, 72, 300, 11, 0, 1},
    {3, 240, 72, 13, 11, 255, 1},  // 256-row bands
    {3, 240, 72, 13, 11, 32, 1},   // 8 * 32 + 7 keeps 7 of its 8 bits: 8-row bands
    {3, 120, 0, 8, 11, 0, 1},      // no rows at all
    {3, 0, 72, 0, 11, 0, 1},       // no columns at all
    {3, 120, 72, 8, 11, 0, 255},   // a MAXCOL without its own buffer size
    {3, 120, 72, 8, 11, 0, 0},
};

void PrintTo(const OverflowCase& c, std::ostream* os) {
    *os << "unit " << c.unit << ", " << c.dpih << "x" << c.dpiv << " dpi, " << c.width << "x"
        << c.length << " inches, npass " << c.npass << ", maxcol " << c.maxcol;
}

class OverflowingSettings : public PrintTest, public ::testing::WithParamInterface<OverflowCase> {};

// On both printer modules.
TEST_P(OverflowingSettings, GiveADefinedOutcome) {
    const OverflowCase& c = GetParam();
    const std::string bytes = graph({{false, 0, 0},
                                     {true, 10000, 7000},
                                     {true, 10000, 0},
                                     {true, 0, 7000, 1},
                                     {false, 5000, 0},
                                     {true, 5000, 7000, 4}});
    for (const char* module : {"EPSIBM.RAS", "ESCP2.RAS"}) {
        const RunResult r = print(raster_cfg(c.unit, c.dpih, c.dpiv, c.width, c.length, c.npass,
                                             c.maxcol, "out.prn", module),
                                  bytes);
        EXPECT_EQ(r.exit_code, 0) << module << " " << c.dpih << "/" << c.dpiv << " " << c.width
                                  << "x" << c.length << " npass " << c.npass << ": " << r.out;
        const std::string data = printed();
        EXPECT_EQ(data.substr(0, 2), "\x1b@");
        if (std::string(module) == "EPSIBM.RAS") {
            const EscpPage page = decode_escp9(data);
            EXPECT_FALSE(page.truncated);
            EXPECT_TRUE(page.unknown.empty()) << page.unknown;
            EXPECT_EQ(page.form_feeds, 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OverflowingSettings, ::testing::ValuesIn(OVERFLOW_CASES),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace zv::test

namespace zv::test {
namespace {

// Starts kartos once for each argument list, all at the same time in `dir`, and waits for
// every one; stdin is empty, stdout and stderr are collected for each run.
std::vector<RunResult> run_kartos_at_once(const std::vector<std::vector<std::string>>& jobs,
                                          const std::string& dir) {
    RunOptions options;
    options.cwd = dir;
    options.merge_stderr = true;
    std::vector<std::unique_ptr<Process>> runs;
    for (const auto& args : jobs) {
        std::vector<std::string> argv = {staged_program("kartos")};
        argv.insert(argv.end(), args.begin(), args.end());
        runs.push_back(std::make_unique<Process>(argv, options));
    }
    std::vector<RunResult> results;
    for (auto& run : runs) results.push_back(run->wait());
    return results;
}

class ConcurrentRuns : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override { dir_ = temp_.path().string(); }
    std::string dir_;
    TempDir temp_{"zv-concurrent"};
};

TEST_P(ConcurrentRuns, EachPrintsWhatItPrintsAloneAndLeavesNothing) {
    // Every run spills several runs through a 32 KB heap, each its own drawing to its
    // own printer file, all in one directory.
    const int runs = GetParam();
    std::vector<std::vector<std::string>> jobs;
    std::vector<std::string> alone;
    for (int i = 0; i < runs; ++i) {
        const std::string n = std::to_string(i);
        write_file(dir_ + "/P" + n + ".CFG", raster_cfg(3, 120, 72, 8, 11, 0, 1, "out" + n + ".prn",
                                                        "EPSIBM.RAS", "MEMORY = 32\r\n"));
        write_file(dir_ + "/G" + n + ".GRF", graph(many_short_segments(10000 + 1000 * i)));
        jobs.push_back({"G" + n + ".GRF", "P" + n});
        const RunResult r = run_kartos(jobs.back(), dir_);
        ASSERT_EQ(r.exit_code, 0) << r.out;
        alone.push_back(read_file(dir_ + "/out" + n + ".prn"));
        ASSERT_FALSE(alone.back().empty());
        fs::remove(dir_ + "/out" + n + ".prn");
    }
    // Another program's file under the first name of the series: no run may touch it.
    write_file(dir_ + "/TEMP123.A", "not a run of these");
    const std::vector<RunResult> together = run_kartos_at_once(jobs, dir_);
    for (int i = 0; i < runs; ++i) {
        EXPECT_EQ(together[i].exit_code, 0) << i << ": " << together[i].out;
        EXPECT_TRUE(read_file(dir_ + "/out" + std::to_string(i) + ".prn") == alone[i])
            << "run " << i << " of " << runs << " printed something else";
    }
    EXPECT_EQ(scratch_files(dir_), (std::vector<std::string>{"TEMP123.A"}));
    EXPECT_EQ(read_file(dir_ + "/TEMP123.A"), "not a run of these");
}

INSTANTIATE_TEST_SUITE_P(Runs, ConcurrentRuns, ::testing::Values(2, 3, 8),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "_at_once";
                         });

}  // namespace
}  // namespace zv::test
