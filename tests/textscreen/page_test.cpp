// Writing into the page: cells, texts, centred texts, filled areas and the blank page, each
// checked over the whole page, with the output position and the hardware cursor.
#include <string>

#include "tests/support/files.h"
#include "tests/textscreen/page_fixture.h"

namespace zv::textscreen::testing {
namespace {

using PageTest = TextScreenTest;

TEST_F(PageTest, ClearScreenBlanksEveryCellInLightGreyAndHidesTheCursor) {
    // Every cell first gets a character and attribute that differ from a blank in 0x07, so a cell
    // that clear_screen misses is found.
    for (int row = 1; row <= 25; ++row) {
        put_text_at(0, row, 0x4E, std::string(80, '#').c_str());
    }
    machine.video_set_cursor({3, 4});
    clear_screen();
    EXPECT_TRUE(same_page(ExpectedPage().bytes, machine));
    EXPECT_EQ(screen.output_row, 0);
    EXPECT_EQ(screen.output_column, 0);
    // Rows of the page run from 0 to 24 here, so a cursor at row 27 is off the page. That is how
    // the layer hides it.
    EXPECT_EQ(machine.cursor().row, 27);
    EXPECT_FALSE(cursor_visible());
}

TEST_F(PageTest, PutCharAtWritesOneCellAndMovesTheOutputPositionOn) {
    // The two writes hit the last and the first cell of the page. The first must not scroll the
    // page, and the second shows that the output position follows the latest write.
    put_char_at(79, 25, 0xDB, 0x1F);
    put_char_at(0, 1, 'x', 0x03);
    ExpectedPage expected;
    expected.put(79, 25, "\xDB", 0x1F);
    expected.put(0, 1, "x", 0x03);
    EXPECT_TRUE(same_page(expected.bytes, machine));
    EXPECT_EQ(screen.output_row, 0);
    EXPECT_EQ(screen.output_column, 1);
}

TEST_F(PageTest, PutTextAtWritesBoxCharactersAsGivenWithOneAttribute) {
    const std::string frame = "\xC9\xCD\xCD WARNING \xCD\xBB";
    put_text_at(15, 10, 0x47, frame.c_str());
    ExpectedPage expected;
    expected.put(15, 10, frame, 0x47);
    EXPECT_TRUE(same_page(expected.bytes, machine));
    EXPECT_EQ(screen.output_row, 9);
    // The frame has 14 characters, so the output column ends at 15 + 14 = 29. Bytes above 0x7F
    // count as one cell each.
    EXPECT_EQ(screen.output_column, 15 + static_cast<int>(frame.size()));
}

TEST_F(PageTest, TextPastTheLastColumnGoesOnAtTheNextRow) {
    // Cells lie one after another in memory, so column 80 of row 3 is column 0 of row 4: 2 * 160 +
    // 80 * 2 = 480 = 3 * 160.
    put_text_at(76, 3, 0x17, "ABCDEF");
    ExpectedPage expected;
    expected.put(76, 3, "ABCD", 0x17);
    expected.put(0, 4, "EF", 0x17);
    EXPECT_TRUE(same_page(expected.bytes, machine));
    // The output column is not wrapped with the text: it is simply 76 + 6 = 82, still counted from
    // the start of row 3.
    EXPECT_EQ(screen.output_column, 82);
}

struct CentredCase {
    int length;
    int first_column;
};

// The start is 40 - length / 2 with the half rounded down, so 37 and 36 both start at 40 - 18 =
// 22. Length 80 fills the row from column 0 and length 1 starts at 40.
const CentredCase PUT_CENTRED_CASES[] = {{80, 0}, {37, 22}, {36, 22}, {51, 15}, {40, 20}, {1, 40}};

void PrintTo(const CentredCase& c, std::ostream* os) {
    *os << "length " << c.length;
}

class PutCentred : public PageTest, public ::testing::WithParamInterface<CentredCase> {};

TEST_P(PutCentred, StartsAtFortyLessHalfTheLength) {
    const CentredCase& c = GetParam();
    clear_screen();
    std::string text(c.length, 'M');
    // A distinct first character marks where the text begins, which a row filled with 80 equal
    // letters would not show.
    text[0] = '<';
    put_centred(text.c_str(), 11, 0x47);
    ExpectedPage expected;
    expected.put(c.first_column, 11, text, 0x47);
    EXPECT_TRUE(same_page(expected.bytes, machine)) << "length " << c.length;
    EXPECT_EQ(screen.output_column, c.first_column + c.length) << "length " << c.length;
}

INSTANTIATE_TEST_SUITE_P(Cases, PutCentred, ::testing::ValuesIn(PUT_CENTRED_CASES),
                         [](const auto& info) {
                             return "Length" + std::to_string(info.param.length);
                         });

TEST_F(PageTest, PutCentredOfAnEmptyTextWritesNothingAndStopsAtColumnForty) {
    put_text_at(0, 2, 0x17, "before");
    ExpectedPage expected;
    expected.put(0, 2, "before", 0x17);
    // The output position is still set although no cell is written: row 11 becomes 10, and the
    // column is 40 less half of zero.
    put_centred("", 11, 0x47);
    EXPECT_TRUE(same_page(expected.bytes, machine));
    EXPECT_EQ(screen.output_row, 10);
    EXPECT_EQ(screen.output_column, 40);
}

TEST_F(PageTest, NegativeCoordinatesWriteAtTheOutputPosition) {
    put_text_at(10, 5, 0x17, "ab");
    // One negative coordinate is enough to ignore both, so the 0 here and the 3 in the next call
    // have no effect. Output goes on from column 12, where "ab" ended.
    vid_put_char(-1, 0, 'c', 0x1E);
    // The count of 2 limits the text to "de", and the "!" is not written. The output column moves
    // from 13 to 15.
    vid_put_text(3, -1, "de!", 2, 0x02);
    ExpectedPage expected;
    expected.put(10, 5, "ab", 0x17);
    expected.put(12, 5, "c", 0x1E);
    expected.put(13, 5, "de", 0x02);
    EXPECT_TRUE(same_page(expected.bytes, machine));
    EXPECT_EQ(screen.output_row, 4);
    EXPECT_EQ(screen.output_column, 15);
}

TEST_F(PageTest, FillAreaBlanksTheRectangleAndKeepsTheOutputPosition) {
    for (int row = 1; row <= 25; ++row) {
        put_text_at(0, row, 0x02, std::string(80, 'z').c_str());
    }
    // This puts the output position at row 2, column 8, outside the rectangle to be filled, so any
    // change made by fill_area would show.
    put_char_at(7, 3, 'q', 0x02);
    fill_area(6, 22, 69, 3, 0x1E);
    ExpectedPage expected;
    for (int row = 1; row <= 25; ++row) {
        expected.put(0, row, std::string(80, 'z'), 0x02);
    }
    expected.put(7, 3, "q", 0x02);
    // Width 69 from column 6 covers columns 6 to 74, and height 3 covers rows 22 to 24. Columns 75
    // to 79 and row 25 keep their letters.
    for (int row = 22; row <= 24; ++row) {
        expected.put(6, row, std::string(69, ' '), 0x1E);
    }
    EXPECT_TRUE(same_page(expected.bytes, machine));
    EXPECT_EQ(screen.output_row, 2);
    EXPECT_EQ(screen.output_column, 8);
}

TEST_F(PageTest, FillAreaWithNoWidthOrNoHeightWritesNothing) {
    put_text_at(0, 10, 0x17, "keep me");
    ExpectedPage expected;
    expected.put(0, 10, "keep me", 0x17);
    // Attribute 0x00 is used nowhere else on this page, so even one cell written by these calls
    // would make the comparison fail.
    fill_area(0, 10, 0, 3, 0x00);
    fill_area(0, 10, 10, 0, 0x00);
    fill_area(0, 10, -4, 3, 0x00);
    fill_area(0, 10, 10, -1, 0x00);
    EXPECT_TRUE(same_page(expected.bytes, machine));
}

TEST_F(PageTest, ColourAdapterMakesEveryVideoAccessInsideARetrace) {
    // The counter is read after the set-up and compared by difference, so accesses made while
    // starting the layer do not matter.
    long before = machine.synchronised_accesses();
    put_char_at(1, 1, 'a', 0x17);
    EXPECT_EQ(machine.synchronised_accesses() - before, 1);
    put_text_at(1, 2, 0x17, "abcd");
    // A character and its attribute go out together as one access: 1 + 4 cells = 5. The fill below
    // adds 4 * 3 = 12 and gives 17, and the four copied cells add 8 and give 25.
    EXPECT_EQ(machine.synchronised_accesses() - before, 5);
    fill_area(0, 5, 4, 3, 0x17);
    EXPECT_EQ(machine.synchronised_accesses() - before, 17);
    // A copied cell is one synchronised read and one synchronised write.
    move_rows(0, 5, 4, 1, 9);
    EXPECT_EQ(machine.synchronised_accesses() - before, 25);
    EXPECT_TRUE(machine.interrupts_enabled());
}

class MonoPageTest : public TextScreenTest {
  protected:
    // The adapter has to be chosen at construction because SetUp already runs the start-up calls
    // on the machine.
    MonoPageTest() : TextScreenTest(HeadlessPc::Adapter::MONO) {}
};

TEST_F(MonoPageTest, MonochromeAdapterIsWrittenWithoutWaitingForRetraces) {
    long before = machine.synchronised_accesses();
    put_text_at(1, 2, 0x07, "abcd");
    fill_area(0, 5, 4, 3, 0x70);
    set_bar(0, 5, 4);
    // The shown bar turns 0x70 into 0x07 on row 5. The row move that follows takes the bar off
    // again before it copies, which is why rows 5 and 9 are both expected in 0x70.
    show_bar();
    move_rows(0, 5, 4, 1, 9);
    EXPECT_EQ(machine.synchronised_accesses(), before);
    ExpectedPage expected;
    expected.put(1, 2, "abcd", 0x07);
    for (int row = 5; row <= 7; ++row) {
        expected.put(0, row, "    ", 0x70);
    }
    expected.put(0, 9, "    ", 0x70);
    EXPECT_TRUE(same_page(expected.bytes, machine));
}

TEST_F(PageTest, ConsoleOutputStartsAtTheTopLeftWhenTheCursorIsHidden) {
    // No cursor is placed first: clear_screen in the set-up hid it, and console output then begins
    // at row 0, column 0. The newline goes to the start of the next row, and the 19 characters
    // there leave the cursor at column 19.
    console_write("Text file revision (PREPARO-0.9)\nProgram aborted ...");
    ExpectedPage expected;
    expected.put(0, 1, "Text file revision (PREPARO-0.9)", 0x07);
    expected.put(0, 2, "Program aborted ...", 0x07);
    EXPECT_TRUE(same_page(expected.bytes, machine));
    EXPECT_EQ(machine.cursor().row, 1);
    EXPECT_EQ(machine.cursor().column, 19);
}

TEST_F(PageTest, ConsoleOutputScrollsThePageUpAtTheBottom) {
    put_text_at(0, 1, 0x07, "first line");
    put_text_at(0, 2, 0x07, "second line");
    // Row 24 counted from 0 is the bottom row. "last" is written there, then the newline moves the
    // page up by one: "first line" is lost, "last" ends on row 24 and "new" follows on the fresh
    // row 25.
    machine.video_set_cursor({24, 0});
    console_write("last\nnew");
    ExpectedPage expected;
    expected.put(0, 1, "second line", 0x07);
    expected.put(0, 24, "last", 0x07);
    expected.put(0, 25, "new", 0x07);
    EXPECT_TRUE(same_page(expected.bytes, machine));
}

}  // namespace
}  // namespace zv::textscreen::testing
