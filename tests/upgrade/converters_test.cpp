// The dispatcher and the section converters on model files held in memory: a table of
// conversions, then the cases that concern long lines, missing line ends and the ledger.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "upgrade/dispatcher.h"
#include "upgrade/model_text.h"

using namespace zv::upgrade;
using zv::dos::FileMode;

namespace {

// The lines, each ended by a line end.
std::string L(std::initializer_list<std::string> lines) {
    std::string text;
    // The last line gets a line end too, so inputs that must stop without one are written as plain
    // string literals in the tests below.
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// Nine marker and value pairs that a rebuilt block gets between its "#" line and ":x". They hold
// the same text for every block, so items that stood before ":x" in the input, such as ":q" and
// "3", do not reach the expected output.
const std::string P_BLOCK_ITEMS =
    L({":t", "Line chart", ":i", "\"\"", ":j", "1.EGA", ":s", "Yes", ":z", "None", ":g", "No", ":l",
       "Linear", ":h", "\"\"", ":v", "\"\""});
// Follows the y value and closes the rebuilt block. It is expected only where that value was
// present: a block cut off before it gets none of these lines, not even "E".
const std::string P_AFTER_Y = L({":f", "1", ":p", "Lines", ":c", "\"*\"", ":m", "0", "E"});

// Puts a whole block together in output order. The value under ":u" is the literal "#1" whatever
// block is passed, so rebuilt_block("#2", "c", "d") starts with "#2" and still has "#1" between
// the x value and ":y".
std::string rebuilt_block(const std::string& block, const std::string& x, const std::string& y) {
    return L({block}) + P_BLOCK_ITEMS + L({":x", x, ":u", "#1", ":y", y}) + P_AFTER_Y;
}

// One conversion, shared by the two table-driven suites below, which differ only in whether the
// input breaks off right after a marker.
struct Case {
    // Becomes part of the test's name through the lambda at the end of each table, so it must be
    // unique within its table and hold only characters that GoogleTest accepts in names.
    const char* name;
    std::string input;
    std::string expected;
};

// Uses binary mode so that "\n" stays a single byte and expected texts can be compared byte for
// byte; the TextMode tests call convert_model_text directly for the CR LF forms. Without a ledger
// argument a null pointer is passed on.
std::string convert(const std::string& input, LineLedger* ledger = nullptr) {
    return convert_model_text(input, FileMode::BINARY, ledger);
}

void expect_every_line_accounted(const LineLedger& ledger) {
    EXPECT_EQ(ledger.faults, 0u);
    // Each line read must have exactly one fate. Lines that a converter inserts are not part of
    // the sum, since they were never read: "=f", ":n", "a" is three lines read, though four more
    // than none of them dropped would not balance if ":t" and "List" counted as written.
    EXPECT_EQ(ledger.read, ledger.written + ledger.dropped + ledger.replaced);
}

}  // namespace

class SectionConversion : public ::testing::TestWithParam<Case> {};

TEST_P(SectionConversion, ConvertsAsTheNewLayoutNeeds) {
    LineLedger ledger;
    EXPECT_EQ(convert(GetParam().input, &ledger), GetParam().expected);
    expect_every_line_accounted(ledger);
}

// The cases turn on which lines are taken as values and where a block ends. After ":n" the next
// line is a value even if it is "=x", so no section starts there. In "=p" a "#0" block goes with
// its contents, but a second "#0" directly after it is rebuilt. In "=t" a leading "#0" is dropped,
// while one after a kept block stays. "E" is added to "=t" only when another section follows a
// block, so neither the end of the input nor a section without blocks produces it.
INSTANTIATE_TEST_SUITE_P(
    Table, SectionConversion,
    ::testing::Values(
        Case{"LRenamesSMarkers", L({"=l", ":s", "5", ":a", "7"}), L({"=l", ":u", "5", ":a", "7"})},
        Case{"LExaminesValueLinesToo", L({"=l", ":a", ":s1", ":sx"}),
             L({"=l", ":a", ":u1", ":ux"})},
        Case{"FInsertsListAfterN", L({"=f", ":n", "f1", ":b", "2"}),
             L({"=f", ":n", "f1", ":t", "List", ":b", "2"})},
        Case{"FTakesValueBeginningEqualsAsValue", L({"=f", ":n", "=x", ":n", "y", "=z", "q"}),
             L({"=f", ":n", "=x", ":t", "List", ":n", "y", ":t", "List", "=z", "q"})},
        Case{"GDropsUAndEItems", L({"=g", ":u", "1", ":e", "2", ":k", "3"}), L({"=g", ":k", "3"})},
        Case{"GDropsValueWithoutLookingAtIt", L({"=g", ":u", "=l", ":s", "x"}),
             L({"=g", ":s", "x"})},
        Case{"PRebuildsBlocksAndDropsBlockZero",
             L({"=p", ":a", "1", "#0", ":x", "u", ":y", "w", "#1", ":q", "3", ":x", "time", ":y",
                "speed", ":w", "1", "=z"}),
             L({"=p", ":a", "1"}) + rebuilt_block("#1", "time", "speed") + L({"=z"})},
        Case{"PTwoBlockZerosInARowSecondIsRebuilt",
             L({"=p", "#0", ":x", "a", ":y", "b", "#0", ":x", "c", ":y", "d"}),
             L({"=p"}) + rebuilt_block("#0", "c", "d")},
        Case{
            "PRebuildsEveryBlock",
            L({"=p", "#1", ":x", "a", ":y", "b", "#2", ":k", "1", ":x", "c", ":k", "2", ":y", "d"}),
            L({"=p"}) + rebuilt_block("#1", "a", "b") + rebuilt_block("#2", "c", "d")},
        Case{"PBlockZeroAfterRebuiltBlockDropped",
             L({"=p", "#1", ":x", "a", ":y", "b", "#0", ":x", "c", ":y", "d", "=g", ":u", "1"}),
             L({"=p"}) + rebuilt_block("#1", "a", "b") + L({"=g"})},
        Case{"PBlockWithoutYEndsAtSection", L({"=p", "#1", ":x", "a", ":q", "1", "=z", "k"}),
             L({"=p", "#1"}) + P_BLOCK_ITEMS + L({":x", "a", ":u", "#1", "=z", "k"})},
        Case{"PXValueBeginningEqualsIsWrittenOnce", L({"=p", "#1", ":x", "=v", ":y", "5", "=z"}),
             L({"=p"}) + rebuilt_block("#1", "=v", "5") + L({"=z"})},
        Case{"PXValueBeginningYMarkerIsNoYItem", L({"=p", "#1", ":x", ":y", ":y", "7"}),
             L({"=p"}) + rebuilt_block("#1", ":y", "7")},
        Case{"PWithoutBlocksCopied", L({"=p", ":a", "1", ":b", "2", "=z", "3"}),
             L({"=p", ":a", "1", ":b", "2", "=z", "3"})},
        Case{"TConvertsItemsAndEndsWithE",
             L({"=t", ":a", "1", "#1", ":t", "Sales", ":v", "12", ":f", "3", ":h", "Head", "#2",
                ":k", "4", "=z"}),
             L({"=t", ":a",   "1",  "#1",   ":t", "\"Sales\"", ":u", "#1", ":v", "12", ":f", "1",
                ":r", "\"\"", ":c", "\"\"", ":h", "\"Head\"",  "#2", ":k", "4",  "E",  "=z"})},
        Case{"TBlockZeroAfterKeptBlockCopied", L({"=t", "#1", ":k", "1", "#0", ":t", "x", "=z"}),
             L({"=t", "#1", ":k", "1", "#0", ":t", "\"x\"", ":u", "#1", "E", "=z"})},
        Case{"TLeadingBlockZeroDropped", L({"=t", ":a", "1", "#0", ":t", "X", "#2", ":t", "Y"}),
             L({"=t", ":a", "1", "#2", ":t", "\"Y\"", ":u", "#1"})},
        Case{"TAtEndOfFileGetsNoEndLine", L({"=t", "#1", ":k", "1"}), L({"=t", "#1", ":k", "1"})},
        Case{"TQuotedValueGetsDoubledQuotes", L({"=t", "#1", ":h", "\"x\"", "=z"}),
             L({"=t", "#1", ":h", "\"\"x\"\"", "E", "=z"})},
        Case{"TWithoutBlocksCopied", L({"=t", ":t", "a", ":f", "b"}),
             L({"=t", ":t", "a", ":f", "b"})},
        Case{"HeaderVersion2CopiesRestUnchanged", L({"ZV!2", "=l", ":s", "=t", "#1", ":t", "x"}),
             L({"ZV+1", "=l", ":s", "=t", "#1", ":t", "x"})},
        Case{"HeaderOtherVersionConvertsSections", L({"ZV!1", "=l", ":s", "1"}),
             L({"ZV+1", "=l", ":u", "1"})},
        Case{"HeaderRecognisedAnywhere", L({"abc", "ZV!", "=l", ":s"}),
             L({"abc", "ZV+1", "=l", ":u"})},
        Case{"NoHeaderStillConverted", L({"=f", ":n", "a"}), L({"=f", ":n", "a", ":t", "List"})},
        Case{"UnknownSectionsAndCaseCopied",
             L({"top", "=x", ":s", "=L", ":s", "=", ":n", "=l", ":s"}),
             L({"top", "=x", ":s", "=L", ":s", "=", ":n", "=l", ":u"})},
        Case{"NewLayoutFileCopiedUnchanged", L({"ZV+1", "=l", ":s", "ZV!1", "=t", "#1", ":t", "a"}),
             L({"ZV+1", "=l", ":s", "ZV!1", "=t", "#1", ":t", "a"})},
        Case{"SectionsFollowEachOther",
             L({"=l", ":s", "=g", ":e", "1", "=f", ":n", "n", "=l", ":s"}),
             L({"=l", ":u", "=g", "=f", ":n", "n", ":t", "List", "=l", ":u"})}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// What a converter does when the input ends where the item's value should stand: the marker
// is kept or dropped as its rule says and nothing is inserted after it.
class MarkerAsLastLine : public ::testing::TestWithParam<Case> {};

// Insertions hang on the value having been read. For "=p", "#1", ":x" the fixed items are already
// out when ":x" is met, but ":u" and "#1" must not follow. For "=t", "#1", ":f" the marker itself
// vanishes, as do the lines that would have replaced it. The ledger must still balance on these
// early ends.
TEST_P(MarkerAsLastLine, KeepsOrDropsMarkerAndInsertsNothing) {
    LineLedger ledger;
    EXPECT_EQ(convert(GetParam().input, &ledger), GetParam().expected);
    expect_every_line_accounted(ledger);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MarkerAsLastLine,
    ::testing::Values(Case{"F", L({"=f", ":n"}), L({"=f", ":n"})},
                      Case{"G", L({"=g", ":k", "1", ":e"}), L({"=g", ":k", "1"})},
                      Case{"PX", L({"=p", "#1", ":x"}),
                           L({"=p", "#1"}) + P_BLOCK_ITEMS + L({":x"})},
                      Case{"PY", L({"=p", "#1", ":x", "a", ":y"}),
                           L({"=p", "#1"}) + P_BLOCK_ITEMS + L({":x", "a", ":u", "#1", ":y"})},
                      Case{"TT", L({"=t", "#1", ":t"}), L({"=t", "#1", ":t"})},
                      Case{"TV", L({"=t", "#1", ":v"}), L({"=t", "#1", ":v"})},
                      Case{"TF", L({"=t", "#1", ":f"}), L({"=t", "#1"})},
                      Case{"TH", L({"=t", "#1", ":h"}), L({"=t", "#1", ":h"})}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Copied and renamed lines keep the missing line end, even when an earlier line was changed. The
// header is different: it is replaced by a complete line, so "ZV!1" alone comes out with a line
// end it did not have.
TEST(LastLineWithoutLineEnd, IsWrittenAsItStands) {
    EXPECT_EQ(convert("=l\n:s\n5"), "=l\n:u\n5");
    EXPECT_EQ(convert("ZV!2\nabc"), "ZV+1\nabc");
    EXPECT_EQ(convert("ZV!1"), "ZV+1\n");
}

// Without the added line end the first inserted marker would run into the value, giving "f1:t" on
// one line. In the "=t" case the line end has to come after the closing quote.
TEST(LastLineWithoutLineEnd, GetsOneWhenLinesAreInsertedAfterIt) {
    EXPECT_EQ(convert("=f\n:n\nf1"), "=f\n:n\nf1\n:t\nList\n");
    EXPECT_EQ(convert("=t\n#1\n:t\nSales"), "=t\n#1\n:t\n\"Sales\"\n:u\n#1\n");
    EXPECT_EQ(convert("=p\n#1\n:x\n1\n:y\n2"), "=p\n" + rebuilt_block("#1", "1", "2"));
}

// Covers plain copying outside and inside a section, and a marker line where only the first two
// characters change: ":s" followed by 300 characters becomes ":u" followed by the same 300.
TEST(LongLines, LineOf300CharactersIsCopiedWhole) {
    std::string line(300, 'x');
    EXPECT_EQ(convert(L({line, "=l", line, ":s" + line})), L({line, "=l", line, ":u" + line}));
}

// The rest of a line longer than the buffer is never taken for a line of its own, whatever
// it begins with: it goes wherever the line's start goes.
TEST(LongLines, RestOfLongLineIsNeverClassifiedOnItsOwn) {
    // Places the marker text at offset 254, far from the line's real start, so it can only be
    // recognised if a later part of the line is wrongly examined as a new line.
    std::string head(254, 'a');
    for (const char* rest : {"=l", "ZV!2", ":s", "#0", ":x", "=t"}) {
        std::string line = head + rest + "tail";
        SCOPED_TRACE(rest);
        // No section has begun here, so the ":s" after the long line must stay. A rest of "=l"
        // taken for a section would turn it into ":u".
        EXPECT_EQ(convert(L({line, ":s"})), L({line, ":s"}));
        // The reverse check: "=l" must still be in force after the long line, so ":s" is renamed.
        // A rest of "=t" taken for a section would leave it alone.
        EXPECT_EQ(convert(L({"=l", line, ":s"})), L({"=l", line, ":u"}));
        // The long line is the value of ":u" and must be dropped to its very end; a leftover tail
        // would show up before ":k".
        EXPECT_EQ(convert(L({"=g", ":u", line, ":k"})), L({"=g", ":k"}));
        EXPECT_EQ(convert(L({"=t", "#1", line, ":k"})), L({"=t", "#1", line, ":k"}));
    }
}

// The same value passes through every kind of handling: quoted in "=t", copied before an insertion
// in "=f", dropped in "=g" and carried into a rebuilt block in "=p". The quotes must enclose the
// whole value, not each piece read.
TEST(LongLines, ValuesLongerThanTheBufferAreHandledWhole) {
    std::string value(253, 'v');
    value += "=l:s#0:y";  // the rest of the value begins where a read stops
    value += std::string(300, 'w');
    EXPECT_EQ(convert(L({"=t", "#1", ":t", value, ":h", value, "=z"})),
              L({"=t", "#1", ":t", "\"" + value + "\"", ":u", "#1", ":h", "\"" + value + "\"", "E",
                 "=z"}));
    EXPECT_EQ(convert(L({"=f", ":n", value})), L({"=f", ":n", value, ":t", "List"}));
    EXPECT_EQ(convert(L({"=g", ":e", value, ":k"})), L({"=g", ":k"}));
    EXPECT_EQ(convert(L({"=p", "#1", ":x", value, ":y", value})),
              L({"=p"}) + rebuilt_block("#1", value, value));
}

// The block line is 402 characters long and must come out in full ahead of the inserted items,
// while the value under ":u" stays "#1".
TEST(LongLines, LongBlockLineIsKeptWholeInRebuiltBlock) {
    std::string block = "#1" + std::string(400, 'b');
    EXPECT_EQ(convert(L({"=p", block, ":x", "a", ":y", "b"})),
              L({"=p"}) + rebuilt_block(block, "a", "b"));
}

// The input ends exactly with the value's last character, so the closing quote must still follow
// it, and then a line end. No "E" appears because no section follows.
TEST(LongLines, ValueOfExactlyBufferLengthWithoutLineEndAtEndOfInput) {
    std::string value(254, 'q');
    EXPECT_EQ(convert("=t\n#1\n:h\n" + value), "=t\n#1\n:h\n\"" + value + "\"\n");
}

// The second "=l" and ":s" stand after the Ctrl-Z and must leave no trace in the output, nor does
// the Ctrl-Z byte itself.
TEST(TextMode, CrLfOnDiskAndCtrlZEndsTheInput) {
    std::string input =
        "ZV!1\r\n=l\r\n:s\r\n5\r\n\x1a"
        "=l\r\n:s\r\n";
    EXPECT_EQ(convert_model_text(input, FileMode::TEXT), "ZV+1\r\n=l\r\n:u\r\n5\r\n");
}

// Inserted lines get CR LF just as copied ones do, so the output does not mix line ends.
TEST(TextMode, LfOnlyInputReadTheSameAndWrittenWithCrLf) {
    EXPECT_EQ(convert_model_text("ZV!1\n=f\n:n\na\n", FileMode::TEXT),
              "ZV+1\r\n=f\r\n:n\r\na\r\n:t\r\nList\r\n");
}

// Only the prefix counts, with or without a line end: "=lines" is an "=l" section, while " =l"
// with a leading blank is not. "ZV+1" gets the same kind as ordinary text, so the unchanged
// copying of new-layout files cannot rest on this result alone. Inputs shorter than a marker, "="
// and the empty string, must be accepted.
TEST(Classify, LooksAtFirstCharactersCaseSensitively) {
    EXPECT_EQ(classify_line("ZV!1\n"), LineKind::LINE_HEADER);
    EXPECT_EQ(classify_line("ZV!"), LineKind::LINE_HEADER);
    EXPECT_EQ(classify_line("ZV+1\n"), LineKind::LINE_OTHER);
    EXPECT_EQ(classify_line("zv!1\n"), LineKind::LINE_OTHER);
    EXPECT_EQ(classify_line("=lines\n"), LineKind::LINE_SECTION_L);
    EXPECT_EQ(classify_line("=f"), LineKind::LINE_SECTION_F);
    EXPECT_EQ(classify_line("=p\n"), LineKind::LINE_SECTION_P);
    EXPECT_EQ(classify_line("=t\n"), LineKind::LINE_SECTION_T);
    EXPECT_EQ(classify_line("=g\n"), LineKind::LINE_SECTION_G);
    EXPECT_EQ(classify_line("=G\n"), LineKind::LINE_OTHER);
    EXPECT_EQ(classify_line("=\n"), LineKind::LINE_OTHER);
    EXPECT_EQ(classify_line(" =l\n"), LineKind::LINE_OTHER);
    EXPECT_EQ(classify_line(""), LineKind::LINE_OTHER);
}

TEST(Ledger, CountsEveryLineOnceByItsFate) {
    LineLedger ledger;
    convert(L({"ZV!1", "=g", ":u", "1", ":k", "=p", "#0", "x", "#1", ":x", "a", ":y", "b", "c"}),
            &ledger);
    EXPECT_EQ(ledger.read, 14u);
    // The header line, which came out as "ZV+1".
    EXPECT_EQ(ledger.replaced, 1u);
    // Dropped: ":u" and its value, the #0 block with its line, and "c" after the y value.
    EXPECT_EQ(ledger.dropped, 5u);
    // "=g", ":k", "=p", "#1", ":x", "a", ":y" and "b". The items inserted into the rebuilt block
    // are left out, and 8 + 5 + 1 gives the 14 lines read.
    EXPECT_EQ(ledger.written, 8u);
    EXPECT_EQ(ledger.faults, 0u);
}
