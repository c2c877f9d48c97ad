// The highlight bar (nibble swap, writes under it, moving it), row moves and saved areas,
// checked over the whole page.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/textscreen/page_fixture.h"

namespace zv::textscreen::testing {
namespace {

using BarTest = TextScreenTest;

// Rows 11-20 with a different text and attribute in each row, as a device list shows them.
ExpectedPage draw_list(int first_row, int last_row) {
    // Each row goes both to the machine through put_text_at and into the returned page, so the two
    // agree when it returns, provided the screen was blank before the call. The caller alters its
    // copy to describe what a later step should do.
    ExpectedPage expected;
    for (int row = first_row; row <= last_row; ++row) {
        // The number of dots varies with the row: row 14 gets none, row 20 gets six. Neighbouring
        // rows therefore differ in length as well as in number and attribute, and a row copied to
        // the wrong place or only in part shows up.
        std::string text = "entry " + std::to_string(row) + std::string(row % 7, '.');
        std::uint8_t attribute = static_cast<std::uint8_t>(0x02 + row);
        put_text_at(3, row, attribute, text.c_str());
        expected.put(3, row, text, attribute);
    }
    return expected;
}

TEST_F(BarTest, ShowBarSwapsTheNibblesOfTheBarCellsOnly) {
    put_text_at(5, 14, 0x02, "Plotter A  ");
    put_text_at(17, 14, 0x02, "Plotter B  ");
    // The arguments are first column, row and width, so the bar covers columns 6 to 16. It starts
    // one cell inside the first entry, which leaves column 5 as a check on the left edge.
    set_bar(6, 14, 11);
    ExpectedPage expected;
    expected.put(5, 14, "Plotter A  ", 0x02);
    expected.put(17, 14, "Plotter B  ", 0x02);
    EXPECT_TRUE(same_page(expected.bytes, machine)) << "set_bar alone shows nothing";
    show_bar();
    // The first entry fills columns 5 to 15 with 0x02, which becomes 0x20 under the bar. Column 16
    // was never written and still has 0x07 from clear_screen, hence its separate value of 0x70.
    for (int column = 6; column <= 15; ++column) {
        expected.set_attribute(column, 14, 0x20);
    }
    expected.set_attribute(16, 14, 0x70);  // the blank between the two entries
    EXPECT_TRUE(same_page(expected.bytes, machine));
    show_bar();
    EXPECT_TRUE(same_page(expected.bytes, machine)) << "a second show_bar inverts nothing";
    // The layer keeps rows from 0 while its calls count them from 1, so row 14 is stored as 13.
    // bar_last is inclusive: 6 + 11 - 1 = 16.
    EXPECT_EQ(screen.bar_row, 13);
    EXPECT_EQ(screen.bar_first, 6);
    EXPECT_EQ(screen.bar_last, 16);
}

TEST_F(BarTest, LightGreyCellsShowBlackOnLightGreyUnderTheBar) {
    fill_area(0, 1, 80, 1, 0x07);
    set_bar(0, 1, 80);
    show_bar();
    ExpectedPage expected;
    for (int column = 0; column < 80; ++column) {
        expected.set_attribute(column, 1, 0x70);
    }
    EXPECT_TRUE(same_page(expected.bytes, machine));
}

TEST_F(BarTest, SetBarRestoresTheOldBarAndKeepsTheNewOneHidden) {
    put_text_at(0, 14, 0x02, "first entry");
    put_text_at(0, 15, 0x02, "next entry ");
    set_bar(0, 14, 11);
    show_bar();
    // Moving a shown bar first swaps its old cells back. The new position stays unmarked until
    // show_bar, so at this point both rows have their written attribute 0x02.
    set_bar(0, 15, 11);
    ExpectedPage expected;
    expected.put(0, 14, "first entry", 0x02);
    expected.put(0, 15, "next entry ", 0x02);
    EXPECT_TRUE(same_page(expected.bytes, machine));
    show_bar();
    for (int column = 0; column <= 10; ++column) {
        expected.set_attribute(column, 15, 0x20);
    }
    EXPECT_TRUE(same_page(expected.bytes, machine));
}

TEST_F(BarTest, TextWrittenAcrossAShownBarKeepsTheBarInverted) {
    set_bar(10, 12, 11);
    show_bar();
    // The text covers columns 5 to 24 and the bar columns 10 to 20, so the write starts before the
    // bar and ends after it. Cells under the bar are stored swapped, 0x17 as 0x71, and the others
    // as given.
    put_text_at(5, 12, 0x17, "ABCDEFGHIJKLMNOPQRST");
    ExpectedPage expected;
    expected.put(5, 12, "ABCDEFGHIJKLMNOPQRST", 0x17);
    for (int column = 10; column <= 20; ++column) {
        expected.set_attribute(column, 12, 0x71);
    }
    EXPECT_TRUE(same_page(expected.bytes, machine));
    // Hiding the bar gives every cell the attribute it was written with.
    set_bar(0, 1, 1);
    // The bar now sits on the single cell at column 0, row 1, but is not shown, so that cell keeps
    // 0x07 and the expected page holds the text alone.
    expected = ExpectedPage();
    expected.put(5, 12, "ABCDEFGHIJKLMNOPQRST", 0x17);
    EXPECT_TRUE(same_page(expected.bytes, machine));
}

TEST_F(BarTest, FillAcrossAShownBarKeepsTheBarInverted) {
    set_bar(10, 12, 11);
    show_bar();
    fill_area(0, 11, 80, 3, 0x17);
    // Column 20 is the last cell of the bar and column 21 the first one past it. The same
    // attribute 0x02 must therefore end up as 0x20 in one and stay 0x02 in the other.
    put_char_at(20, 12, 'x', 0x02);
    put_char_at(21, 12, 'y', 0x02);
    ExpectedPage expected;
    for (int row = 11; row <= 13; ++row) {
        expected.put(0, row, std::string(80, ' '), 0x17);
    }
    for (int column = 10; column <= 20; ++column) {
        expected.set_attribute(column, 12, 0x71);
    }
    // This has to follow the loop above, which gives column 20 the swapped fill attribute that the
    // character then replaced.
    expected.put(20, 12, "x", 0x20);
    expected.put(21, 12, "y", 0x02);
    EXPECT_TRUE(same_page(expected.bytes, machine));
}

TEST_F(BarTest, ClearScreenForgetsTheBarWithoutSwappingItBack) {
    put_text_at(0, 3, 0x02, "abc");
    set_bar(0, 3, 3);
    show_bar();
    clear_screen();
    // If the bar still counted as shown, this text would be written with 0x20. Only the shown
    // state is dropped: the show_bar further down finds the bar at its old position without
    // another set_bar.
    put_text_at(0, 3, 0x02, "abc");
    ExpectedPage expected;
    expected.put(0, 3, "abc", 0x02);
    EXPECT_TRUE(same_page(expected.bytes, machine)) << "the bar no longer counts as shown";
    show_bar();
    for (int column = 0; column < 3; ++column) {
        expected.set_attribute(column, 3, 0x20);
    }
    EXPECT_TRUE(same_page(expected.bytes, machine));
}

// Both rows count from 1 and name the top row of an eight-row block.
struct MoveRowsCase {
    int source;
    int destination;
};

// Source and destination overlap in each case, by seven rows or by four. Rows 11-18 moved to 12-19
// would be overwritten before they are read if the copy ran from the top, and moving up has the
// same problem from the bottom, so both directions are needed.
const MoveRowsCase MOVE_ROWS_CASES[] = {{11, 12}, {12, 11}, {11, 15}, {15, 11}};

void PrintTo(const MoveRowsCase& c, std::ostream* os) {
    *os << "rows " << c.source << " to " << c.destination;
}

class MoveRows : public BarTest, public ::testing::WithParamInterface<MoveRowsCase> {};

TEST_P(MoveRows, DownAndUpGiveExactCopiesOfEightRows) {
    const MoveRowsCase& c = GetParam();
    clear_screen();
    // Rows 21 and 22 stay blank, so a block starting at row 15 takes in two blank rows, and those
    // must be copied too.
    ExpectedPage before = draw_list(10, 20);
    move_rows(2, c.source, 30, 8, c.destination);
    ExpectedPage expected = before;
    // The expected cells are read from the untouched page, so overlap cannot spoil them. Column 2
    // is byte 4 of a 160-byte row and 30 columns are 60 bytes: for 11 to 12 the first byte goes
    // from 10 * 160 + 4 = 1604 to 1764.
    for (int i = 0; i < 8; ++i) {
        for (int b = 0; b < 60; ++b) {
            expected.bytes[(c.destination - 1 + i) * 160 + 4 + b] =
                before.bytes[(c.source - 1 + i) * 160 + 4 + b];
        }
    }
    EXPECT_TRUE(same_page(expected.bytes, machine))
        << "rows " << c.source << " to " << c.destination;
}

INSTANTIATE_TEST_SUITE_P(Cases, MoveRows, ::testing::ValuesIn(MOVE_ROWS_CASES),
                         [](const auto& info) {
                             return "From" + std::to_string(info.param.source) + "To" +
                                    std::to_string(info.param.destination);
                         });

TEST_F(BarTest, MoveRowsHidesTheBarBeforeCopying) {
    put_text_at(6, 14, 0x02, "*Entry one ");
    put_text_at(6, 15, 0x02, " Entry two ");
    set_bar(6, 15, 11);
    show_bar();
    // Row 15 is under the bar when the copy is asked for. Copied as displayed, row 14 would
    // receive 0x20 with no bar there to swap it back, so the bar has to be taken off first.
    move_rows(5, 15, 12, 1, 14);
    EXPECT_EQ(screen.bar_shown, 0);
    ExpectedPage expected;
    expected.put(6, 14, " Entry two ", 0x02);
    expected.put(6, 15, " Entry two ", 0x02);
    EXPECT_TRUE(same_page(expected.bytes, machine));
}

TEST_F(BarTest, SaveAreaHeaderHoldsTheBarTheOutputPositionAndTheCursorFlag) {
    set_bar(6, 15, 11);
    show_bar();
    put_text_at(9, 22, 0x1E, "prompt");
    // The set-up leaves the cursor hidden, so it is placed on the page here to make the saved flag
    // 1.
    machine.video_set_cursor({3, 4});
    // The 0xEE filling makes a header byte that save_area fails to write differ from the expected
    // one.
    std::vector<std::uint8_t> buffer(save_buffer_bytes(60, 3), 0xEE);
    save_area(buffer.data(), 10, 10, 60, 3);
    // The first four values are 16-bit, low byte first: bar row 14, first column 6, last column
    // 16, shown 1. Then come the output column, 9 + 6 = 15, and the output row, 22 - 1 = 21, as
    // single bytes, and last the cursor flag.
    const std::vector<std::uint8_t> header = {14, 0, 6, 0, 16, 0, 1, 0, 15, 21, 1, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 12), header);
    // 12 header bytes and two bytes for each of the 60 * 3 cells: 12 + 360 = 372.
    EXPECT_EQ(buffer.size(), 372u);
    // The cells follow, row by row: character then attribute.
    EXPECT_EQ(buffer[12], 0x20);
    EXPECT_EQ(buffer[13], 0x07);
    EXPECT_EQ(machine.cursor().row, 27) << "the cursor is hidden while the box is open";
    EXPECT_EQ(screen.bar_shown, 0);
}

TEST_F(BarTest, SaveAreaCellsAreTheRectangleRowByRow) {
    put_text_at(10, 10, 0x47, "top");
    put_text_at(10, 11, 0x17, "mid");
    put_text_at(12, 12, 0x1E, "X");
    std::vector<std::uint8_t> buffer(save_buffer_bytes(3, 3));
    save_area(buffer.data(), 10, 10, 3, 3);
    // Columns 10 and 11 of the third row were never written, so they are saved as blanks with 0x07
    // and not skipped.
    const std::vector<std::uint8_t> cells = {'t',  0x47, 'o',  0x47, 'p',  0x47, 'm',  0x17, 'i',
                                             0x17, 'd',  0x17, ' ',  0x07, ' ',  0x07, 'X',  0x1E};
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + 12, buffer.end()), cells);
    EXPECT_EQ(buffer[10], 0) << "the cursor was hidden";
}

TEST_F(BarTest, BoxOverAShownBarComesBackByteForByte) {
    ExpectedPage list = draw_list(10, 20);
    // Row 11 was drawn with 0x02 + 11 = 0x0D, so cells under the bar read 0xD0. The bar covers
    // columns 3 to 13 and the box starts at column 10, so the box hides only part of it.
    set_bar(3, 11, 11);
    show_bar();
    put_text_at(0, 22, 0x1E, "prompt line");
    std::vector<std::uint8_t> before = machine.page();
    std::int16_t row = screen.output_row, column = screen.output_column;

    std::vector<std::uint8_t> buffer(save_buffer_bytes(60, 3));
    // Saving clears bar_shown but leaves the swapped cells as they are. That lets the box write
    // its plain 0x47 over the bar's row, while columns 3 to 9 stay swapped on the page.
    save_area(buffer.data(), 10, 10, 60, 3);
    // The box draws in its own attribute, also across the bar's row.
    put_centred("\xC9\xCD\xCD ERROR \xCD\xCD\xBB", 10, 0x47);
    put_centred("\xBA                                    \xBA", 11, 0x47);
    put_centred("Can't select any more devices", 11, 0x47);
    EXPECT_EQ(machine.attribute(40, 11), 0x47);
    EXPECT_EQ(machine.attribute(12, 11), 0xD0) << "the bar outside the box keeps its swap";
    restore_area(buffer.data(), 10, 10, 60, 3);

    EXPECT_TRUE(same_page(before, machine));
    EXPECT_EQ(screen.bar_shown, 1);
    EXPECT_EQ(screen.output_row, row);
    EXPECT_EQ(screen.output_column, column);
    show_bar();
    EXPECT_TRUE(same_page(before, machine)) << "show_bar after the box does nothing";
    // With bar_shown restored to 1, moving the bar swaps the row's cells from 0xD0 back to 0x0D,
    // which is what draw_list recorded.
    set_bar(0, 1, 1);
    list.put(0, 22, "prompt line", 0x1E);
    EXPECT_TRUE(same_page(list.bytes, machine)) << "hiding the restored bar swaps it back";
}

TEST_F(BarTest, RestoreAreaShowsTheCursorOnlyWhenItWasVisible) {
    put_text_at(30, 5, 0x17, "abc");
    machine.video_set_cursor({0, 0});
    std::vector<std::uint8_t> buffer(save_buffer_bytes(4, 2));
    save_area(buffer.data(), 0, 1, 4, 2);
    // This moves the output position away, so the restore has to bring it back from the buffer.
    put_text_at(0, 20, 0x17, "moved");
    restore_area(buffer.data(), 0, 1, 4, 2);
    // The cursor returns to the restored output position, just after "abc" at row 5 - 1 = 4 and
    // column 30 + 3 = 33, and not to the 0, 0 where it stood when the area was saved.
    EXPECT_EQ(machine.cursor().row, 4);
    EXPECT_EQ(machine.cursor().column, 33);

    hide_cursor();
    save_area(buffer.data(), 0, 1, 4, 2);
    restore_area(buffer.data(), 0, 1, 4, 2);
    EXPECT_EQ(machine.cursor().row, 27);
}

}  // namespace
}  // namespace zv::textscreen::testing
