// The block-wise model stream against the first, piece-by-piece one (kept as an oracle beside
// the fuzz target): generated model files with every section kind, lines of every length up to
// past a whole input block, CR LF and bare LF line ends, lone CRs, a 1Ah in the middle and no
// final line end must convert to the same bytes with the same line ledger, in text and in
// binary mode, in memory and through a real file on disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fuzz/upgrade/piecewise_converter.h"
#include "upgrade/model_file.h"
#include "upgrade/model_stream.h"
#include "upgrade/model_text.h"

namespace fs = std::filesystem;
using namespace zv::upgrade;
using zv::dos::FileMode;

namespace {

// How a generated model file is made.
struct Shape {
    const char* name;
    unsigned seed;
    std::size_t bytes;      // about this long
    int long_line_percent;  // lines of 200 to 700 characters
    int huge_lines;         // lines longer than a whole input block
    int bare_lf_percent;    // line ends without their CR
    int lone_cr_percent;    // a CR inside a line or just before its CR LF
    bool ctrl_z_in_middle;  // a 1Ah halfway, with more lines after it
    bool final_line_end;    // the last line ends with a line end
    bool version_2_late;    // a header of version 2 three quarters in: the rest is copied
};

const char* const STARTS[] = {"=l", "=f", "=p", "=t", "=g", "=d",    "=",  "ZV!1", ":s",
                              ":n", ":x", ":y", ":u", ":e", ":v",    ":t", ":f",   ":h",
                              ":k", "#0", "#1", "#2", "5",  "\"q\"", "",   "text"};

std::string generate(const Shape& shape) {
    std::mt19937 rng(shape.seed);
    auto percent = [&rng](int p) { return static_cast<int>(rng() % 100) < p; };
    std::string out = "ZV!1\r\n";
    int huge_left = shape.huge_lines;
    bool z_done = false;
    bool late_header_done = false;
    while (out.size() < shape.bytes) {
        std::string line = STARTS[rng() % (sizeof STARTS / sizeof STARTS[0])];
        std::size_t extra = rng() % 12;
        if (percent(shape.long_line_percent)) extra = 200 + rng() % 500;
        if (huge_left > 0 && rng() % 2000 == 0) {
            --huge_left;
            extra = INPUT_BLOCK_BYTES - 8 + rng() % 16;
        }
        line += std::string(extra, static_cast<char>('a' + rng() % 26));
        if (percent(shape.lone_cr_percent)) line.insert(rng() % (line.size() + 1), "\r");
        out += line;
        out += percent(shape.bare_lf_percent) ? "\n" : "\r\n";
        if (shape.ctrl_z_in_middle && !z_done && out.size() > shape.bytes / 2) {
            out += "=l\r\n:s\r\n\x1a:s\r\n=t\r\n";
            z_done = true;
        }
        if (shape.version_2_late && !late_header_done && out.size() > shape.bytes / 4 * 3) {
            out += "ZV!2 late\r\n";
            late_header_done = true;
        }
    }
    if (!shape.final_line_end) out += ":t\r";  // a marker line ending in a lone CR
    return out;
}

void expect_same_ledger(const LineLedger& got, const LineLedger& want) {
    EXPECT_EQ(got.read, want.read);
    EXPECT_EQ(got.written, want.written);
    EXPECT_EQ(got.dropped, want.dropped);
    EXPECT_EQ(got.replaced, want.replaced);
    EXPECT_EQ(got.faults, 0u);
}

// The first differing byte, for a readable failure.
std::string first_difference(const std::string& got, const std::string& want) {
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) +
           ", first difference at byte " + std::to_string(i);
}

void expect_same_conversion(const std::string& model, FileMode mode) {
    LineLedger got_ledger, want_ledger;
    std::string got = convert_model_text(model, mode, &got_ledger);
    std::string want = piecewise::convert_model_text(model, mode, &want_ledger);
    EXPECT_TRUE(got == want) << first_difference(got, want);
    expect_same_ledger(got_ledger, want_ledger);
}

}  // namespace

class GeneratedModelFile : public ::testing::TestWithParam<Shape> {};

TEST_P(GeneratedModelFile, ConvertsAsTheFirstStreamDidInTextMode) {
    expect_same_conversion(generate(GetParam()), FileMode::TEXT);
}

TEST_P(GeneratedModelFile, ConvertsAsTheFirstStreamDidInBinaryMode) {
    expect_same_conversion(generate(GetParam()), FileMode::BINARY);
}

// The program's own path: the backup read from disk in text mode, the new file written
// through the safe replacement.
TEST_P(GeneratedModelFile, ConvertsOnDiskAsTheFirstStreamDidInMemory) {
    std::string model = generate(GetParam());
    char tmpl[] = "/tmp/zvdiffXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    fs::path dir = tmpl;
    std::ofstream(dir / "A.ZVO", std::ios::binary) << model;
    std::string reason;
    ASSERT_EQ(convert_model_file(dir.string(), "A.ZVO", "A.ZV", reason), ConvertResult::CONVERTED)
        << reason;
    std::ifstream in(dir / "A.ZV", std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(in)), {});
    fs::remove_all(dir);
    std::string want = piecewise::convert_model_text(model, FileMode::TEXT);
    EXPECT_TRUE(got == want) << first_difference(got, want);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, GeneratedModelFile,
    ::testing::Values(Shape{"CrLfShortLines", 1, 3u << 20, 0, 0, 0, 0, false, true, false},
                      Shape{"MixedLineEndsAndLoneCrs", 2, 2u << 20, 3, 0, 20, 10, false, true,
                            false},
                      Shape{"LongLines", 3, 2u << 20, 30, 0, 5, 5, false, true, false},
                      Shape{"LinesLongerThanABlock", 4, 3u << 20, 2, 6, 10, 10, false, true, false},
                      Shape{"CtrlZInTheMiddle", 5, 1u << 20, 5, 0, 10, 5, true, true, false},
                      Shape{"NoFinalLineEnd", 6, 1u << 20, 5, 0, 10, 5, false, false, false},
                      Shape{"EverythingAtOnce", 7, 4u << 20, 10, 4, 15, 15, true, false, true}),
    [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

// Lines whose end falls right at the end of an input block: the line starts at the block's
// start (the first line after a block's worth of one long line), so a line of the block's
// length ends its CR or its LF on the boundary.
struct Boundary {
    const char* name;
    const char* before;  // lines before the long one (each with CR LF)
    const char* head;    // the long line's first characters
    const char* end;     // its line end
    const char* after;   // what follows
};

class BlockBoundary : public ::testing::TestWithParam<Boundary> {};

TEST_P(BlockBoundary, LongLineEndsAsTheFirstStreamEndedIt) {
    const Boundary& b = GetParam();
    for (std::size_t delta = 0; delta < 5; ++delta) {
        SCOPED_TRACE(delta);
        std::string model = b.before;
        model += b.head;
        model += std::string(INPUT_BLOCK_BYTES - 2 + delta - std::string(b.head).size(), 'v');
        model += b.end;
        model += b.after;
        expect_same_conversion(model, FileMode::TEXT);
        expect_same_conversion(model, FileMode::BINARY);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BlockBoundary,
    ::testing::Values(
        Boundary{"WrittenCrLf", "=d\r\n", "", "\r\n", ":k\r\n"},
        Boundary{"WrittenBareLf", "=d\r\n", "", "\n", ":k\r\n"},
        Boundary{"WrittenCrThenEndOfInput", "=d\r\n", "", "\r", ""},
        Boundary{"WrittenWithoutLineEndThenInserted", "=f\r\n:n\r\n", "", "", ""},
        Boundary{"QuotedCrLf", "=t\r\n#1\r\n:t\r\n", "", "\r\n", "=z\r\n"},
        Boundary{"QuotedBareLf", "=t\r\n#1\r\n:h\r\n", "", "\n", "=z\r\n"},
        Boundary{"QuotedDoubleCrBeforeLf", "=t\r\n#1\r\n:h\r\n", "", "\r\r\n", "=z\r\n"},
        Boundary{"QuotedCrThenEndOfInput", "=t\r\n#1\r\n:t\r\n", "", "\r", ""},
        Boundary{"DroppedValue", "=g\r\n:u\r\n", "", "\r\n", ":k\r\n"},
        Boundary{"DroppedBlockLine", "=p\r\n", "#0", "\r\n", "#1\r\n:x\r\n1\r\n:y\r\n2\r\n"},
        Boundary{"OldHeaderRest", "", "ZV!1", "\r\n", "=l\r\n:s\r\n"},
        Boundary{"OldHeaderRestBareLf", "", "ZV!1", "\n", "=l\r\n:s\r\n"},
        Boundary{"OldVersion2HeaderRest", "", "ZV!2", "\r\n", "=l\r\n:s\r\n"},
        Boundary{"SectionLineCrLf", "", "=t", "\r\n", "#1\r\n:t\r\nx\r\n"}),
    [](const ::testing::TestParamInfo<Boundary>& info) { return std::string(info.param.name); });

// The input ending in a short last block, after a block full of lines: the block still holds
// bytes of the block before beyond the input's end (LFs and "!" among them), which must never
// be taken for a line or for the rest of the last line's first characters.
class ShortLastBlock : public ::testing::TestWithParam<const char*> {};

TEST_P(ShortLastBlock, NothingBeyondTheEndOfTheInputIsRead) {
    std::string filler;
    while (filler.size() < INPUT_BLOCK_BYTES + INPUT_BLOCK_BYTES / 8) filler += "!!!!!!!\r\n";
    for (std::size_t shift = 0; shift < 9; ++shift) {
        SCOPED_TRACE(shift);
        std::string model = "=d\r\n" + filler + std::string(shift, 'x') + "\r\n" + GetParam();
        expect_same_conversion(model, FileMode::TEXT);
        expect_same_conversion(model, FileMode::BINARY);
    }
}

INSTANTIATE_TEST_SUITE_P(Tails, ShortLastBlock,
                         ::testing::Values("ZV", "=f\r\n:n\r\n", "=g\r\n:u\r\n",
                                           "=t\r\n#1\r\n:h\r\n", "=p\r\n#1\r\n:x\r\n", "=",
                                           "=t\r\n#1\r\n:k\r\n"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return "Tail" + std::to_string(info.index);
                         });
