// The raster back-end through the real raster modules on the module CPU: segments go in as
// device points, the printer data comes out in a file and is read back by a 9-pin decoder
// (itself first checked on netpbm's pbmtoepson) or by netpbm's escp2topbm, and compared dot
// for dot with the segments drawn whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "driver/backends/device_module.h"
#include "driver/backends/output_channel.h"
#include "driver/backends/raster_printer.h"
#include "driver/backends/raster_settings.h"
#include "driver/backends/raster_store.h"
#include "driver/errors.h"
#include "driver/heap.h"
#include "driver/module_binding.h"
#include "platform/dos/break.h"
#include "tests/raster/raster_support.h"

namespace zv::driver::raster {
namespace {

struct Seg {
    int x0, y0, x1, y1;
    int pen = 0;
};

struct Job {
    UnitKind kind = UnitKind::RASTER;
    int dpih = 120, dpiv = 72, width = 8, length = 10, npass = 0, maxcol = 1;
    int left_offset = 0;
    std::string module = "EPSIBM.RAS";
    std::size_t memory_bytes = 64u * 1024u * 1024u;
    std::size_t free_at_start = 0;  // not 0: the heap holds just this much more at the start
};

class ModuleTest : public test::RasterDirTest {
  protected:
    // Prints the segments and returns the printer data.
    std::string print(const Job& job, const std::vector<Seg>& segs) {
        reset_printer_state();
        reset_device_module();
        reset_heap();
        reset_settings();
        set_heap_budget_bytes(job.memory_bytes);
        RasterSettings& r = raster_settings;
        r.DPIH = job.dpih;
        r.DPIV = job.dpiv;
        r.WIDTH = job.width;
        r.LENGTH = job.length;
        r.NPASS = job.npass;
        r.MAXCOL = job.maxcol;
        r.left_offset = static_cast<std::uint16_t>(job.left_offset);
        std::strcpy(r.DEVICE, "out.prn");
        const std::string module = test::stage_dir() + "/" + job.module;
        bind_raster_module(module.c_str());
        if (job.free_at_start)
            set_heap_budget_bytes(heap_budget_bytes() - free_memory() + job.free_at_start);
        printer_start(job.kind);
        int pen = -1;
        for (const Seg& s : segs) {
            if (s.pen != pen) printer_select_pen(static_cast<std::uint8_t>(pen = s.pen));
            printer_line(s.x0, s.y0, s.x1, s.y1, PenAction::DRAW);
        }
        across_ = static_cast<std::int16_t>(r.dots_across);
        down_ = static_cast<std::int16_t>(r.dots_down);
        dump_raster();
        EXPECT_TRUE(test::scratch_files(dir_).empty());
        return test::read_file("out.prn");
    }

    // The segments drawn whole, in the rows of the printed page, for the colours of `bit`
    // (0: every colour), clipped to `width_limit` columns.
    test::Bitmap expected(const Job& job, const std::vector<Seg>& segs, int width_limit,
                          int bit = 0) {
        struct Rec {
            int c0, r0, c1, r1, colour;
        };
        std::vector<Rec> recs;
        for (const Seg& s : segs) {
            int colour = std::clamp(s.pen + 1, 1, std::max(job.maxcol, 1));
            if (job.maxcol < 1) colour = 1;
            int ra, ca, rb, cb;
            if (job.kind == UnitKind::RASTER) {
                ra = down_ - s.y1, ca = s.x1, rb = down_ - s.y0, cb = s.x0;
            } else {
                ra = s.x1, ca = s.y1, rb = s.x0, cb = s.y0;
            }
            if (ra <= rb)
                recs.push_back({ca, ra, cb, rb, colour});
            else
                recs.push_back({cb, rb, ca, ra, colour});
        }
        int origin = 0;
        if (job.kind == UnitKind::RASTER) {
            origin = down_;
            for (const Rec& r : recs) origin = std::min(origin, r.r0);
        }
        test::Bitmap b;
        for (const Rec& r : recs) {
            if (bit && !(r.colour & bit)) continue;
            test::reference_line(b, r.c0 + job.left_offset, r.r0 - origin, r.c1 + job.left_offset,
                                 r.r1 - origin, width_limit);
        }
        return b;
    }

    void expect_same(const test::Bitmap& got, const test::Bitmap& want, const std::string& what) {
        if (!got.same_dots(want)) {
            test::write_pbm(std::string(ZV_SOURCE_DIR) + "/build/" + what + ".actual.pbm", got);
            test::write_pbm(std::string(ZV_SOURCE_DIR) + "/build/" + what + ".expected.pbm", want);
        }
        EXPECT_TRUE(got.same_dots(want)) << what << ": " << got.differences(want);
    }

    int across_ = 0, down_ = 0;
};

// A drawing with every slope, both ends of the page and lines across band boundaries.
std::vector<Seg> star(int cx, int cy, int r) {
    std::vector<Seg> s;
    const int d[][2] = {{1, 0}, {4, 1},  {2, 1},  {1, 1},  {1, 2},  {1, 4},
                        {0, 1}, {-1, 4}, {-1, 2}, {-1, 1}, {-2, 1}, {-4, 1}};
    for (auto& v : d)
        s.push_back({cx - v[0] * r / 4, cy - v[1] * r / 4, cx + v[0] * r / 4, cy + v[1] * r / 4});
    return s;
}

TEST(NinePinDecoder, ReadsPbmtoepsonOutputBackToItsPicture) {
    const test::TempDir dir("zv-decoder");
    test::Bitmap picture;
    for (int i = 0; i < 50; ++i) {
        picture.set(i, i / 2);         // a shallow diagonal across several 8-row lines
        picture.set(49 - i, 20);       // a row
        picture.set(7, (i * 7) % 30);  // dots here and there in one column
    }
    picture.set(0, 29);
    test::write_pbm(dir.file("in.pbm"), picture);
    test::RunOptions options;
    options.input_file = dir.file("in.pbm");
    for (int dpi : {60, 72, 80, 90, 120, 144, 240}) {
        const test::RunResult r =
            test::run({"pbmtoepson", "-protocol=escp9", "-dpi=" + std::to_string(dpi)}, options);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        test::EscpPage page = test::decode_escp9(r.out);
        EXPECT_TRUE(page.unknown.empty()) << page.unknown;
        EXPECT_FALSE(page.truncated);
        EXPECT_EQ(page.form_feeds, 1);
        ASSERT_EQ(page.colours.count(0), 1u);
        EXPECT_TRUE(page.colours.at(0).same_dots(picture))
            << dpi << ": " << page.colours.at(0).differences(picture);
    }
}

TEST_F(ModuleTest, NinePinPrintsTheDrawingDotForDotAtEveryDensity) {
    const std::pair<int, int> densities[] = {{60, 0},  {72, 5},  {80, 4}, {90, 6},
                                             {120, 1}, {144, 7}, {240, 3}};
    for (auto [dpih, m] : densities) {
        Job job;
        job.dpih = dpih;
        std::vector<Seg> segs = star(dpih * 3, 200, 180);
        segs.push_back({0, 0, dpih * 8 + 50, 0});  // runs off the printable width
        test::EscpPage page = test::decode_escp9(print(job, segs));
        EXPECT_TRUE(page.unknown.empty()) << page.unknown;
        ASSERT_FALSE(page.densities.empty());
        for (int d : page.densities) EXPECT_EQ(d, m) << dpih;
        EXPECT_LE(page.max_columns, across_) << "nothing beyond the printable width";
        EXPECT_EQ(page.adjacent_dots_at_high_density, false) << dpih;
        EXPECT_EQ(page.resets, 1);
        EXPECT_EQ(page.form_feeds, 1);
        EXPECT_TRUE(page.ribbon_commands.empty());
        expect_same(page.colours[0], expected(job, segs, across_), "epson" + std::to_string(dpih));
    }
}

TEST_F(ModuleTest, NinePinAdvancesEachPassBy24Over216InchAt72Dpi) {
    for (int npass : {0, 3, 7}) {
        Job job;
        job.npass = npass;
        const std::vector<Seg> segs = {{10, 100, 500, 300}, {10, 300, 500, 100}};
        test::EscpPage page = test::decode_escp9(print(job, segs));
        ASSERT_FALSE(page.feeds.empty());
        for (int f : page.feeds) EXPECT_EQ(f, 24);
        // Whole bands of npass + 1 passes, from the drawing's first row on, one blank band
        // after the last, unless the page ended first.
        EXPECT_EQ(page.feeds.size() % (npass + 1), 0u);
        expect_same(page.colours[0], expected(job, segs, across_),
                    "epson-npass" + std::to_string(npass));
    }
}

TEST_F(ModuleTest, NinePinCarriesTheRemainderOfOtherVerticalDensities) {
    Job job;
    job.dpiv = 100;  // 17.28 units of 1/216 inch a pass
    test::EscpPage page = test::decode_escp9(print(job, {{0, 0, 700, 549}}));
    long total = 0;
    for (int f : page.feeds) total += f;
    EXPECT_EQ(total, static_cast<long>(page.feeds.size()) * 1728 / 100);
}

TEST_F(ModuleTest, NinePinPrintsEachColourPlaneWithItsRibbon) {
    Job job;
    job.maxcol = 3;
    std::vector<Seg> segs = {{10, 10, 400, 10, 0}, {10, 30, 400, 250, 1}, {300, 20, 20, 300, 2}};
    test::EscpPage page = test::decode_escp9(print(job, segs));
    EXPECT_TRUE(page.unknown.empty()) << page.unknown;
    for (int c : page.ribbon_commands) EXPECT_TRUE(c == 0 || c == 1) << c;
    // Colour 1 (pen 0) is plane 0, black; colour 2 (pen 1) plane 1, magenta; colour 3 both.
    expect_same(page.colours[0], expected(job, segs, across_, 1), "epson-black");
    expect_same(page.colours[1], expected(job, segs, across_, 2), "epson-magenta");
}

TEST_F(ModuleTest, NinePinFifteenColoursUseFourRibbons) {
    Job job;
    job.maxcol = 15;
    std::vector<Seg> segs;
    for (int pen = 0; pen < 15; ++pen) segs.push_back({20, 20 + pen * 20, 600, 40 + pen * 20, pen});
    test::EscpPage page = test::decode_escp9(print(job, segs));
    const int ribbon[] = {0, 1, 2, 4};
    for (int plane = 0; plane < 4; ++plane)
        expect_same(page.colours[ribbon[plane]], expected(job, segs, across_, 1 << plane),
                    "epson-plane" + std::to_string(plane));
}

TEST_F(ModuleTest, TurnedPageStartsAtRowZeroAndLeftOffsetShiftsColumns) {
    Job job;
    job.kind = UnitKind::RASTER_TURNED;
    job.left_offset = 120;
    std::vector<Seg> segs = star(300, 250, 200);
    segs.push_back({500, 10, 500, 900});  // beyond the turned page's 840 columns
    test::EscpPage page = test::decode_escp9(print(job, segs));
    EXPECT_LE(page.max_columns, across_);
    expect_same(page.colours[0], expected(job, segs, across_), "epson-turned");
}

TEST_F(ModuleTest, NoSegmentSendsOneBlankBandThenTheEject) {
    const std::string data = print(Job{}, {});
    EXPECT_EQ(data, std::string("\x1b@\x1bJ\x18\x0c", 6));
}

TEST_F(ModuleTest, OneDotPrintsOneDot) {
    Job job;
    test::EscpPage page = test::decode_escp9(print(job, {{33, 50, 33, 50}}));
    EXPECT_EQ(page.colours[0].count(), 1);
    EXPECT_TRUE(page.colours[0].get(33, 0));
    EXPECT_EQ(page.max_columns, 34);  // trailing blank columns are left out
    // The band of the dot, then one blank band, then the loop stops.
    EXPECT_EQ(page.feeds.size(), 2u);
}

TEST_F(ModuleTest, TallBandsNarrowTheBufferButNeverOverrunIt) {
    Job job;
    job.npass = 31;  // 256-row bands: 7200 / 32 = 225 columns fit a pass
    std::vector<Seg> segs = {{0, 0, 959, 402}, {0, 402, 959, 0}};
    test::EscpPage page = test::decode_escp9(print(job, segs));
    EXPECT_LE(page.max_columns, 225);
    expect_same(page.colours[0], expected(job, segs, 225), "epson-tall");
}

TEST_F(ModuleTest, SpillsChangeNothingInThePrinterData) {
    Job job;
    job.kind = UnitKind::RASTER_TURNED;
    job.dpiv = 216;
    job.length = 14;  // 3024 rows, so that a band crosses few segments
    std::vector<Seg> segs;
    for (int i = 0; i < 30000; ++i) {
        const int row = (i * 53) % 3000 + 10, column = (i * 37) % 900 + 20;
        segs.push_back({row, column, row + (i * 17) % 5, column + (i * 91) % 41 - 20});
    }
    const std::string in_memory = print(job, segs);
    EXPECT_EQ(printer.spills, 0u);
    // The least the start accepts, and a little more: about 1,300 records a run.
    job.free_at_start = 7200 + 5120 + 2000;
    const std::string spilled = print(job, segs);
    EXPECT_GE(printer.spills, 20u) << "more runs than are kept apart";
    EXPECT_GE(printer.merges, 1u);
    EXPECT_EQ(spilled, in_memory);
    expect_same(test::decode_escp9(spilled, 216).colours[0], expected(job, segs, across_),
                "epson-spilled");
}

TEST_F(ModuleTest, RecordsEveryBandNeedsBeyondTheHeapWaitOnDiskAndPrintTheSame) {
    // Full-height lines that every band needs, beside short ones: more than the least heap
    // the start accepts can hold at once. What does not fit is kept in an overflow file and
    // read again each band; the page is the one printed from memory.
    for (UnitKind kind : {UnitKind::RASTER, UnitKind::RASTER_TURNED}) {
        Job job;
        job.kind = kind;
        job.width = 4;  // 480 columns and 201 rows; turned 420 and 720
        const int rows = kind == UnitKind::RASTER ? 200 : 719;
        const int columns = kind == UnitKind::RASTER ? 479 : 419;
        const int lines = kind == UnitKind::RASTER ? 900 : 600;
        std::vector<Seg> segs;
        for (int i = 0; i < lines; ++i) {
            const int c = (i * 7) % columns;
            const int r = (i * 13) % rows, k = (i * 29) % columns;
            if (kind == UnitKind::RASTER) {
                segs.push_back({c, 0, (c + i % 5) % columns, rows});
                segs.push_back({k, r, k + 6, std::min(rows, r + 3)});
            } else {
                segs.push_back({0, c, rows, (c + i % 5) % columns});
                segs.push_back({r, k, std::min(rows, r + 3), k + 6});
            }
        }
        const std::string in_memory = print(job, segs);
        EXPECT_EQ(printer.overflowed, 0u);
        job.free_at_start = 7200 + 5120;
        const std::string tight = print(job, segs);
        EXPECT_GT(printer.spills, 0u);
        EXPECT_GT(printer.overflowed, static_cast<std::uint64_t>(lines))
            << "the overflow file was used";
        EXPECT_TRUE(tight == in_memory) << (kind == UnitKind::RASTER ? "portrait" : "turned");
        expect_same(test::decode_escp9(tight).colours[0], expected(job, segs, across_),
                    kind == UnitKind::RASTER ? "epson-overflow" : "epson-overflow-turned");
    }
}

TEST_F(ModuleTest, DrawingThatFillsTheHeapWithoutSpillingStillGetsItsBandBuffer) {
    // The least the start accepts: 7200 + 5120 bytes. Records worth 7200 bytes never bring the
    // free memory below 512, so nothing spills while storing, but they leave too little for
    // the 7200-byte band buffer beside them: the store must go to disk for the dump.
    Job job;
    std::vector<Seg> segs;
    const int records = 7200 / static_cast<int>(RECORD_BYTES);
    for (int i = 0; i < records; ++i) {
        const int x = (i * 37) % 900, y = (i * 11) % 400;
        segs.push_back({x, y, x + 30, y + 3});  // short: a band crosses only a few
    }
    const std::string in_memory = print(job, segs);
    job.free_at_start = 7200 + 5120;
    EXPECT_EXIT(
        {
            std::freopen("/dev/null", "r", stdin);
            dup2(2, 1);
            const std::string tight = print(job, segs);
            std::exit(tight != in_memory ? 1 : printer.spills != 1 ? 2 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The first dot of the dump asks for a break, as a Ctrl-Break while the band is drawn.
void dot_then_break(std::uint16_t x, std::uint16_t y, std::uint16_t colour, cpu::FarPtr buffer) {
    dos::request_break();
    ras_pixel(x, y, colour, buffer);
}

TEST_F(ModuleTest, BreakDuringTheDumpEndsAfterTheBandWithEveryCleanUp) {
    Job job;
    job.kind = UnitKind::RASTER_TURNED;
    job.dpiv = 216;
    job.length = 14;
    job.free_at_start = 7200 + 5120 + 2000;  // spills, so runs exist at the break
    std::vector<Seg> segs;
    for (int i = 0; i < 3000; ++i) segs.push_back({100 + i % 2000, i % 700, 100 + i % 2000, 5});
    while (dos::take_break()) {
    }
    set_dot_routine(dot_then_break);
    const std::string data = print(job, segs);
    set_dot_routine(nullptr);
    EXPECT_GT(printer.spills, 0u);
    test::EscpPage page = test::decode_escp9(data, 216);
    // 8-row bands from row 0: 12 blank ones, then the band of rows 96 to 103 draws the first
    // dot and is the last.
    EXPECT_EQ(page.feeds.size(), 13u);
    EXPECT_EQ(page.form_feeds, 1) << "ras_end is still sent";
    EXPECT_GT(page.colours[0].count(), 0);
    EXPECT_EQ(page.colours[0].height, 104);   // nothing below that band
    EXPECT_EQ(printer.first_block, nullptr);  // every block given back
    EXPECT_EQ(printer.sort_buffer, nullptr);
    EXPECT_TRUE(test::scratch_files(dir_).empty());
}

TEST_F(ModuleTest, EscP2StripesReadBackByEscp2topbm) {
    for (UnitKind kind : {UnitKind::RASTER, UnitKind::RASTER_TURNED}) {
        for (int npass : {0, 2, 7}) {
            Job job;
            job.kind = kind;
            job.module = "ESCP2.RAS";
            job.dpih = job.dpiv = 180;
            job.npass = npass;
            std::vector<Seg> segs = star(500, 500, 480);
            segs.push_back({0, 0, 1400, 0});
            const std::string data = print(job, segs);
            test::Bitmap got;
            std::string messages;
            ASSERT_TRUE(test::escp2topbm(data, got, &messages)) << messages;
            const int rows = 8 * (npass + 1);
            const int width = std::min(across_, 8 * (7200 / rows));
            EXPECT_EQ(got.width, width);
            EXPECT_EQ(got.height % rows, 0);
            expect_same(
                got, expected(job, segs, width),
                "escp2-" + std::to_string(static_cast<int>(kind)) + "-" + std::to_string(npass));
        }
    }
}

TEST_F(ModuleTest, EscP2ColoursReadBackOnePlaneEach) {
    Job job;
    job.module = "ESCP2.RAS";
    job.dpih = job.dpiv = 180;
    job.maxcol = 7;
    std::vector<Seg> segs;
    for (int pen = 0; pen < 7; ++pen) segs.push_back({30 * pen, 10, 900 - 30 * pen, 1000, pen});
    const std::string data = print(job, segs);
    const auto streams = test::split_escp2_by_colour(data);
    const int ribbon[] = {0, 1, 2};
    for (int plane = 0; plane < 3; ++plane) {
        ASSERT_EQ(streams.count(ribbon[plane]), 1u);
        test::Bitmap got;
        ASSERT_TRUE(test::escp2topbm(streams.at(ribbon[plane]), got));
        expect_same(got, expected(job, segs, across_, 1 << plane),
                    "escp2-plane" + std::to_string(plane));
    }
}

TEST_F(ModuleTest, EscP2SetsGraphicsModeUnitsAndDensities) {
    Job job;
    job.module = "ESCP2.RAS";
    job.dpih = 360;
    job.dpiv = 180;
    const std::string data = print(job, {{5, 5, 6, 6}});
    // Reset, raster graphics mode, the vertical unit 20/3600 inch (one row at 180 dpi).
    EXPECT_EQ(data.substr(0, 14), std::string("\x1b@\x1b(G\x01\x00\x01\x1b(U\x01\x00\x14", 14));
    // A stripe: uncompressed, v 20, h 10 (360 dpi), 8 rows, 2880 dots across.
    EXPECT_EQ(data.substr(14, 8), std::string("\x1b.\x00\x14\x0a\x08\x40\x0b", 8));
    EXPECT_NE(data.find(std::string("\x1b(v\x02\x00\x08\x00", 7)), std::string::npos);
    EXPECT_EQ(data.substr(data.size() - 3), "\x0c\x1b@");
}

}  // namespace
}  // namespace zv::driver::raster
