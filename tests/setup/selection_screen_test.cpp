// The device selection screen headless: drawing, the cursor with scrolling and wrapping, the
// scroll bar, choosing and unchoosing, F1, F2, Esc, and lists the layout does not provide for.
#include <gtest/gtest.h>

#include "screen_fixture.h"
#include "tests/support/files.h"

namespace zv::setup::testing {
namespace {

using K = HeadlessPc;

// Group 0: ten entries E0-E9 (names N0-N9); group 1: one entry; group 2: an entry without a
// device name and one with.
std::string test_display_list() {
    std::string text = "PREPARO-1.0\n3\n$Ten Entries Here\n\"about the group\n";
    for (int i = 0; i < 10; ++i) {
        std::string n = std::to_string(i);
        text += "%E" + n + "\n!N" + n + "\n\"first of E" + n + "\n\"second of E" + n +
                "\n\"third of E" + n + "\n\"fourth of E" + n + "\n";
    }
    text += "$Single\n%Only\n!ONLY\n$No Name\n%Nameless\n\"used up\n\"no name\n%Named\n!NAMED\n";
    return text;
}

class SelectionTest : public PreparoTest {
  protected:
    // The labels shown in a column (left rule at `left`) on rows 14-19.
    std::string column(int left, int rows = 6) const {
        std::string out;
        for (int r = 14; r < 14 + rows; ++r) {
            std::string cell = machine->text(r, left + 1, 11);
            cell.erase(cell.find_last_not_of(' ') + 1);
            out += cell + "|";
        }
        return out;
    }
    // The row of a column on which the bar is shown (its attribute 02h swapped to 20h).
    int bar_row(int left) const {
        int found = 0;
        for (int r = 14; r <= 19; ++r) {
            if (attrs_are(r, left + 1, 11, 0x20)) {
                EXPECT_EQ(found, 0) << "two bars";
                found = r;
            }
        }
        return found;
    }
    // The text of prompt line `r` (22-24) inside the box.
    std::string prompt(int r) const {
        EXPECT_EQ(machine->character(75, r), 0xB3);
        std::string t = machine->text(r, 9, 66);
        t.erase(t.find_last_not_of(' ') + 1);
        return t;
    }
    int marker_row() const {
        int found = 0;
        for (int r = 11; r <= 19; ++r) {
            if (machine->character(1, r) == 0xDB) {
                EXPECT_EQ(attr(1, r), 0x1F);
                EXPECT_EQ(found, 0) << "two markers";
                found = r;
            } else {
                EXPECT_EQ(machine->character(1, r), 0xB1) << r;
                EXPECT_EQ(attr(1, r), 0x17) << r;
            }
        }
        return found;
    }
};

TEST_F(SelectionTest, ShippedDisplayListAtEntry) {
    dir.put("ZV.CFG", "Display Options: VGA,EGA\n");
    EXPECT_EQ(run({'D'}), KEYS_USED_UP);
    expect_screen("select_display.txt");
    // Heading words in attr_header, the rules between them in attr_window.
    EXPECT_TRUE(attrs_are(11, 6, 11, 0x74));
    EXPECT_TRUE(attrs_are(12, 18, 11, 0x74));
    for (int c : {5, 17, 29, 41}) {
        EXPECT_EQ(attr(c, 11), 0x17);
        EXPECT_EQ(attr(c, 12), 0x17);
    }
    EXPECT_TRUE(attrs_are(10, 5, 37, 0x17));
    EXPECT_TRUE(attrs_are(13, 5, 37, 0x17));
    // The bar on the first entry of the first group; the other entries in attr_list.
    EXPECT_EQ(bar_row(5), 14);
    EXPECT_EQ(attr(17, 14), 0x02);  // the bar ends at column L + 11
    EXPECT_TRUE(attrs_are(15, 6, 12, 0x02));
    EXPECT_TRUE(attrs_are(14, 30, 12, 0x02));
    EXPECT_EQ(marker_row(), 11);
    EXPECT_TRUE(attrs_are(10, 0, 3, 0x17));
    EXPECT_TRUE(attrs_are(20, 0, 3, 0x17));
    EXPECT_TRUE(attrs_are(22, 6, 69, 0x1E));
    EXPECT_TRUE(attrs_are(8, 5, 75, 0x02));
}

TEST_F(SelectionTest, ShippedOutputListAtEntry) {
    EXPECT_EQ(run({'O', K::RIGHT, K::DOWN}), KEYS_USED_UP);
    expect_screen("select_output.txt");
    EXPECT_EQ(bar_row(17), 15);
    EXPECT_EQ(marker_row(), 15);  // the second of the group's three entries
}

struct ScrollCase {
    const char* what;
    std::initializer_list<int> keys;
    std::string shown;
    int bar;
    int marker;
};

const ScrollCase SELECTION_CURSOR_CASES[] = {
    {"entry", {'D'}, " E0| E1| E2| E3| E4| E5|", 14, 11},
    {"down to the last shown",
     {'D', K::DOWN, K::DOWN, K::DOWN, K::DOWN, K::DOWN},
     " E0| E1| E2| E3| E4| E5|",
     19,
     15},
    {"one further scrolls",
     {'D', K::DOWN, K::DOWN, K::DOWN, K::DOWN, K::DOWN, K::DOWN},
     " E1| E2| E3| E4| E5| E6|",
     19,
     16},
    {"and back up",
     {'D', K::DOWN, K::DOWN, K::DOWN, K::DOWN, K::DOWN, K::DOWN, K::UP, K::UP, K::UP, K::UP, K::UP},
     " E1| E2| E3| E4| E5| E6|",
     14,
     12},
    {"up past the window scrolls down",
     {'D', K::DOWN, K::DOWN, K::DOWN, K::DOWN, K::DOWN, K::DOWN, K::UP, K::UP, K::UP, K::UP, K::UP,
      K::UP},
     " E0| E1| E2| E3| E4| E5|",
     14,
     11},
    {"up on the first wraps to the end", {'D', K::UP}, " E4| E5| E6| E7| E8| E9|", 19, 19},
    {"down on the last wraps to the start",
     {'D', K::UP, K::DOWN},
     " E0| E1| E2| E3| E4| E5|",
     14,
     11},
    {"end", {'D', K::END}, " E4| E5| E6| E7| E8| E9|", 19, 19},
    {"home", {'D', K::END, K::HOME}, " E0| E1| E2| E3| E4| E5|", 14, 11},
    {"home from a scrolled window",
     {'D', K::UP, K::UP, K::UP, K::HOME},
     " E0| E1| E2| E3| E4| E5|",
     14,
     11},
};

void PrintTo(const ScrollCase& c, std::ostream* os) {
    *os << c.what;
}

class SelectionCursor : public SelectionTest, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(SelectionCursor, ScrollsAndWraps) {
    dir.put("DISPLAY.DEV", test_display_list());
    const auto& c = GetParam();
    EXPECT_EQ(run(c.keys), KEYS_USED_UP);
    EXPECT_EQ(column(5), c.shown);
    EXPECT_EQ(bar_row(5), c.bar);
    EXPECT_EQ(marker_row(), c.marker);
    EXPECT_EQ(machine->beeps(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SelectionCursor, ::testing::ValuesIn(SELECTION_CURSOR_CASES),
                         [](const auto& info) {
                             return zv::test::case_name(info.index, info.param.what);
                         });

// The description of the entry under the cursor: its first three lines.
TEST_F(SelectionTest, DescriptionOfTheEntryUnderTheCursorIsShown) {
    dir.put("DISPLAY.DEV", test_display_list());
    EXPECT_EQ(run({'D', K::UP}), KEYS_USED_UP);
    EXPECT_EQ(prompt(22), "first of E9");
    EXPECT_EQ(prompt(23), "second of E9");
    EXPECT_EQ(prompt(24), "third of E9");
    EXPECT_EQ(machine->character(75, 22), 0xB3);
}

TEST_F(SelectionTest, OneEntryGroupKeepsItsCursor) {
    dir.put("DISPLAY.DEV", test_display_list());
    for (auto keys : {std::initializer_list<int>{'D', K::RIGHT},
                      {'D', K::RIGHT, K::DOWN},
                      {'D', K::RIGHT, K::UP, K::UP, K::END}}) {
        EXPECT_EQ(run(keys), KEYS_USED_UP);
        EXPECT_EQ(bar_row(17), 14);
        EXPECT_EQ(marker_row(), 11);
        EXPECT_EQ(column(17, 1), " Only|");
        EXPECT_EQ(machine->text(15, 18, 11), std::string(11, ' '));
    }
}

TEST_F(SelectionTest, ColumnsWrapAndStartAtTheirFirstEntry) {
    dir.put("DISPLAY.DEV", test_display_list());
    // Left on the first group goes to the last one.
    EXPECT_EQ(run({'D', K::LEFT}), KEYS_USED_UP);
    EXPECT_EQ(bar_row(29), 14);
    EXPECT_EQ(bar_row(5), 0);
    EXPECT_EQ(prompt(22), "no name");
    // Right on the last group goes to the first, which shows from its first entry again; the
    // column left behind keeps what it showed.
    EXPECT_EQ(run({'D', K::END, K::RIGHT, K::RIGHT, K::RIGHT}), KEYS_USED_UP);
    EXPECT_EQ(bar_row(5), 14);
    EXPECT_EQ(column(5), " E0| E1| E2| E3| E4| E5|");
    EXPECT_EQ(marker_row(), 11);
    EXPECT_EQ(run({'D', K::END, K::RIGHT}), KEYS_USED_UP);
    EXPECT_EQ(column(5), " E4| E5| E6| E7| E8| E9|");
    EXPECT_EQ(bar_row(5), 0);
    EXPECT_EQ(bar_row(17), 14);
}

TEST_F(SelectionTest, ChoosingAndUnchoosing) {
    dir.put("DISPLAY.DEV", test_display_list());
    EXPECT_EQ(run({'D', K::DOWN, K::SPACE, K::DOWN, K::SPACE}), KEYS_USED_UP);
    EXPECT_EQ(column(5), " E0|*E1|*E2| E3| E4| E5|");
    EXPECT_EQ(row(8), "     Display Options:    N1        N2");
    EXPECT_EQ(row(9), "     Output Devices:");
    // Unchoosing the first closes the gap in the summary.
    EXPECT_EQ(run({'D', K::DOWN, K::SPACE, K::DOWN, K::SPACE, K::UP, K::SPACE}), KEYS_USED_UP);
    EXPECT_EQ(column(5), " E0| E1|*E2| E3| E4| E5|");
    EXPECT_EQ(row(8), "     Display Options:    N2");
    EXPECT_EQ(bar_row(5), 15);
    EXPECT_EQ(setup_settings.display_selection.count, 1);
    EXPECT_STREQ(setup_settings.display_selection.slots[0], "N2");
    // An entry without a device name cannot be chosen: a beep and nothing else.
    EXPECT_EQ(run({'D', K::LEFT}), KEYS_USED_UP);
    const auto page = machine->page();
    EXPECT_EQ(run({'D', K::LEFT, K::SPACE}), KEYS_USED_UP);
    EXPECT_EQ(machine->beeps(), 1);
    EXPECT_EQ(machine->page(), page);
    EXPECT_EQ(setup_settings.display_selection.count, 0);
}

TEST_F(SelectionTest, NoMoreThanTheCapacity) {
    dir.put("DISPLAY.DEV", test_display_list());
    const auto D = K::DOWN, S = K::SPACE;
    EXPECT_EQ(run({'D', S, D, S, D, S, D, S, D, S, D}), KEYS_USED_UP);
    const auto page = machine->page();
    EXPECT_EQ(run({'D', S, D, S, D, S, D, S, D, S, D, S}), KEYS_USED_UP);
    EXPECT_EQ(machine->beeps(), 1);
    EXPECT_EQ(row(11).find("Can't select any more devices"), 26u);
    EXPECT_EQ(row(10).find(" ERROR "), 37u);
    // The key that closes the box is used up; screen and choices stay as they were.
    EXPECT_EQ(run({'D', S, D, S, D, S, D, S, D, S, D, S, S}), KEYS_USED_UP);
    EXPECT_EQ(machine->page(), page);
    EXPECT_EQ(setup_settings.display_selection.count, 5);
    EXPECT_EQ(row(8), "     Display Options:    N0        N1        N2        N3        N4");
    // After unchoosing one, choosing works again.
    EXPECT_EQ(run({'D', S, D, S, D, S, D, S, D, S, S, D, S}), KEYS_USED_UP);
    EXPECT_EQ(row(8), "     Display Options:    N0        N1        N2        N3        N5");
    // The output list holds four.
    EXPECT_EQ(run({'O', S, K::RIGHT, S, K::DOWN, S, K::RIGHT, S, K::DOWN, S}), KEYS_USED_UP);
    EXPECT_EQ(row(11).find("Can't select any more devices"), 26u);
    EXPECT_EQ(setup_settings.output_selection.count, 4);
}

TEST_F(SelectionTest, F2UnchoosesTheWholeList) {
    dir.put("DISPLAY.DEV", test_display_list());
    dir.put("ZV.CFG", "Display Options: N3,GONE,NAMED\nOutput Devices: EPSON\n");
    EXPECT_EQ(run({'D'}), KEYS_USED_UP);
    EXPECT_EQ(column(5), " E0| E1| E2|*E3| E4| E5|");
    EXPECT_EQ(machine->text(15, 30, 6), "*Named");
    EXPECT_EQ(run({'D', K::END, K::LEFT, K::F2}), KEYS_USED_UP);
    EXPECT_EQ(column(5), " E0| E1| E2| E3| E4| E5|");
    EXPECT_EQ(machine->text(15, 30, 6), " Named");
    EXPECT_EQ(bar_row(5), 14);
    EXPECT_EQ(bar_row(29), 0);
    EXPECT_EQ(marker_row(), 11);
    EXPECT_EQ(row(8), "     Display Options:");
    EXPECT_EQ(row(9), "     Output Devices:     EPSON");
    EXPECT_EQ(setup_settings.display_selection.count, 0);
    EXPECT_EQ(setup_settings.output_selection.count, 1);
    // The screen is the one of a fresh entry with nothing of the list chosen.
    const auto cleared = machine->page();
    dir.put("ZV.CFG", "Output Devices: EPSON\n");
    EXPECT_EQ(run({'D'}), KEYS_USED_UP);
    EXPECT_EQ(machine->page(), cleared);
}

TEST_F(SelectionTest, HelpInThePromptBox) {
    dir.put("DISPLAY.DEV", test_display_list());
    EXPECT_EQ(run({'D', K::F1}), KEYS_USED_UP);
    EXPECT_EQ(row(21).substr(8, 25), " Help (PREPARO-1.0) \xC4\xC4\xC4\xC4\xC4");
    const std::string help[] = {
        "\x1B \x1A Move Bar Left/Right             F2  Deselect All Devices",
        "\x18 \x19 Move Bar Up/Down                Esc Exit to Main Menu",
        "              Space  Select/Deselect Devices         "};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(machine->text(22 + i, 9, static_cast<int>(help[i].size())), help[i]);
        EXPECT_EQ(machine->character(75, 22 + i), 0xB3);
        EXPECT_TRUE(attrs_are(22 + i, 6, 69, 0x1E));
    }
    // Esc ends the help and the screen at once.
    EXPECT_EQ(run({'D', K::F1, K::ESC}), KEYS_USED_UP);
    EXPECT_EQ(row(21).substr(8, 19), " PREPARO Main Menu ");
    EXPECT_EQ(row(12), "");
    // Space ends the help and chooses the entry under the cursor.
    EXPECT_EQ(run({'D', K::DOWN, K::F1, K::SPACE}), KEYS_USED_UP);
    EXPECT_EQ(row(21).substr(8, 25), " Device Description \xC4\xC4\xC4\xC4\xC4");
    EXPECT_EQ(prompt(22), "first of E1");
    EXPECT_EQ(column(5, 2), " E0|*E1|");
    EXPECT_EQ(machine->beeps(), 0);
}

TEST_F(SelectionTest, HeadingsShowTwoWordsOfATitle) {
    dir.put("DISPLAY.DEV", test_display_list());
    EXPECT_EQ(run({'D'}), KEYS_USED_UP);
    EXPECT_EQ(row(11).substr(5), "\xB3    Ten    \xB3  Single   \xB3    No     \xB3");
    EXPECT_EQ(row(12).substr(5), "\xB3  Entries  \xB3           \xB3   Name    \xB3");
}

TEST_F(SelectionTest, EscLeavesTheChoicesAndTheMainMenu) {
    dir.put("DISPLAY.DEV", test_display_list());
    EXPECT_EQ(run({'D', K::SPACE, K::ESC}), KEYS_USED_UP);
    expect_screen("after_selection.txt");
    for (int r = 10; r <= 20; ++r) EXPECT_TRUE(attrs_are(r, 0, 79, 0x00)) << r;
    EXPECT_EQ(attr(79, 14), 0x07);
    EXPECT_EQ(row(8), "     Display Options:    N0");
    // Other keys on the selection screen beep.
    EXPECT_EQ(run({'D', K::ENTER, 'x', K::F3, K::PGDN, K::INS}), KEYS_USED_UP);
    EXPECT_EQ(machine->beeps(), 5);
}

// The device names of the option summary lines stand at column 25 on the main screen, on the
// selection screen and after it, whichever list was visited.
TEST_F(SelectionTest, SummariesKeepTheirColumnsAfterAVisit) {
    dir.put("ZV.CFG", "Display Options: VGA,EGA\nOutput Devices: EPSON\n");
    EXPECT_EQ(run({}), KEYS_USED_UP);
    const std::string display = row(8), output = row(9);
    EXPECT_EQ(display.find("VGA"), 25u);
    EXPECT_EQ(output.find("EPSON"), 25u);
    for (int list : {int('D'), int('O')}) {
        EXPECT_EQ(run({list}), KEYS_USED_UP);
        EXPECT_EQ(row(8), display) << char(list);
        EXPECT_EQ(row(9), output) << char(list);
        EXPECT_EQ(run({list, K::ESC}), KEYS_USED_UP);
        EXPECT_EQ(row(8), display) << char(list);
        EXPECT_EQ(row(9), output) << char(list);
    }
}

TEST_F(SelectionTest, MoreThanSixGroupsShowSixAtATime) {
    std::string text = "PREPARO-1.0\n8\n";
    for (int g = 0; g < 8; ++g) {
        std::string n = std::to_string(g);
        text += "$Group " + n + "\n%Dev" + n + "a\n!D" + n + "A\n%Dev" + n + "b\n!D" + n + "B\n";
    }
    dir.put("DISPLAY.DEV", text);
    EXPECT_EQ(run({'D'}), KEYS_USED_UP);
    EXPECT_EQ(machine->character(77, 10), 0xB8);  // six groups across
    // Right from the sixth group brings up the seventh and eighth.
    EXPECT_EQ(run({'D', K::LEFT, K::LEFT, K::LEFT, K::RIGHT}), KEYS_USED_UP);
    EXPECT_EQ(bar_row(5), 14);
    EXPECT_EQ(row(11).substr(5), "\xB3   Group   \xB3   Group   \xB3");
    EXPECT_EQ(row(12).substr(5), "\xB3     6     \xB3     7     \xB3");
    EXPECT_EQ(row(10).substr(5),
              "\xD5" + std::string(11, '\xCD') + "\xD1" + std::string(11, '\xCD') + "\xB8");
    EXPECT_EQ(column(5, 2), " Dev6a| Dev6b|");
    EXPECT_EQ(column(17, 2), " Dev7a| Dev7b|");
    EXPECT_EQ(machine->text(14, 30, 50), std::string(50, ' '));  // nothing of the first screen
    EXPECT_EQ(machine->character(1, 11), 0xDB);
    // Left on the first group goes to the last one, on the second screen.
    EXPECT_EQ(run({'D', K::LEFT, K::SPACE}), KEYS_USED_UP);
    EXPECT_EQ(bar_row(17), 14);
    EXPECT_EQ(column(17, 2), "*Dev7a| Dev7b|");
    // Left from the seventh group goes back to the first screen, on the sixth group.
    EXPECT_EQ(run({'D', K::LEFT, K::LEFT, K::LEFT}), KEYS_USED_UP);
    EXPECT_EQ(bar_row(65), 14);
    EXPECT_EQ(row(12).substr(66, 11), "     5     ");
    // F2 on the second screen returns to the first.
    EXPECT_EQ(run({'D', K::LEFT, K::SPACE, K::F2}), KEYS_USED_UP);
    EXPECT_EQ(bar_row(5), 14);
    EXPECT_EQ(column(5, 2), " Dev0a| Dev0b|");
    EXPECT_EQ(setup_settings.display_selection.count, 0);
}

TEST_F(SelectionTest, ListWithoutGroupsCannotBeEntered) {
    dir.put("DISPLAY.DEV", "PREPARO-1.0\n0\n$Lonely title\n\"but no entries\n");
    EXPECT_EQ(run({}), KEYS_USED_UP);
    const auto page = machine->page();
    EXPECT_EQ(run({'D'}), KEYS_USED_UP);
    EXPECT_EQ(machine->beeps(), 1);
    EXPECT_EQ(machine->page(), page);
    // The output list still works.
    EXPECT_EQ(run({'O', K::SPACE}), KEYS_USED_UP);
    EXPECT_EQ(row(9), "     Output Devices:     PLOTTER");
}

TEST_F(SelectionTest, LongTextsStayOnTheirRowAndInTheBox) {
    std::string text = "PREPARO-1.0\n6\n";
    for (int g = 0; g < 6; ++g) {
        text += "$G\n%" + std::string(40, 'L') + "\n!X\n\"" + std::string(78, 'd') + "\n";
    }
    dir.put("DISPLAY.DEV", text);
    EXPECT_EQ(run({'D', K::LEFT}), KEYS_USED_UP);
    // A long label runs on into the next column, but not past the end of its row.
    EXPECT_EQ(machine->text(14, 66, 14), " " + std::string(13, 'L'));
    EXPECT_EQ(machine->text(15, 0, 3), "\xB3\xB1\xB3");
    EXPECT_EQ(machine->text(14, 6, 12), " " + std::string(11, 'L'));
    // A long description stops at the box's right rule.
    EXPECT_EQ(machine->text(22, 9, 66), std::string(66, 'd'));
    EXPECT_EQ(machine->character(75, 22), 0xB3);
    EXPECT_EQ(machine->character(0, 23), ' ');
}

}  // namespace
}  // namespace zv::setup::testing
