#include "driver/stroke_font.h"

#include <gtest/gtest.h>

#include "driver/errors.h"
#include "driver/heap.h"
#include "driver/plot_space.h"
#include "tests/driver/test_support.h"
#include "tools/hershey_font.h"

using namespace zv::driver;
using zv::test::LineCall;
using zv::test::recording;

namespace {

std::uint16_t word(int gx, int gy, bool draw, bool last) {
    return static_cast<std::uint16_t>(gy | (gx << 6) | (draw ? 0x1000 : 0) | (last ? 0x2000 : 0));
}

// A small font: "A" (code 41h) is a move to the origin and a draw 2 grid units right and
// 1 up, advance 4; "B" is one draw with the end mark, advance 3; "Z" starts at a stroke
// number past the words; "Y" has no end mark and runs on; "X" is one end-marked move.
std::string small_font(std::size_t promised_extra = 0, bool cut = false) {
    std::vector<std::uint16_t> first(128, 0), advance(128, 0);
    std::vector<std::uint16_t> words = {word(18, 23, false, false),
                                        word(20, 24, true, true),
                                        word(19, 23, true, true),
                                        word(18, 23, true, false),
                                        0x2000,
                                        word(30, 30, true, false)};
    first['A' - 1] = 1;
    advance['A' - 1] = 4;
    first['B' - 1] = 3;
    advance['B' - 1] = 3;
    first['Z' - 1] = 999;
    advance['Z' - 1] = 1;
    first['Y' - 1] = 4;
    advance['Y' - 1] = 2;
    first['W' - 1] = 6;  // the last word, without an end mark
    advance['W' - 1] = 1;
    first['X' - 1] = 5;  // an end-marked move to grid (0, 0): the word 2000h exactly
    advance['X' - 1] = 1;
    std::string out = std::to_string(words.size() + promised_extra) + "\r\n";
    auto put = [&](std::uint16_t w) {
        out += static_cast<char>(w & 0xFF);
        out += static_cast<char>(w >> 8);
    };
    for (auto w : first) put(w);
    for (auto w : advance) put(w);
    for (auto w : words) put(w);
    if (cut) out.resize(out.size() - 3);
    return out;
}

struct FontTest : zv::test::DriverDirTest {
    // Starts plotting with a one-to-one device scale so device units are plot units.
    void start(const std::string& font_bytes) {
        dir.put("draft.fnt", font_bytes);
        zv::test::recording_scale = {1, 1, 1, 1};
        start_plotting(UnitKind::PEN_PLOTTER, 0);
        recording.lines.clear();
    }
    void text(const char* t, std::int8_t size) {
        draw_text(reinterpret_cast<const std::uint8_t*>(t), size);
    }
};

}  // namespace

struct GridUnitCase {
    std::int8_t size;
    int unit;
    PenAction draw;
};

const GridUnitCase GRID_UNIT_CASES[] = {{3, 9, PenAction::DRAW},     {12, 27, PenAction::DRAW},
                                        {-12, 27, PenAction::ERASE}, {0, 3, PenAction::ERASE},
                                        {1, 3, PenAction::DRAW},     {-128, 27, PenAction::ERASE}};

void PrintTo(const GridUnitCase& c, std::ostream* os) {
    *os << "size " << int(c.size);
}

class GridUnit : public FontTest, public ::testing::WithParamInterface<GridUnitCase> {};

TEST_P(GridUnit, FollowsSizeMagnitudeAndSignPicksPenAction) {
    start(small_font());
    const auto& c = GetParam();
    plot_space.current = {1000, 2000};
    recording.lines.clear();
    text("A", c.size);
    std::uint16_t x2 = static_cast<std::uint16_t>(1000 + 2 * c.unit);
    std::uint16_t y2 = static_cast<std::uint16_t>(2000 + c.unit);
    EXPECT_EQ(recording.lines, (std::vector<LineCall>{{1000, 2000, 1000, 2000, PenAction::MOVE},
                                                      {1000, 2000, x2, y2, c.draw}}))
        << int(c.size);
    EXPECT_EQ(plot_space.current.x, 1000 + 4 * c.unit);
    EXPECT_EQ(plot_space.current.y, 2000);
}

INSTANTIATE_TEST_SUITE_P(Cases, GridUnit, ::testing::ValuesIn(GRID_UNIT_CASES),
                         [](const auto& info) {
                             return zv::test::case_name(info.index,
                                                        std::to_string(info.param.size));
                         });

TEST_F(FontTest, TextEndsBeyondTheWindowWithoutClampingTheCurrentPoint) {
    start(small_font());
    plot_space.current = {9990, 100};
    text("AB", 3);
    // Glyph B's only word carries the end mark: one draw, from where A's last stroke ended
    // (clamped to the window) to B's point, also clamped.
    ASSERT_EQ(recording.lines.size(), 3u);
    EXPECT_EQ(recording.lines[2], (LineCall{10000, 109, 10000, 100, PenAction::DRAW}));
    EXPECT_EQ(plot_space.current.x, 9990 + 36 + 27);
    // The next draw starts from that unclamped point.
    recording.lines.clear();
    plot_to(0, 0, PenAction::DRAW);
    EXPECT_EQ(recording.lines[0].fx, static_cast<std::uint16_t>(9990 + 63));
}

TEST_F(FontTest, EmptyTextAndHighBytesDrawNothing) {
    start(small_font());
    plot_space.current = {500, 500};
    text("", 3);
    text("\x80\xC1\xFF", 3);
    EXPECT_TRUE(recording.lines.empty());
    EXPECT_EQ(plot_space.current.x, 500);
}

TEST_F(FontTest, StrokeNumbersOutsideTheWordsStayInside) {
    start(small_font());
    plot_space.current = {500, 500};
    text("Z", 3);  // first stroke 999 of 4 words: nothing drawn, advance kept
    EXPECT_TRUE(recording.lines.empty());
    EXPECT_EQ(plot_space.current.x, 509);
    text("Y", 3);  // no end mark: runs on into the next glyph's words
    EXPECT_EQ(recording.lines.size(), 2u);
    recording.lines.clear();
    text("X", 3);  // one move, and the draw after the end mark is not taken
    ASSERT_EQ(recording.lines.size(), 1u);
    EXPECT_EQ(recording.lines[0].action, PenAction::MOVE);
    recording.lines.clear();
    text("W", 3);  // the walk stops at the last word
    EXPECT_EQ(recording.lines.size(), 1u);
    recording.lines.clear();
    text("C", 3);  // first stroke 0: nothing
    EXPECT_TRUE(recording.lines.empty());
}

TEST_F(FontTest, FileShorterThanItsCountDrawsWhatWasRead) {
    start(small_font(1000, true));
    EXPECT_EQ(font_state.font->word_count, 4u);  // 3 bytes cut: 4 whole words of 6 remain
    plot_space.current = {500, 500};
    text("ABY", 3);
    // A (2), B (1) and Y's first word; Y's end-marked word lies beyond the words read.
    EXPECT_EQ(recording.lines.size(), 4u);
}

TEST_F(FontTest, MissingFontIsError2BeforeTheBackendStarts) {
    EXPECT_EQ(zv::test::exit_code_of([] { start_plotting(UnitKind::PEN_PLOTTER, 0); }), 102);
    EXPECT_EQ(zv::test::console_text(), "kartos: Font File draft.fnt not found\n");
    EXPECT_EQ(recording.starts, 0);
}

TEST_F(FontTest, TooLittleMemoryForTheFontIsError7) {
    dir.put("draft.fnt", small_font());
    set_heap_budget_bytes(300);  // the record fits, the 526-byte data block does not
    EXPECT_EQ(zv::test::exit_code_of([] { load_default_font(); }), 107);
    EXPECT_EQ(zv::test::console_text(), "kartos: Not enough memory loading font\n");
    zv::test::reset_driver_for_test();
    set_heap_budget_bytes(40);
    EXPECT_EQ(zv::test::exit_code_of([] { load_default_font(); }), 107);
    EXPECT_EQ(zv::test::console_text(), "kartos: Not enough memory allocating font\n");
}

TEST(ShippedFont, MatchesItsGeneratorAndServesEveryPrintableCharacter) {
    std::string shipped = zv::test::read_file(zv::test::repository_font_path());
    std::string jhf = zv::test::read_file("/usr/share/hershey-fonts/rowmans.jhf");
    ASSERT_FALSE(jhf.empty());
    std::vector<zv::tools::HersheyGlyph> glyphs;
    std::string error;
    ASSERT_TRUE(zv::tools::parse_jhf(jhf, glyphs, error)) << error;
    auto built = zv::tools::build_stroke_font(glyphs);
    EXPECT_EQ(shipped, std::string(built.begin(), built.end())) << "regenerate data/draft.fnt";

    // Every printable glyph but the blank draws, inside the grid, and ends with its mark.
    std::size_t eol = shipped.find('\n');
    std::size_t n = std::stoul(shipped.substr(0, eol));
    const auto* base = reinterpret_cast<const std::uint8_t*>(shipped.data()) + eol + 1;
    auto w16 = [](const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); };
    ASSERT_EQ(shipped.size(), eol + 1 + 512 + 2 * n);
    for (int c = 33; c <= 126; ++c) {
        std::uint16_t k = w16(base + 2 * (c - 1));
        ASSERT_GE(k, 1) << c;
        ASSERT_LE(k, n) << c;
        EXPECT_GT(w16(base + 256 + 2 * (c - 1)), 0) << c;
        bool drew = false;
        for (; k <= n; ++k) {
            std::uint16_t w = w16(base + 512 + 2 * (k - 1));
            drew |= (w & 0x1000) != 0;
            if (w >= 0x2000) break;
        }
        EXPECT_LE(k, n) << "glyph " << c << " has no end mark";
        EXPECT_TRUE(drew) << c;
    }
}

TEST(ShippedFont, BaselineAndDescendersSitRight) {
    std::vector<zv::tools::HersheyGlyph> glyphs;
    std::string error;
    ASSERT_TRUE(zv::tools::parse_jhf(zv::test::read_file("/usr/share/hershey-fonts/rowmans.jhf"),
                                     glyphs, error));
    auto font = zv::tools::build_stroke_font(glyphs);
    std::size_t eol = std::find(font.begin(), font.end(), '\n') - font.begin();
    const std::uint8_t* base = font.data() + eol + 1;
    auto w16 = [](const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); };
    // Lowest and highest grid y of a glyph's points, relative to the baseline.
    auto extent = [&](char c, int& low, int& high) {
        low = 99;
        high = -99;
        for (std::uint16_t k = w16(base + 2 * (c - 1));; ++k) {
            std::uint16_t w = w16(base + 512 + 2 * (k - 1));
            int y = (w & 0x3F) - 23;
            low = std::min(low, y);
            high = std::max(high, y);
            if (w >= 0x2000) break;
        }
    };
    int low, high;
    extent('H', low, high);
    EXPECT_EQ(low, 0);  // capitals stand on the baseline
    EXPECT_EQ(high, 21);
    extent('p', low, high);
    EXPECT_EQ(low, -7);  // descender below it
    extent('x', low, high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 14);
}
