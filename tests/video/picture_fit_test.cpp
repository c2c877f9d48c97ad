// The window geometry and the coverage scaling, without a display: the monitor shapes of the
// adapters' pictures, the opening sizes on common desktops, the placement in a window of any
// shape, and the pixels of whole, uneven and shrinking factors.
#include "platform/video/picture_fit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace zv::video {
namespace {

Picture picture(unsigned width, unsigned height, unsigned scale_x = 1, unsigned scale_y = 1) {
    Picture p;
    p.width = width;
    p.height = height;
    p.scale_x = scale_x;
    p.scale_y = scale_y;
    p.pixels.assign(static_cast<std::size_t>(width) * height, 0);
    return p;
}

struct ShapeCase {
    const char* name;
    unsigned width, height, scale_x, scale_y;
    Extent four_three, square;
};

class MonitorShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(MonitorShape, IsTheSmallest4To3AreaHoldingEveryPixelOrThePngSize) {
    const ShapeCase c = GetParam();
    const Picture p = picture(c.width, c.height, c.scale_x, c.scale_y);
    EXPECT_EQ(monitor_shape(p, false), c.four_three);
    EXPECT_EQ(monitor_shape(p, true), c.square);
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, MonitorShape,
    ::testing::Values(ShapeCase{"Cga640x200", 640, 200, 1, 2, {640, 480}, {640, 400}},
                      ShapeCase{"Ega640x350", 640, 350, 1, 1, {640, 480}, {640, 350}},
                      ShapeCase{"Vga640x480", 640, 480, 1, 1, {640, 480}, {640, 480}},
                      ShapeCase{"Hercules720x348", 720, 348, 1, 1, {720, 540}, {720, 348}},
                      ShapeCase{"Low320x200", 320, 200, 2, 2, {320, 240}, {640, 400}},
                      // A tall picture from odd CRTC values: its height sets the width.
                      ShapeCase{"Tall200x600", 200, 600, 1, 1, {800, 600}, {200, 600}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MonitorShape, OfNoPictureIsEmpty) {
    EXPECT_EQ(monitor_shape(Picture{}, false), Extent{});
}

struct OpeningCase {
    const char* name;
    Extent shape, usable;
    unsigned multiple;
    Extent expected;
};

class OpeningSize : public ::testing::TestWithParam<OpeningCase> {};

TEST_P(OpeningSize, IsTheLargestWholeMultipleThatSuitsTheDesktop) {
    const OpeningCase c = GetParam();
    EXPECT_EQ(opening_size(c.shape, c.usable, c.multiple), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, OpeningSize,
    ::testing::Values(
        // 1280x960 would cover more than three quarters of 1024x768.
        OpeningCase{"Vga1024x768", {640, 480}, {1024, 768}, 0, {640, 480}},
        OpeningCase{"Low1024x768", {320, 240}, {1024, 768}, 0, {640, 480}},
        OpeningCase{"Vga1920x1080", {640, 480}, {1920, 1080}, 0, {1280, 960}},
        OpeningCase{"Low1920x1080", {320, 240}, {1920, 1080}, 0, {1280, 960}},
        // 1440x1080 and its frame do not fit into 1080 rows.
        OpeningCase{"Hercules1920x1080", {720, 540}, {1920, 1080}, 0, {720, 540}},
        OpeningCase{"Vga3840x2160", {640, 480}, {3840, 2160}, 0, {2560, 1920}},
        OpeningCase{"Square1920x1080", {640, 400}, {1920, 1080}, 0, {1280, 800}},
        // Not even multiple 1 fits: the largest 4:3 size in three quarters of the room.
        OpeningCase{"VgaOn640x480", {640, 480}, {640, 480}, 0, {432, 324}},
        OpeningCase{"Fixed1", {640, 480}, {1920, 1080}, 1, {640, 480}},
        OpeningCase{"Fixed3", {320, 240}, {1920, 1080}, 3, {960, 720}},
        // A fixed multiple as far as the desktop holds it.
        OpeningCase{"Fixed5TooLarge", {640, 480}, {1920, 1080}, 5, {1280, 960}}),
    [](const auto& info) { return std::string(info.param.name); });

struct PlaceCase {
    const char* name;
    Extent shape, drawable;
    Placement expected;
};

class PlacePicture : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlacePicture, KeepsTheShapeCentredWithBars) {
    const PlaceCase c = GetParam();
    EXPECT_EQ(place_picture(c.shape, c.drawable), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, PlacePicture,
    ::testing::Values(PlaceCase{"Same", {640, 480}, {1280, 960}, {0, 0, 1280, 960}},
                      PlaceCase{"Wide", {640, 480}, {1000, 500}, {166, 0, 667, 500}},
                      PlaceCase{"Tall", {640, 480}, {800, 800}, {0, 100, 800, 600}},
                      PlaceCase{"FullHd", {640, 480}, {1920, 1080}, {240, 0, 1440, 1080}},
                      PlaceCase{"SquareShape", {640, 400}, {1024, 768}, {0, 64, 1024, 640}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScalePicture, WholeFactorsGiveBlocksAndBlackBars) {
    Picture p = picture(3, 2);
    for (unsigned i = 0; i < 6; ++i) p.pixels[i] = 0x102030u * (i + 1);
    std::vector<Rgb> out;
    // Factors 2 across and 3 down, at (1, 1) in an 8 x 8 frame.
    scale_picture(p, {1, 1, 6, 6}, {8, 8}, out);
    ASSERT_EQ(out.size(), 64u);
    for (unsigned y = 0; y < 8; ++y) {
        for (unsigned x = 0; x < 8; ++x) {
            const bool inside = x >= 1 && x < 7 && y >= 1 && y < 7;
            const Rgb want = inside ? p.at((x - 1) / 2, (y - 1) / 3) : 0;
            EXPECT_EQ(out[y * 8 + x], want) << x << "," << y;
        }
    }
}

TEST(ScalePicture, AnUnevenFactorBlendsOnlyTheBoundaryLine) {
    // Black, white across into 3 pixels: the middle one is covered half by each.
    Picture p = picture(2, 1);
    p.pixels = {0x000000, 0xFFFFFF};
    std::vector<Rgb> out;
    scale_picture(p, {0, 0, 3, 1}, {3, 1}, out);
    EXPECT_EQ(out, (std::vector<Rgb>{0x000000, 0x808080, 0xFFFFFF}));
    // 200 rows into 480: factor 2.4. Rows wholly inside one picture row keep its colour.
    Picture rows = picture(1, 200);
    for (unsigned y = 0; y < 200; ++y) rows.pixels[y] = y % 2 ? 0xFF0000u : 0x0000FFu;
    scale_picture(rows, {0, 0, 1, 480}, {1, 480}, out);
    unsigned pure = 0;
    for (unsigned y = 0; y < 480; ++y) {
        const unsigned lo = y * 200, hi = lo + 200;  // in units of 1/480 of a picture row
        if (lo / 480 == (hi - 1) / 480) {
            EXPECT_EQ(out[y], rows.pixels[lo / 480]) << y;
            ++pure;
        } else {
            EXPECT_NE(out[y], 0xFF0000u) << y;
            EXPECT_NE(out[y], 0x0000FFu) << y;
        }
    }
    // One blended line at each of the 199 boundaries but the 39 that fall on a line's edge
    // (every fifth picture row ends on a whole output line: 5 x 2.4 = 12).
    EXPECT_EQ(pure, 480u - (199u - 39u));
}

// Coverage keeps the picture's light: the sum over the frame equals the sum over the
// picture times the area's size over the picture's, for growing and for shrinking.
TEST(ScalePicture, EveryFactorKeepsTheLightOfThePicture) {
    std::mt19937 random(7);
    Picture p = picture(37, 23);
    for (Rgb& v : p.pixels) v = random() & 0xFFFFFF;
    const Placement areas[] = {{0, 0, 100, 61}, {3, 5, 29, 17}, {0, 0, 37, 23}, {2, 0, 91, 23}};
    for (const Placement& a : areas) {
        std::vector<Rgb> out;
        scale_picture(p, a, {a.x + a.width, a.y + a.height}, out);
        for (unsigned shift : {0u, 8u, 16u}) {
            double in = 0, shown = 0;
            for (Rgb v : p.pixels) in += (v >> shift) & 0xFF;
            for (Rgb v : out) shown += (v >> shift) & 0xFF;
            const double expected =
                in * (double(a.width) * a.height) / (double(p.width) * p.height);
            // Each frame pixel rounds by at most half a step.
            EXPECT_NEAR(shown, expected, 0.5 * a.width * a.height + 1)
                << a.width << "x" << a.height << " shift " << shift;
        }
    }
}

TEST(ScalePicture, AnAreaBeyondTheFrameIsCutAtItsEdge) {
    Picture p = picture(2, 2);
    p.pixels = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    std::vector<Rgb> out;
    scale_picture(p, {2, 2, 8, 8}, {4, 4}, out);
    ASSERT_EQ(out.size(), 16u);
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], (i / 4 >= 2 && i % 4 >= 2) ? 0xFFFFFFu : 0u);
}

}  // namespace
}  // namespace zv::video
