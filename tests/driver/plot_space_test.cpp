/*
 * Checks how plot coordinates become device coordinates and which calls then reach a back-end.
 * scale_coord is held to fixed cases first and then serves as the reference for map_to_device. The
 * later tests drive start_plotting, plot_to, select_pen and finish_plotting with a recording
 * back-end in place of a device, and compare the calls it logged. A test that needs its own scale
 * sets recording_scale before start_plotting, because the recorder copies it into the global
 * device_scale when it is started.
 */
#include "driver/plot_space.h"

#include <gtest/gtest.h>

#include "driver/errors.h"
#include "tests/driver/test_support.h"

using namespace zv::driver;
using zv::test::LineCall;
using zv::test::recording;

namespace {

// start_plotting loads the font first.
struct PlotSpaceTest : zv::test::DriverDirTest {
    PlotSpaceTest() : DriverDirTest(true) {}
};

}  // namespace

struct ScaleCoordCase {
    std::uint16_t v, m, d, result;
};

// Results are whole quotients cut to 16 bits: 7000 * 576 / 10000 is 403.2 and gives 403, while
// 65535 * 30000 / 10000 is 196605 and gives 196605 - 131072 = 65533. A zero divisor gives 0.
const ScaleCoordCase SCALE_COORD_CASES[] = {
    {10000, 639, 10000, 639},
    {7000, 576, 10000, 403},
    {65535, 30000, 10000, 65533},
    {0, 639, 10000, 0},
    {1000, 1000, 1000, 1000},
    {65535, 65535, 1, 1},
    {5, 3, 2, 7},
    {12345, 1, 0, 0},
};

void PrintTo(const ScaleCoordCase& c, std::ostream* os) {
    *os << c.v << " * " << c.m << " / " << c.d;
}

class ScaleCoord : public ::testing::Test, public ::testing::WithParamInterface<ScaleCoordCase> {};

TEST_P(ScaleCoord, MultipliesDividesAndGuardsTheQuotient) {
    const auto& c = GetParam();
    EXPECT_EQ(scale_coord(c.v, c.m, c.d), c.result) << c.v << "*" << c.m << "/" << c.d;
}

// Test names may hold only letters, digits and underscores and must be unique, so the operands are
// spelled out, as in V7000M576D10000.
INSTANTIATE_TEST_SUITE_P(Cases, ScaleCoord, ::testing::ValuesIn(SCALE_COORD_CASES),
                         [](const auto& info) {
                             return "V" + std::to_string(info.param.v) + "M" +
                                    std::to_string(info.param.m) + "D" +
                                    std::to_string(info.param.d);
                         });

// The mapping of points to the device divides by a reciprocal; its quotients must be
// scale_coord's for every divisor, on the operands where a rounding error would show first
// (the largest products, those just below and at a multiple of the divisor, the guard's
// edge), and for every operand of a few scales.
TEST(DeviceMapping, GivesScaleCoordsQuotientForEveryDivisor) {
    // A plain TEST has no fixture to prepare the shared plot state, so it is reset here and again
    // at the end.
    reset_plot_space();
    // The fixed seed gives every run the same operands, so a mismatch can be reproduced. The high
    // half of the seed is used because the low bits of such a generator repeat after short
    // periods.
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::uint16_t>(seed >> 16);
    };
    long mismatches = 0;
    // Both axes get the same ratio and the same operand, so one call tests the x and y paths.
    // Operands above 32767 enter Point as negative numbers with the same bits, and the result must
    // still be the unsigned quotient.
    auto check = [&](std::uint16_t v, std::uint16_t m, std::uint16_t d) {
        device_scale = DeviceScale{m, d, m, d};
        std::uint16_t dx, dy;
        map_to_device(Point{static_cast<std::int16_t>(v), static_cast<std::int16_t>(v)}, dx, dy);
        const std::uint16_t want = scale_coord(v, m, d);
        if (dx != want || dy != want) {
            // Failures after the fifth are counted but not printed, which keeps a systematic error
            // from flooding the log.
            if (++mismatches <= 5) ADD_FAILURE() << v << " * " << m << " / " << d << ": " << dx;
        }
    };
    // The counter is 32 bits wide because a 16-bit one would wrap after 0xFFFF and never end the
    // loop. At d = 0 the multiplier d - 1 becomes 0xFFFF.
    for (std::uint32_t d = 0; d <= 0xFFFF; ++d) {
        const auto dd = static_cast<std::uint16_t>(d);
        for (std::uint16_t m : {std::uint16_t{0}, std::uint16_t{1}, dd,
                                static_cast<std::uint16_t>(d - 1), std::uint16_t{0xFFFF}, next()}) {
            for (std::uint16_t v : {std::uint16_t{0}, std::uint16_t{1}, std::uint16_t{0xFFFF},
                                    std::uint16_t{0xFFFE}, next(), next()})
                check(v, m, dd);
            // v * m just below and at a multiple of d.
            if (m != 0 && d != 0) {
                // The low bit is set so that k is at least 1. The sum below still fits 32 bits: k
                // * d is at most 65535 * 65535 + 65535, and adding m - 1 gives no more than
                // 0xFFFFFFFE.
                const std::uint32_t k = (std::uint32_t{next()} * m / d) | 1;
                // The smallest v whose product reaches k * d, by rounding up. With m = 3, d = 7
                // and k = 1 it is 3: v = 2 gives 6 / 7 = 0 and v = 3 gives 9 / 7 = 1, so the
                // quotient steps exactly here.
                const std::uint32_t v_at = (k * d + m - 1) / m;
                // v_at is at least 1, so v_at - 1 cannot wrap. Values that do not fit 16 bits are
                // skipped, as with m = 1, d = 30000, k = 3, where v_at is 90000.
                for (std::uint32_t v = v_at - 1; v <= v_at + 1 && v <= 0xFFFF; ++v)
                    check(static_cast<std::uint16_t>(v), m, dd);
            }
        }
    }
    for (auto [m, d] : {std::pair<std::uint16_t, std::uint16_t>{639, 10000},
                        {1500, 1000},
                        {65535, 65535},
                        {40000, 65521},
                        {3, 7}})
        for (std::uint32_t v = 0; v <= 0xFFFF; ++v) check(static_cast<std::uint16_t>(v), m, d);
    EXPECT_EQ(mismatches, 0);
    reset_plot_space();
}

// The turned raster kind shares the RASTER back-end, yet the back-end is told the kind itself (4),
// not the selector.
TEST_F(PlotSpaceTest, StartPicksBackendByUnitKindAndSelectsPenZero) {
    start_plotting(UnitKind::RASTER_TURNED, 0);
    EXPECT_EQ(plot_space.selector, BackendSelector::RASTER);
    EXPECT_EQ(recording.events, (std::vector<std::string>{"start 4", "pen 0"}));
}

// The turned raster kind is absent here because the test above covers it.
struct SelectorCase {
    UnitKind kind;
    BackendSelector selector;
};

void PrintTo(const SelectorCase& c, std::ostream* os) {
    *os << "unit kind " << int(c.kind);
}

class BackendSelectorOf : public ::testing::TestWithParam<SelectorCase> {};

TEST_P(BackendSelectorOf, TheUnitKindIsItsBackend) {
    EXPECT_EQ(selector_for(GetParam().kind), GetParam().selector);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BackendSelectorOf,
    ::testing::Values(SelectorCase{UnitKind::SCREEN_HIGH, BackendSelector::SCREEN_HIGH},
                      SelectorCase{UnitKind::SCREEN_LOW, BackendSelector::SCREEN_LOW},
                      SelectorCase{UnitKind::PEN_PLOTTER, BackendSelector::PEN_PLOTTER},
                      SelectorCase{UnitKind::RASTER, BackendSelector::RASTER}),
    [](const auto& info) { return "Unit" + std::to_string(static_cast<int>(info.param.kind)); });

// The kind is refused before any back-end is started; the exit code is 100 plus the error number.
TEST_F(PlotSpaceTest, InvalidUnitKindIsError8) {
    EXPECT_EQ(zv::test::exit_code_of([] { start_plotting(static_cast<UnitKind>(6), 0); }), 108);
    EXPECT_EQ(zv::test::console_text(), "kartos: Invalid unit number\n");
    EXPECT_EQ(recording.starts, 0);
}

TEST_F(PlotSpaceTest, MissingBackendIsReportedNotCrashed) {
    set_backend(BackendSelector::PEN_PLOTTER, nullptr);
    EXPECT_EQ(zv::test::exit_code_of([] { start_plotting(UnitKind::PEN_PLOTTER, 0); }), 108);
    EXPECT_NE(zv::test::console_text().find("pen plotter back-end is not built"),
              std::string::npos);
}

// The window is 0..10000 by 0..7000. Clamping comes before scaling, so (12000, -50) becomes
// (10000, 0) and then device (639, 0). A line of zero length is still passed on.
TEST_F(PlotSpaceTest, PointsAreClampedIntoTheWindowAndScaled) {
    zv::test::recording_scale = {639, 10000, 576, 10000};
    start_plotting(UnitKind::SCREEN_HIGH, 0);
    plot_to(12000, -50, PenAction::DRAW);
    EXPECT_EQ(plot_space.current.x, 10000);
    EXPECT_EQ(plot_space.current.y, 0);
    plot_to(10000, 7000, PenAction::MOVE);  // the bounds are inside
    plot_to(-32768, 32767, PenAction::ERASE);
    plot_to(0, 7000, PenAction::DRAW);  // zero length
    EXPECT_EQ(recording.lines, (std::vector<LineCall>{{0, 0, 639, 0, PenAction::DRAW},
                                                      {639, 0, 639, 403, PenAction::MOVE},
                                                      {639, 403, 0, 403, PenAction::ERASE},
                                                      {0, 403, 0, 403, PenAction::DRAW}}));
}

// The start of a line is mapped afresh from plot_space.current, not remembered in device units.
// After the scale becomes one to one, the last line starts at (5000, 7000) and not at the earlier
// device point (319, 403).
TEST_F(PlotSpaceTest, LineStartsAtTheCurrentPointAfterATextMovedItOrTheScaleChanged) {
    zv::test::recording_scale = {639, 10000, 576, 10000};
    start_plotting(UnitKind::SCREEN_HIGH, 0);
    plot_to(10000, 7000, PenAction::DRAW);
    // A text leaves the current point at its end without a line.
    plot_space.current = Point{5000, 0};
    plot_to(5000, 7000, PenAction::DRAW);
    // A scale set after the last line applies to both of the next line's ends.
    device_scale = DeviceScale{1, 1, 1, 1};
    plot_to(0, 0, PenAction::DRAW);
    EXPECT_EQ(recording.lines, (std::vector<LineCall>{{0, 0, 639, 403, PenAction::DRAW},
                                                      {319, 0, 319, 403, PenAction::DRAW},
                                                      {5000, 7000, 0, 0, PenAction::DRAW}}));
}

// Plot y 0 falls on device x 1000 and y 10000 on device x 0, while plot x 7000 falls on device y
// 700. The window bounds swap as well, so the point (9000, 12000) is clamped to 7000 in x and
// 10000 in y.
TEST_F(PlotSpaceTest, TurnedPageRunsPlotYAlongDeviceXReversed) {
    zv::test::recording_scale = {1000, 10000, 700, 7000};
    start_plotting(UnitKind::RASTER_TURNED, 1);
    EXPECT_EQ(plot_space.x_max, 7000);
    EXPECT_EQ(plot_space.y_max, 10000);
    plot_to(0, 10000, PenAction::MOVE);
    plot_to(7000, 0, PenAction::DRAW);
    plot_to(9000, 12000, PenAction::DRAW);  // clamped to (7000, 10000)
    // The current point starts at (0, 0): device (1000, 0).
    EXPECT_EQ(recording.lines, (std::vector<LineCall>{{1000, 0, 0, 0, PenAction::MOVE},
                                                      {0, 0, 1000, 700, PenAction::DRAW},
                                                      {1000, 700, 0, 700, PenAction::DRAW}}));
}

// The first "pen 0" comes from start_plotting itself; the explicit 255 arrives unchanged.
TEST_F(PlotSpaceTest, SelectAndFinishReachTheActiveBackend) {
    start_plotting(UnitKind::PEN_PLOTTER, 0);
    select_pen(255);
    finish_plotting();
    EXPECT_EQ(recording.events,
              (std::vector<std::string>{"start 2", "pen 0", "pen 255", "finish"}));
}
