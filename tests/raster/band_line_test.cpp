// draw_band_line: a segment drawn band by band sets exactly the dots of the whole segment,
// each band only its own rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "driver/backends/raster_printer.h"
#include "driver/backends/raster_settings.h"
#include "tests/raster/raster_support.h"

namespace zv::driver::raster {
namespace {

// Records each dot that draw_band_line sets and compares the list with independent references. The
// fixture installs capture as the dot routine, and capture appends to this shared list, which has
// to be cleared before each band is drawn. Rows are relative to the band: row 0 is its first row
// and last_band_row its last, so a segment continues in the next band when the band height is
// subtracted from both its rows. Every segment here is passed with its upper end first.
std::vector<std::pair<int, int>> dots;

// Coordinates arrive as unsigned 16-bit values. Casting them back to signed turns 65531 into
// column -5 again.
void capture(std::uint16_t x, std::uint16_t y, std::uint16_t, cpu::FarPtr) {
    dots.push_back({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)});
}

class BandLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dots.clear();
        set_dot_routine(capture);
    }
    // The dot routine outlives the fixture, so it is taken out again and later tests do not write
    // into this list.
    void TearDown() override { set_dot_routine(nullptr); }
    // Draws one band of last_row + 1 rows. The list is emptied first, so after the call it holds
    // this band's dots only.
    void band(int last_row, int x0, int y0, int x1, int y1) {
        raster_settings.last_band_row = static_cast<std::uint8_t>(last_row);
        dots.clear();
        draw_band_line(x0, y0, x1, y1, 1, {});
    }
};

TEST_F(BandLineTest, BandsTogetherDrawTheWholeSegment) {
    // The fixed seed gives the same segments on each run, so a failure can be repeated.
    std::mt19937 rng(42);
    for (int last_row : {7, 63}) {
        const int h = last_row + 1;
        for (int round = 0; round < 400; ++round) {
            int x0 = static_cast<int>(rng() % 300) - 20, x1 = static_cast<int>(rng() % 300) - 20;
            int y0 = static_cast<int>(rng() % 200), y1 = static_cast<int>(rng() % 200);
            if (round % 4 == 0) y1 = y0 + static_cast<int>(rng() % 3);      // nearly flat
            if (round % 4 == 1) x1 = x0 + static_cast<int>(rng() % 3) - 1;  // nearly upright
            // The ends are swapped as pairs: the upper one comes first and the segment itself
            // stays the same.
            if (y1 < y0) std::swap(y0, y1), std::swap(x0, x1);
            test::Bitmap expected, got;
            test::reference_line(expected, x0 + 20, y0, x1 + 20, y1, 1 << 20);
            raster_settings.last_band_row = static_cast<std::uint8_t>(last_row);
            // Starts one band above the segment and goes on past its end. With h 8 and rows 13 to
            // 20 the bands start at 0, 8, 16 and 24; the first and last must add no dots.
            for (int start = (y0 / h) * h - h; start <= y1 + h; start += h) {
                dots.clear();
                draw_band_line(x0, y0 - start, x1, y1 - start, 1, {});
                std::map<std::pair<int, int>, int> seen;
                for (auto [x, y] : dots) {
                    ASSERT_GE(y, 0);
                    ASSERT_LE(y, last_row);
                    // Adding start turns the band row back into a page row. The 20 columns match
                    // the shift given to the reference line.
                    got.set(x + 20, y + start);
                    ++seen[{x, y}];
                }
                // Only the end dot of an upright segment may come twice.
                for (auto& [p, n] : seen) {
                    // The bitmap cannot show a dot set twice, so repeats are counted here for each
                    // band.
                    if (n > 1) {
                        EXPECT_TRUE(p.first == x1 && p.second == y1 - start && n == 2);
                    }
                }
            }
            ASSERT_TRUE(got.same_dots(expected))
                << "segment " << x0 << "," << y0 << " " << x1 << "," << y1 << " rows 0-" << last_row
                << ": " << got.differences(expected);
        }
    }
}

// The band line's dots with its steps taken one by one.
std::vector<std::pair<int, int>> stepwise(int last, int x0, int y0, int x1, int y1) {
    std::vector<std::pair<int, int>> out;
    test::band_line_steps_one_by_one(last, x0, y0, x1, y1, [&](int x, int y) {
        out.push_back({x, y});
    });
    return out;
}

// Rows above the band are stepped over in one go; the dots after them must be those of the
// steps taken one by one, in the same order: flat and steep, either direction, from far above.
TEST_F(BandLineTest, RowsAboveTheBandLeaveTheStepsAsTakenOneByOne) {
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        const int last = round % 2 ? 63 : 7;
        // A third of the rounds are up to 1999 rows tall and another third up to 2999 columns
        // wide, which makes both steep and flat segments likely.
        const int dy = static_cast<int>(rng() % (round % 3 == 0 ? 2000 : 120));
        const int dx = static_cast<int>(rng() % (round % 3 == 1 ? 3000 : 200));
        const int x0 = static_cast<int>(rng() % 500) - 250;
        const int x1 = round % 4 < 2 ? x0 + dx : x0 - dx;
        // The start lies between -dy and 0, so the segment begins on or above row 0 and ends on or
        // below it. The + 1 also avoids a remainder by zero when dy is 0.
        const int y0 = -static_cast<int>(rng() % (dy + 1));
        const int y1 = y0 + dy;
        band(last, x0, y0, x1, y1);
        // Comparing the lists checks order and repeated dots as well, which a bitmap would hide.
        ASSERT_EQ(dots, stepwise(last, x0, y0, x1, y1))
            << "segment " << x0 << "," << y0 << " " << x1 << "," << y1 << " rows 0-" << last;
    }
    for (auto [x0, y0, x1, y1] : std::vector<std::array<int, 4>>{{0, -1, 10, 3},
                                                                 {0, -3, 10, 3},
                                                                 {10, -1, 0, 0},
                                                                 {0, -1, 2, 0},
                                                                 {0, -5, 9, 3},
                                                                 {0, -30000, 32000, 5},
                                                                 {500, -999, -500, 0},
                                                                 {0, -1, 3, 1}}) {
        band(7, x0, y0, x1, y1);
        EXPECT_EQ(dots, stepwise(7, x0, y0, x1, y1))
            << "segment " << x0 << "," << y0 << " " << x1 << "," << y1;
    }
}

TEST_F(BandLineTest, TallSegmentSetsOnlyThisBandsRowsAndGoesOnInTheNext) {
    band(63, 5, -10, 5, 100);
    ASSERT_EQ(dots.size(), 64u);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(dots[i], std::make_pair(5, i));
    // The same segment moved up by the band height of 64: -10 becomes -74 and 100 becomes 36.
    band(63, 5, -74, 5, 36);          // the next band
    ASSERT_EQ(dots.size(), 37u + 1);  // rows 0 to 36, the end dot once more
    EXPECT_EQ(dots.front(), std::make_pair(5, 0));
    EXPECT_EQ(dots.back(), std::make_pair(5, 36));
}

TEST_F(BandLineTest, HorizontalSegmentSetsEachDotOnce) {
    band(7, 3, 2, 9, 2);
    EXPECT_EQ(dots, (std::vector<std::pair<int, int>>{
                        {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}, {8, 2}, {9, 2}}));
    // Drawn right to left, the line must also have 7 dots, with neither end missing or doubled.
    band(7, 9, 2, 3, 2);
    EXPECT_EQ(dots.size(), 7u);
}

TEST_F(BandLineTest, EndOnTheLastBandRowStaysInThisBand) {
    band(7, 0, 0, 20, 7);
    EXPECT_EQ(dots.back(), std::make_pair(20, 7));
    band(7, 0, 0, 20, 8);  // ends on the next band's first row
    for (auto [x, y] : dots) EXPECT_LE(y, 7);
    // Seen from the band below, a segment ending on its first row still has its end dot drawn
    // here.
    band(7, 0, -8, 20, 0);
    EXPECT_EQ(dots.back(), std::make_pair(20, 0));
}

TEST_F(BandLineTest, SegmentBelowOrAboveTheBandSetsNothing) {
    band(7, 0, 9, 20, 30);
    EXPECT_TRUE(dots.empty());
    // The end on row -1 is just above the band: stepping over the rows above must not run on into
    // row 0.
    band(7, 0, -30, 3, -1);
    EXPECT_TRUE(dots.empty());
}

TEST_F(BandLineTest, ColumnsAreNotLimitedButNeverWrap) {
    band(7, -5, 0, -2, 0);
    EXPECT_EQ(dots.front(), std::make_pair(-5, 0));
    // Column 32768 would come back as -32768 in signed 16 bits, so only two of the four columns
    // are drawn.
    band(7, 32766, 1, 32769, 1);  // beyond 16 bits: not drawn at a wrapped column
    EXPECT_EQ(dots, (std::vector<std::pair<int, int>>{{32766, 1}, {32767, 1}}));
}

}  // namespace
}  // namespace zv::driver::raster
