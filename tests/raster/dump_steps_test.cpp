// The whole raster path against a plain step-by-step model of it: records stored and spilled
// into runs, the first-record quicksort recursing into both parts, the refill merge, the band
// walk and the line stepping, all written out as the steps read, with no shortcut.
//
// The printer keeps records of equal rows in the order drawn, where the quicksort leaves them
// in the order its exchanges give; nothing else may differ. So the model runs twice: with a
// stable sort of the whole drawing, where a logging raster module (fixtures/calllog.ras.asm)
// shows every entry call of the dump and the test compares the exact order of the dots, the
// band count and the zeroing of the buffer; and with the quicksort and its runs as first
// written down, whose dots are replayed through the real raster modules: the printer data
// must be the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "driver/backends/device_module.h"
#include "driver/backends/output_channel.h"
#include "driver/backends/raster_printer.h"
#include "driver/backends/raster_settings.h"
#include "driver/backends/raster_store.h"
#include "driver/errors.h"
#include "driver/heap.h"
#include "driver/module_binding.h"
#include "tests/raster/raster_support.h"

namespace zv::driver::raster {
namespace {

struct Line {
    int x0, y0, x1, y1;
    int pen;
};

struct Rec {
    std::int16_t c0, r0, c1, r1, colour;
};

struct Model {
    bool turned = false;
    int npass = 0, maxcol = 1, left_offset = 0;
    std::int16_t down = 0;
    int per_run = 0;        // records a spill takes (0: no spill)
    int store_heap_kb = 0;  // a heap this small when the store starts: small blocks, no spill
    std::vector<Rec> list;
    std::vector<std::vector<Rec>> runs;
    bool stable = false;  // sort the whole drawing, equal rows as drawn, and never spill
    std::int16_t minimum_row = 0;
    std::string log;

    static void sort(std::vector<Rec>& a, int lo, int hi) {
        int p = lo, q = hi;
        while (p != q) {
            while (p != q && a[p].r0 < a[q].r0) --q;
            if (p != q) std::swap(a[p], a[q]), ++p;
            while (p != q && a[p].r0 < a[q].r0) ++p;
            if (p != q) std::swap(a[p], a[q]), --q;
        }
        if (p != lo && p - 1 != lo) sort(a, lo, p - 1);
        if (p != hi && p + 1 != hi) sort(a, p + 1, hi);
    }
    void sort_list() {
        if (stable) {
            std::stable_sort(list.begin(), list.end(),
                             [](const Rec& a, const Rec& b) { return a.r0 < b.r0; });
        } else if (!list.empty()) {
            sort(list, 0, static_cast<int>(list.size()) - 1);
        }
    }
    void spill() {
        sort_list();
        minimum_row = std::min(minimum_row, list.front().r0);
        runs.push_back(list);
        list.clear();
    }
    void store(std::int16_t ra, std::int16_t ca, std::int16_t rb, std::int16_t cb, int colour) {
        if (!stable && per_run && static_cast<int>(list.size()) == per_run) spill();
        const auto c = static_cast<std::int16_t>(colour);
        list.push_back(ra <= rb ? Rec{ca, ra, cb, rb, c} : Rec{cb, rb, ca, ra, c});
    }
    void dot(int x, int y, int colour) {
        const std::uint16_t v[3] = {static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y),
                                    static_cast<std::uint16_t>(colour)};
        log += 'P';
        for (std::uint16_t w : v)
            log += static_cast<char>(w & 0xFF), log += static_cast<char>(w >> 8);
    }
    void band_line(int x0, int y0, int x1, int y1, int colour, int last) {
        test::band_line_steps_one_by_one(last, x0, y0, x1, y1,
                                         [&](int x, int y) { dot(x, y, colour); });
    }
    void print(const std::vector<Line>& lines) {
        minimum_row = down;
        for (const Line& l : lines) {
            const int colour = std::max(1, std::min(l.pen + 1, maxcol));
            const auto s = [](int v) { return static_cast<std::int16_t>(v); };
            if (!turned)
                store(s(down - l.y1), s(l.x1), s(down - l.y0), s(l.x0), colour);
            else
                store(s(l.x1), s(l.y1), s(l.x0), s(l.y0), colour);
        }
        if (!runs.empty()) {
            spill();
        } else {
            sort_list();
            if (!list.empty()) minimum_row = list.front().r0;
        }
        std::vector<std::size_t> next(runs.size(), 0);
        std::vector<bool> exhausted(runs.size(), false);
        const int last = (8 * npass + 7) & 0xFF, h = last + 1;
        auto band_start = static_cast<std::int16_t>(turned ? -h : minimum_row - h);
        log += 'I';
        for (;;) {
            band_start = static_cast<std::int16_t>(band_start + h);
            const auto band_end = static_cast<std::int16_t>(band_start + last);
            if (!runs.empty()) {
                for (std::size_t i = 0; i < runs.size(); ++i) {
                    while (!exhausted[i]) {
                        if (next[i] == runs[i].size()) {
                            exhausted[i] = true;
                            break;
                        }
                        const Rec r = runs[i][next[i]++];
                        list.push_back(r);
                        if (r.r0 > band_end) break;
                    }
                }
                sort_list();
            }
            for (std::size_t i = 0; i < list.size();) {
                const Rec& r = list[i];
                if (r.r1 < band_start) {
                    list.erase(list.begin() + static_cast<long>(i));
                    continue;
                }
                if (r.r0 > band_end) break;
                band_line(static_cast<std::int16_t>(r.c0 + left_offset), r.r0 - band_start,
                          static_cast<std::int16_t>(r.c1 + left_offset), r.r1 - band_start,
                          r.colour, last);
                ++i;
            }
            log += 'B';
            log.append(2, '\0');  // marker bytes: see with_band_markers
            if (band_end >= down || list.empty()) break;
        }
        log += 'E';
    }
};

// Marks the two marker bytes of every band that received a dot: the logging module sets them
// in ras_pixel, so the band record of the log carries 1, 1 after a band with dots.
std::string with_band_markers(const std::string& log) {
    std::string out;
    bool dots = false;
    for (std::size_t i = 0; i < log.size();) {
        const char c = log[i];
        if (c == 'P') {
            out.append(log, i, 7);
            dots = true;
            i += 7;
        } else if (c == 'B') {
            out += 'B';
            out += static_cast<char>(dots ? 1 : 0);
            out += static_cast<char>(dots ? 1 : 0);
            dots = false;
            i += 3;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// The log in words, for a readable failure message: the first difference and its place.
std::string first_difference(const std::string& got, const std::string& want) {
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    if (i == got.size() && i == want.size()) return "";
    int dots = 0, bands = 0;
    for (std::size_t k = 0; k < i && k < want.size();) {
        if (want[k] == 'P')
            ++dots, k += 7;
        else if (want[k] == 'B')
            ++bands, k += 3;
        else
            ++k;
    }
    return "logs differ at byte " + std::to_string(i) + " (after " + std::to_string(dots) +
           " dots and " + std::to_string(bands) + " bands); sizes " + std::to_string(got.size()) +
           " and " + std::to_string(want.size());
}

class DumpStepsTest : public test::RasterDirTest {
  protected:
    // Prints the lines through the module (the logging one by default) into `out`, and returns
    // what it wrote; `per_run` records go to each spill.
    std::string print(Model& m, const std::vector<Line>& lines,
                      const std::string& module = CALLLOG_MODULE, const char* out = "out.log") {
        reset_printer_state();
        reset_device_module();
        reset_heap();
        reset_settings();
        set_heap_budget_bytes(64u * 1024u * 1024u);
        RasterSettings& r = raster_settings;
        r.NPASS = static_cast<std::uint8_t>(m.npass);
        r.MAXCOL = static_cast<std::uint8_t>(m.maxcol);
        r.left_offset = static_cast<std::uint16_t>(m.left_offset);
        std::strcpy(r.DEVICE, out);
        bind_raster_module(module.c_str());
        if (m.store_heap_kb) set_heap_budget_bytes(std::size_t(m.store_heap_kb) * 1024u);
        printer_start(m.turned ? UnitKind::RASTER_TURNED : UnitKind::RASTER);
        set_heap_budget_bytes(64u * 1024u * 1024u);
        m.down = static_cast<std::int16_t>(r.dots_down);
        if (m.per_run) {
            // Room for exactly per_run more records before the free memory drops below 512.
            set_heap_budget_bytes(heap_budget_bytes() - free_memory() + SPILL_THRESHOLD_BYTES - 1 +
                                  HEAP_BLOCK_HEADER_BYTES + block_bytes(m.per_run));
        }
        int pen = -1;
        for (const Line& l : lines) {
            if (l.pen != pen) printer_select_pen(static_cast<std::uint8_t>(pen = l.pen));
            printer_line(static_cast<std::uint16_t>(l.x0), static_cast<std::uint16_t>(l.y0),
                         static_cast<std::uint16_t>(l.x1), static_cast<std::uint16_t>(l.y1),
                         PenAction::DRAW);
        }
        spills_ = static_cast<int>(printer.spills);
        blocks_ = 0;
        for (RecordBlock* b = printer.first_block; b; b = b->next) ++blocks_;
        set_heap_budget_bytes(64u * 1024u * 1024u);
        dump_raster();
        return test::read_file(out);
    }

    // Replays a model's log through a fresh copy of the module, as the dump would call it,
    // into `out`; returns the printer data.
    std::string replay(const std::string& log, const std::string& module, const char* out) {
        reset_device_module();
        bind_raster_module(module.c_str());
        const RasterSettings& r = raster_settings;
        const std::uint16_t bytes = band_buffer_bytes_for(r.MAXCOL);
        const cpu::FarPtr record = module_cpu().allocate_shared(RASTER_SETTINGS_BYTES);
        const cpu::FarPtr buffer = module_cpu().allocate_shared(bytes);
        std::uint8_t* band = module_cpu().memory() + cpu::linear(buffer);
        OutputStream* device = open_device(out);
        set_output_stream(device);
        const auto image = raster_settings_to_bytes(r);
        module_cpu().write_bytes(record, image.data(), image.size());
        ras_init(record);
        std::memset(band, 0, bytes);
        const auto word = [&](std::size_t at) {
            return static_cast<std::uint16_t>(static_cast<std::uint8_t>(log[at]) |
                                              static_cast<std::uint8_t>(log[at + 1]) << 8);
        };
        for (std::size_t i = 0; i < log.size();) {
            if (log[i] == 'P') {
                ras_pixel(word(i + 1), word(i + 3), word(i + 5), buffer);
                i += 7;
            } else if (log[i] == 'B') {
                ras_band(buffer);
                std::memset(band, 0, bytes);
                i += 3;
            } else {
                if (log[i] == 'E') ras_end();
                ++i;
            }
        }
        close_device(device);
        return test::read_file(out);
    }

    int spills_ = 0;
    int blocks_ = 0;  // store blocks before the dump
};

// Short segments with many equal rows, a few long ones across many bands, every slope.
std::vector<Line> random_lines(std::mt19937& rng, int n, int across, int down, bool turned,
                               int pens) {
    std::vector<Line> lines;
    const int rows = down, columns = across;
    for (int i = 0; i < n; ++i) {
        const bool longer = rng() % 10 == 0;
        const int reach = longer ? 300 : 12;
        const int r0 = static_cast<int>(rng() % static_cast<unsigned>(rows / 4)) * 4;
        const int c0 = static_cast<int>(rng() % static_cast<unsigned>(columns + 20)) - 10;
        int r1 = r0 + static_cast<int>(rng() % static_cast<unsigned>(reach)) - reach / 3;
        int c1 = c0 + static_cast<int>(rng() % static_cast<unsigned>(2 * reach)) - reach;
        r1 = std::clamp(r1, 0, rows);
        if (rng() % 5 == 0) r1 = r0;  // flat: equal rows at both ends
        const int pen = static_cast<int>(rng() % static_cast<unsigned>(pens));
        // Device points: a row is V - y in portrait and x when turned.
        if (!turned)
            lines.push_back({c0, down - r0, c1, down - r1, pen});
        else
            lines.push_back({r0, c0, r1, c1, pen});
    }
    return lines;
}

struct DumpStepsCase {
    bool turned;
    int npass, maxcol, left_offset, per_run, lines;
    int store_heap_kb = 0;  // small blocks in a store that never spills
};

const DumpStepsCase DUMP_STEPS_CASES[] = {
    {false, 0, 1, 0, 0, 150},
    {true, 0, 1, 0, 0, 150},
    {false, 7, 3, 120, 0, 200},
    {true, 2, 15, 0, 0, 200},
    {false, 0, 1, 0, 100, 180},
    {false, 1, 3, 40, 90, 270},
    {true, 0, 7, 0, 120, 300},
    {true, 7, 1, 0, 70, 140},
    {false, 31, 1, 0, 0, 60},
    {false, 0, 1, 0, 0, 0},
    {true, 0, 1, 0, 0, 1},
    {false, 0, 1, 0, 7, 400},
    {true, 2, 3, 0, 11, 600},
    // The bands merge the rows of several sorted blocks: equal rows across blocks.
    {false, 0, 1, 0, 0, 900, 64},
    {true, 7, 3, 0, 0, 700, 40},
    {false, 2, 15, 30, 0, 1500, 96},
};

void PrintTo(const DumpStepsCase& c, std::ostream* os) {
    *os << (c.turned ? "turned" : "portrait") << " npass " << c.npass << " maxcol " << c.maxcol;
}

class DumpSteps : public DumpStepsTest, public ::testing::WithParamInterface<DumpStepsCase> {};

TEST_P(DumpSteps, DotsBandsAndCallsFollowTheStepsInOrder) {
    std::mt19937 rng(2024);
    const DumpStepsCase& c = GetParam();
    for (int round = 0; round < 3; ++round) {
        Model m;
        m.turned = c.turned;
        m.npass = c.npass;
        m.maxcol = c.maxcol;
        m.left_offset = c.left_offset;
        m.per_run = c.per_run;
        m.store_heap_kb = c.store_heap_kb;
        m.stable = true;
        // 120 x 72 dpi, 8 x 10 inches: 960 columns and 403 rows, turned 840 and 720.
        const int across = c.turned ? 840 : 960, down = c.turned ? 720 : 403;
        const std::vector<Line> lines =
            random_lines(rng, c.lines, across, down, c.turned, c.maxcol + 1);
        const std::string got = print(m, lines);
        m.print(lines);
        const std::string want = with_band_markers(m.log);
        const int spills = c.per_run ? (c.lines - 1) / c.per_run : 0;
        EXPECT_EQ(spills_, spills) << "spills before the dump";
        if (c.store_heap_kb) EXPECT_GT(blocks_, 2) << "store blocks";
        EXPECT_TRUE(got == want) << (c.turned ? "turned" : "portrait") << " npass " << c.npass
                                 << " maxcol " << c.maxcol << " spill " << c.per_run << ": "
                                 << first_difference(got, want);
        EXPECT_TRUE(test::scratch_files(dir_).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DumpSteps, ::testing::ValuesIn(DUMP_STEPS_CASES),
                         [](const auto& info) {
                             return (info.param.turned ? "Turned" : "Portrait") +
                                    std::string("Npass") + std::to_string(info.param.npass) +
                                    "Maxcol" + std::to_string(info.param.maxcol) + "Run" +
                                    std::to_string(info.param.per_run) +
                                    (info.param.store_heap_kb ? "SmallBlocks" : "") + "_" +
                                    std::to_string(info.index);
                         });

const std::pair<bool, std::vector<Line>> BANDS_LAST_ROW_CASES[] = {
    {false, {{10, 403, 10, 396, 0}}},
    {false, {{10, 403, 30, 396, 0}, {50, 390, 50, 380, 0}}},
    {true, {{16, 5, 23, 5, 0}}},
    {true, {{0, 5, 7, 9, 0}, {8, 5, 15, 5, 0}}},
};

class BandsLastRow : public DumpStepsTest,
                     public ::testing::WithParamInterface<std::pair<bool, std::vector<Line>>> {};

TEST_P(BandsLastRow, SegmentsEndingThereLeaveWithTheNextBand) {
    // Portrait rows are V - y (V = 403): y 396 to 403 is rows 0 to 7, one 8-row band, and
    // the band after it is the last. Turned rows are x: 16 to 23 is the third band.

    int n = 0;
    const auto& [turned, lines] = GetParam();
    Model m;
    m.turned = turned;
    m.stable = true;
    const std::string got = print(m, lines);
    m.print(lines);
    const std::string want = with_band_markers(m.log);
    EXPECT_TRUE(got == want) << "case " << n << ": " << first_difference(got, want);
    ++n;
}

INSTANTIATE_TEST_SUITE_P(Cases, BandsLastRow, ::testing::ValuesIn(BANDS_LAST_ROW_CASES),
                         [](const auto& info) {
                             return (info.param.first ? "Turned" : "Portrait") +
                                    std::to_string(info.index);
                         });

}  // namespace
}  // namespace zv::driver::raster

namespace zv::driver::raster {
namespace {

struct ReferenceCase {
    const char* name;
    const char* module;
    bool turned;
    int npass, maxcol, left_offset, per_run, lines;
};

class SpecifiedQuicksortTest : public DumpStepsTest,
                               public ::testing::WithParamInterface<ReferenceCase> {};

TEST_P(SpecifiedQuicksortTest, PrinterDataIsTheSameBytes) {
    const ReferenceCase& c = GetParam();
    const std::string module = test::stage_dir() + "/" + c.module;
    std::mt19937 rng(static_cast<unsigned>(c.lines * 7 + c.per_run));
    int reordered = 0;
    for (int round = 0; round < 3; ++round) {
        Model m;
        m.turned = c.turned;
        m.npass = c.npass;
        m.maxcol = c.maxcol;
        m.left_offset = c.left_offset;
        m.per_run = c.per_run;
        const int across = c.turned ? 840 : 960, down = c.turned ? 720 : 403;
        const std::vector<Line> lines =
            random_lines(rng, c.lines, across, down, c.turned, c.maxcol + 1);
        const std::string got = print(m, lines, module, "out.prn");
        if (c.per_run) {
            EXPECT_EQ(spills_, (c.lines - 1) / c.per_run);
        }
        m.print(lines);
        const std::string want = replay(m.log, module, "ref.prn");
        EXPECT_FALSE(want.empty());
        EXPECT_TRUE(got == want) << "round " << round << ": printer data differs, sizes "
                                 << got.size() << " and " << want.size();
        Model stable = m;
        stable.stable = true;
        stable.list.clear();
        stable.runs.clear();
        stable.log.clear();
        stable.print(lines);
        if (stable.log != m.log) ++reordered;
        EXPECT_TRUE(test::scratch_files(dir_).empty());
    }
    // The drawings have many equal rows: the two orders of the dots do differ.
    if (c.lines > 50) EXPECT_GT(reordered, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Drawings, SpecifiedQuicksortTest,
    ::testing::Values(ReferenceCase{"epson_in_memory", "EPSIBM.RAS", false, 0, 1, 0, 0, 300},
                      ReferenceCase{"epson_turned", "EPSIBM.RAS", true, 0, 1, 0, 0, 300},
                      ReferenceCase{"epson_colours_spills", "EPSIBM.RAS", false, 1, 3, 40, 90, 400},
                      ReferenceCase{"epson_turned_many_runs", "EPSIBM.RAS", true, 0, 7, 0, 9, 500},
                      ReferenceCase{"epson_tall_bands_many_runs", "EPSIBM.RAS", false, 7, 1, 0, 13,
                                    600},
                      ReferenceCase{"escp2_in_memory", "ESCP2.RAS", false, 2, 1, 0, 0, 300},
                      ReferenceCase{"escp2_turned_spills", "ESCP2.RAS", true, 2, 3, 0, 60, 400},
                      ReferenceCase{"escp2_many_runs", "ESCP2.RAS", false, 2, 15, 10, 8, 600},
                      ReferenceCase{"escp2_turned_many_runs", "ESCP2.RAS", true, 0, 1, 0, 5, 300}),
    [](const ::testing::TestParamInfo<ReferenceCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace zv::driver::raster
