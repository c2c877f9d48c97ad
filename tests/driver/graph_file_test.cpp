// The interpreter through run_kartos, with the recording back-end in every slot and a device
// parameter file of unit kind 0 (a screen: no module to bind).
#include "driver/graph_file.h"

#include <gtest/gtest.h>

#include "driver/backends/raster_settings.h"
#include "driver/errors.h"
#include "driver/plot_space.h"
#include "platform/dos/break.h"
#include "tests/driver/test_support.h"
#include "tools/graph_writer.h"

using namespace zv::driver;
using zv::test::console_text;
using zv::test::LineCall;
using zv::test::recording;
using zv::tools::GraphHeader;
using zv::tools::GraphWriter;

namespace {

std::string header(const std::string& line2, int orientation = 0) {
    return "title\r\n" + line2 + "\r\nthree\r\n10000, 7000\r\n" + std::to_string(orientation) +
           "\r\n0\r\nseven\r\n.end\r\n\x1a";
}

std::string w(int v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

struct GraphTest : zv::test::DriverDirTest {
    GraphTest() : DriverDirTest(true) {}
    void SetUp() override {
        DriverDirTest::SetUp();
        dir.put("SCR.CFG", "UNIT=0\r\n");
        dir.put("OTHER.CFG", "UNIT=1\r\n");
        zv::test::recording_scale = {1, 1, 1, 1};
    }
    int run(const std::string& bytes, std::vector<std::string> extra = {}) {
        dir.put("G.GRF", bytes);
        extra.insert(extra.begin(), "G.GRF");
        return zv::test::run_kartos_args(extra);
    }
    std::vector<std::string> lines_only() const {
        std::vector<std::string> out;
        for (const auto& e : recording.events)
            if (e.rfind("line", 0) == 0 || e.rfind("pen", 0) == 0) out.push_back(e);
        return out;
    }
};

}  // namespace

TEST_F(GraphTest, EmptyStreamStartsSelectsPenZeroAndFinishes) {
    EXPECT_EQ(run(header("SCR")), 0);
    EXPECT_EQ(recording.events, (std::vector<std::string>{"start 0", "pen 0", "finish"}));
    EXPECT_EQ(console_text(), "");  // a screen shows no banner
}

TEST_F(GraphTest, DeviceNameFromLine2WithCrLfOrLfOrFromArgument2) {
    EXPECT_EQ(run(header("OTHER")), 0);
    EXPECT_EQ(recording.events[0], "start 1");
    zv::test::reset_driver_for_test();
    EXPECT_EQ(run("t\nOTHER\n3\n4\n0\n0\n7\n.end\n\x1a"), 0);
    EXPECT_EQ(recording.events[0], "start 1");
    zv::test::reset_driver_for_test();
    // The override wins and line 2 is not looked at.
    EXPECT_EQ(run(header("NOSUCH"), {"scr"}), 0);  // found case-blind
    EXPECT_EQ(recording.events[0], "start 0");
    zv::test::reset_driver_for_test();
    EXPECT_EQ(run(header("NOSUCH")), 101);
    EXPECT_EQ(console_text(), "kartos: File NOSUCH.CFG not found\n");
}

struct HeaderEndCase {
    std::string bytes;
    int code;
};

const HeaderEndCase HEADER_END_CASES[] = {
    {"1\r\nSCR\r\n3\r\n4\r\n0\r\n0\r\n7\r\n.END of header\r\n\x1a", 0},
    {"1\r\nSCR\r\n3\r\n4\r\n0\r\n0\r\n7\r\nmore\r\n.End\r\n\x1a", 0},
    // ".end" as line 7 is line 7; the header then has no end.
    {"1\r\nSCR\r\n3\r\n4\r\n0\r\n0\r\n.end\r\n\x1a", 106},
    {"1\r\nSCR\r\n3\r\n4\r\n0\r\n0\r\n7\r\n.en\r\n\x1a", 106},
    {"1\r\nSCR\r\n3\r\n4\r\n0\r\n0\r\n7\r\n.end\r\n", 106},
    {"1\r\nSCR\r\n3\r\n4\r\n0\r\n0\r\n7\r\n.end\r\nU", 106},
    {"1\r\nSCR", 106},
    {"1\r\n", 106},
    {"", 106},
};

void PrintTo(const HeaderEndCase& c, std::ostream* os) {
    *os << c.bytes;
}

class HeaderEnd : public GraphTest, public ::testing::WithParamInterface<HeaderEndCase> {};

TEST_P(HeaderEnd, Rules) {
    const auto& c = GetParam();
    zv::test::reset_driver_for_test();
    EXPECT_EQ(run(c.bytes), c.code) << c.bytes;
    if (c.code == 106) {
        EXPECT_EQ(console_text(), "kartos: Non-conforming Graph file G.GRF\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HeaderEnd, ::testing::ValuesIn(HEADER_END_CASES),
                         [](const auto& info) {
                             return zv::test::case_name(info.index, info.param.bytes);
                         });

TEST_F(GraphTest, DeviceFileErrorComesBeforeTheMissingEnd) {
    EXPECT_EQ(run("1\r\nNOSUCH\r\n3\r\n"), 101);
    zv::test::reset_driver_for_test();
    EXPECT_EQ(zv::test::run_kartos_args({"MISSING.GRF"}), 104);
    EXPECT_EQ(console_text(), "kartos: Graph File MISSING.GRF not found\n");
}

TEST_F(GraphTest, LongHeaderLinesArriveInPieces) {
    // A 200-byte line 1 is three lines of the header (79 + 79 + 42): line 2 is then a piece
    // of it and names no device file.
    EXPECT_EQ(run(std::string(200, 'x') + "\r\n" + header("SCR")), 101);
    zv::test::reset_driver_for_test();
    // Long lines after line 7 are skipped, piece by piece, and a piece never ends the header
    // unless it begins with ".end".
    std::string h = header("SCR");
    h.insert(h.find(".end"), std::string(500, 'y') + "\r\n");
    EXPECT_EQ(run(h + "D" + w(10) + w(20)), 0);
    EXPECT_EQ(recording.lines.size(), 1u);
}

TEST_F(GraphTest, CommandsReachThePlotSpace) {
    GraphHeader h;
    h.device = "SCR";
    GraphWriter g(h);
    g.pen(3);
    g.move(100, 200);
    g.draw(-5, 8000);
    g.raw("X\r\n");  // junk between commands is skipped
    g.remark(" a remark with D and U in it");
    g.draw(300, 400);
    g.pen(255);
    EXPECT_EQ(run(g.bytes()), 0);
    EXPECT_EQ(lines_only(), (std::vector<std::string>{"pen 0", "pen 3", "line 0,0 100,200 0",
                                                      "line 100,200 0,7000 1",
                                                      "line 0,7000 300,400 1", "pen 255"}));
}

TEST_F(GraphTest, TextCommandsMoveThenDrawAndStopAtZeroOr05) {
    GraphHeader h;
    h.device = "SCR";
    GraphWriter g(h);
    g.raw(std::string("S\x03") + w(0) + "\x01" + w(1000) + w(1000) + std::string("AB\0C\x05", 5));
    g.draw(0, 0);
    EXPECT_EQ(run(g.bytes()), 0);
    // The move, then A's and B's strokes, then the draw from the text's end.
    ASSERT_GE(recording.lines.size(), 3u);
    EXPECT_EQ(recording.lines[0], (LineCall{0, 0, 1000, 1000, PenAction::MOVE}));
    const LineCall& last = recording.lines.back();
    EXPECT_EQ(last.tx, 0);
    EXPECT_EQ(last.action, PenAction::DRAW);
    // A advances 18 grid units and B 21 in the simplex font (9 units at size 3): 351 across.
    EXPECT_EQ(last.fx, 1000 + 18 * 9 + 21 * 9);
    EXPECT_EQ(last.fy, 1000);
    std::size_t glyph_lines = recording.lines.size() - 2;

    // The same text as a "C" per letter, which keeps the size and does not use its words.
    zv::test::reset_driver_for_test();
    zv::test::recording_scale = {1, 1, 1, 1};
    GraphWriter c(h);
    c.move(1000, 1000);
    c.character('A');
    c.raw(std::string("CB") + w(5000) + w(5000));
    c.draw(0, 0);
    EXPECT_EQ(run(c.bytes()), 0);
    EXPECT_EQ(recording.lines.size() - 2, glyph_lines);
    EXPECT_EQ(recording.lines.back().fx, 1000 + 18 * 9 + 21 * 9);
}

TEST_F(GraphTest, NegativeTextSizeErasesTheSameStrokes) {
    GraphHeader h;
    h.device = "SCR";
    GraphWriter g(h);
    g.text(4, 2000, 2000, "Hi");
    g.text(-4, 2000, 2000, "Hi");
    EXPECT_EQ(run(g.bytes()), 0);
    std::size_t half = recording.lines.size() / 2;
    ASSERT_EQ(recording.lines.size(), 2 * half);
    int draws = 0;
    for (std::size_t i = 1; i < half; ++i) {
        LineCall a = recording.lines[i], b = recording.lines[half + i];
        EXPECT_EQ(a.fx, b.fx);
        EXPECT_EQ(a.ty, b.ty);
        if (a.action == PenAction::DRAW) {
            ++draws;
            EXPECT_EQ(b.action, PenAction::ERASE);
        } else {
            EXPECT_EQ(b.action, PenAction::MOVE);
        }
    }
    EXPECT_GT(draws, 3);
}

struct CutOffCommandsCase {
    std::string tail;
    std::size_t lines;
};

const CutOffCommandsCase CUT_OFF_COMMANDS_CASES[] = {
    {"D" + w(10), 0},
    {"D" + w(10) + "\x05", 0},
    {"U" + w(10) + w(10) + "D", 1},
    {"P", 0},
    {"C", 0},
    {"CA" + w(0), 0},
    {std::string("S\x03") + w(0), 0},
    {std::string("S\x03") + w(0) + "\x00" + w(5) + w(5), 0},
    {".no line end", 0},
};

void PrintTo(const CutOffCommandsCase& c, std::ostream* os) {
    *os << c.tail;
}

class CutOffCommands : public GraphTest,
                       public ::testing::WithParamInterface<CutOffCommandsCase> {};

TEST_P(CutOffCommands, AreNotCarriedOut) {
    const auto& c = GetParam();
    zv::test::reset_driver_for_test();
    zv::test::recording_scale = {1, 1, 1, 1};
    EXPECT_EQ(run(header("SCR") + c.tail), 0) << c.tail;
    EXPECT_EQ(recording.lines.size(), c.lines) << c.tail;
    EXPECT_EQ(recording.finishes, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, CutOffCommands, ::testing::ValuesIn(CUT_OFF_COMMANDS_CASES),
                         [](const auto& info) {
                             return zv::test::case_name(info.index, info.param.tail);
                         });

TEST_F(GraphTest, TextWithoutItsEndOrLongerThan255) {
    // A text cut off by the end of the file is drawn as far as it came.
    EXPECT_EQ(run(header("SCR") + "S\x03" + w(0) + std::string("\x00", 1) + w(0) + w(0) + "I"), 0);
    std::size_t one_glyph = recording.lines.size() - 1;
    EXPECT_GT(one_glyph, 0u);
    // 300 letters before the 05h: 255 are drawn, the rest is passed over and the stream goes
    // on after the 05h.
    zv::test::reset_driver_for_test();
    zv::test::recording_scale = {1, 1, 1, 1};
    EXPECT_EQ(run(header("SCR") + "S\x01" + w(0) + std::string("\x00", 1) + w(0) + w(0) +
                  std::string(300, 'I') +
                  "\x05"
                  "D" +
                  w(0) + w(0)),
              0);
    EXPECT_EQ(recording.lines.size(), 1 + 255 * one_glyph + 1);
}

TEST_F(GraphTest, BreakRequestEndsTheLoopAfterTheCurrentCommand) {
    GraphHeader h;
    h.device = "SCR";
    GraphWriter g(h);
    for (int i = 0; i < 10; ++i) g.draw(static_cast<std::int16_t>(i * 10), 0);
    zv::dos::request_break();  // set before the run: taken after the first command
    EXPECT_EQ(run(g.bytes()), 0);
    EXPECT_EQ(recording.lines.size(), 1u);
    EXPECT_EQ(recording.events.back(), "finish");
}

TEST_F(GraphTest, TurnedPageFromHeaderLine5) {
    zv::test::recording_scale = {1, 1, 1, 1};
    EXPECT_EQ(run(header("SCR", -3) + "D" + w(7000) + w(0)), 0);
    EXPECT_TRUE(plot_space.turned);
    EXPECT_EQ(recording.lines.back(), (LineCall{10000, 0, 10000, 7000, PenAction::DRAW}));
}

TEST_F(GraphTest, ExampleGraphsRunToTheEnd) {
    for (const char* name : {"CHART.GRF", "PORTRAIT.GRF"}) {
        zv::test::reset_driver_for_test();
        zv::test::recording_scale = {1, 1, 1, 1};
        std::string bytes = zv::test::read_file(std::string(ZV_SOURCE_DIR) + "/examples/" + name);
        ASSERT_FALSE(bytes.empty()) << name;
        EXPECT_EQ(run(bytes, {"SCR"}), 0) << name;
        EXPECT_GT(recording.lines.size(), 500u) << name;
        EXPECT_EQ(recording.finishes, 1);
        bool erased = false, pens[6] = {};
        for (const auto& l : recording.lines) erased |= l.action == PenAction::ERASE;
        for (const auto& e : recording.events)
            if (e.rfind("pen ", 0) == 0) pens[std::stoi(e.substr(4)) % 6] = true;
        EXPECT_EQ(erased, std::string(name) == "CHART.GRF");
        EXPECT_TRUE(pens[1] && pens[2] && pens[3] && pens[4]) << name;
    }
}

struct LeftOffsetCase {
    const char* dpih;
    const char* line6;
    std::uint16_t left_offset;
};

const LeftOffsetCase LEFT_OFFSET_CASES[] = {
    {"120", "2", 240},
    {"120", " \t+3 inches", 360},
    // The product is taken modulo 65536: -1 x 65535 and 600 x 240.
    {"65535", "-1", 1},
    {"240", "600", static_cast<std::uint16_t>(600u * 240u)},
};

void PrintTo(const LeftOffsetCase& c, std::ostream* os) {
    *os << "DPIH " << c.dpih << ", line 6 " << c.line6;
}

class LeftOffset : public GraphTest, public ::testing::WithParamInterface<LeftOffsetCase> {};

TEST_P(LeftOffset, IsLine6TimesDpihInSixteenBitsForPrintersOnly) {
    // The smallest raster module: four entries that only return and the kind byte 3.
    dir.put("EPSIBM.RAS", std::string(12, '\xCB') + "\x03");
    auto graph = [](const std::string& device, const std::string& line6) {
        return "t\r\n" + device + "\r\n3\r\n4\r\n0\r\n" + line6 + "\r\n7\r\n.end\r\n\x1a";
    };
    const auto& c = GetParam();
    zv::test::reset_driver_for_test();
    dir.put("RAS.CFG", std::string("UNIT=3\r\nDEVICE=NUL\r\nDPIH=") + c.dpih + "\r\n");
    EXPECT_EQ(run(graph("RAS", c.line6)), 0) << c.dpih << " x " << c.line6;
    EXPECT_EQ(raster_settings.left_offset, c.left_offset) << c.dpih << " x " << c.line6;
}

INSTANTIATE_TEST_SUITE_P(Cases, LeftOffset, ::testing::ValuesIn(LEFT_OFFSET_CASES),
                         [](const auto& info) {
                             return zv::test::case_name(info.index, std::string("Dpih") +
                                                                        info.param.dpih + "Line6_" +
                                                                        info.param.line6);
                         });

TEST_F(GraphTest, LeftOffsetIsLeftAloneByOtherUnitKinds) {
    // The smallest raster module: four entries that only return and the kind byte 3.
    dir.put("EPSIBM.RAS", std::string(12, '\xCB') + "\x03");
    auto graph = [](const std::string& device, const std::string& line6) {
        return "t\r\n" + device + "\r\n3\r\n4\r\n0\r\n" + line6 + "\r\n7\r\n.end\r\n\x1a";
    };

    // Other unit kinds leave it alone.
    zv::test::reset_driver_for_test();
    EXPECT_EQ(run(graph("SCR", "5")), 0);
    EXPECT_EQ(raster_settings.left_offset, 0);
}

// The command stream is read in blocks of GRAPH_READ_BLOCK bytes: a record may straddle the end
// of a block, and the file may end anywhere in a record, on either side of a block's end.
struct StreamRecordCase {
    const char* name;
    std::string bytes;
    // Bytes of operands before the text (S only): a cut after them draws the text read so far.
    std::size_t text_from = 0;
};

const StreamRecordCase STREAM_RECORD_CASES[] = {
    {"Pen", "P\x07"},
    {"Move", "U" + w(100) + w(200)},
    // Inside the plot space, so that a word read wrongly shows after the clamp.
    {"Draw", "D" + w(4321) + w(6543)},
    {"Character", "CA" + w(5) + w(5)},
    {"Text", std::string("S\x03") + w(0) + "\x01" + w(1000) + w(1000) + "AB\x05", 9},
    {"Remark", ".a remark with D in it\r\n"},
};

void PrintTo(const StreamRecordCase& c, std::ostream* os) {
    *os << c.name;
}

class StreamRecords : public GraphTest, public ::testing::WithParamInterface<StreamRecordCase> {
  protected:
    // The events of a run of `stream` after the header.
    std::vector<std::string> events_of(const std::string& stream) {
        zv::test::reset_driver_for_test();
        zv::test::recording_scale = {1, 1, 1, 1};
        EXPECT_EQ(run(header("SCR") + stream), 0);
        return recording.events;
    }
    // Ignored command bytes that put what follows at `offset` in the command stream.
    static std::string filler(std::size_t offset) { return std::string(offset, 'X'); }
};

TEST_P(StreamRecords, StraddlingTheEndOfAReadBlockActAsAnywhereElse) {
    const auto& c = GetParam();
    // A draw after the record shows that the stream goes on in step.
    const std::string after = "D" + w(1234) + w(4321);
    const std::vector<std::string> expected = events_of(c.bytes + after);
    ASSERT_GE(expected.size(), 4u);  // start, pen 0, the draw, finish
    for (std::size_t before_end = 1; before_end <= c.bytes.size(); ++before_end) {
        EXPECT_EQ(events_of(filler(GRAPH_READ_BLOCK - before_end) + c.bytes + after), expected)
            << c.name << " starting " << before_end << " bytes before the block's end";
    }
}

TEST_P(StreamRecords, CutOffAtEveryByteIsNotCarriedOutOrDrawsTheTextReadSoFar) {
    const auto& c = GetParam();
    const std::vector<std::string> nothing = events_of("");
    // At the start of the stream, and placed so that the cut falls at, before and after the
    // end of the first block.
    for (std::size_t start : {std::size_t{0}, GRAPH_READ_BLOCK - 4}) {
        for (std::size_t cut = 0; cut < c.bytes.size(); ++cut) {
            std::vector<std::string> expected = nothing;
            if (c.text_from != 0 && cut >= c.text_from) {
                // The same text ended by its 05h after the bytes that arrived.
                expected = events_of(c.bytes.substr(0, cut) + "\x05");
            }
            EXPECT_EQ(events_of(filler(start) + c.bytes.substr(0, cut)), expected)
                << c.name << " cut after " << cut << " bytes at stream offset " << start;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Records, StreamRecords, ::testing::ValuesIn(STREAM_RECORD_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GraphTest, DrawsOverSeveralReadBlocksAllArriveInOrder) {
    GraphHeader h;
    h.device = "SCR";
    GraphWriter g(h);
    const int draws = static_cast<int>(2 * GRAPH_READ_BLOCK / 5 + 7);
    for (int i = 0; i < draws; ++i)
        g.draw(static_cast<std::int16_t>(i % 10000), static_cast<std::int16_t>(i % 7000));
    EXPECT_EQ(run(g.bytes()), 0);
    ASSERT_EQ(recording.lines.size(), static_cast<std::size_t>(draws));
    for (int i = 0; i < draws; ++i) {
        ASSERT_EQ(recording.lines[i].tx, i % 10000) << i;
        ASSERT_EQ(recording.lines[i].ty, i % 7000) << i;
    }
}
