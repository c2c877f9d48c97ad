// The display attributes screen headless: the cursor, Yes and No, Esc, and the keys that beep.
#include <gtest/gtest.h>

#include "screen_fixture.h"
#include "tests/support/files.h"

namespace zv::setup::testing {
namespace {

using K = HeadlessPc;
using AttributesTest = PreparoTest;

// The values on rows 3-6 as shown, each with the row of the highlighted one marked by '>'.
std::string values(const HeadlessPc& m) {
    std::string out;
    for (int r = 3; r <= 6; ++r) {
        // One cell, the first of the value, decides whether the row counts as lit. With the cursor
        // on the second value set to No, the result is "Yes|>No |Yes|Yes|", the blank after No
        // being part of the three characters read.
        bool lit = m.attribute(40, r) == 0x71;
        out += (lit ? ">" : "") + m.text(r, 40, 3) + "|";
    }
    return out;
}

TEST_F(AttributesTest, EnteringHighlightsUseColor) {
    EXPECT_EQ(run({'A'}), KEYS_USED_UP);
    expect_screen("attributes.txt");
    EXPECT_EQ(values(*machine), ">Yes|Yes|Yes|Yes|");
    EXPECT_TRUE(attrs_are(3, 40, 3, 0x71));
    EXPECT_TRUE(attrs_are(4, 40, 3, 0x17));
    EXPECT_TRUE(attrs_are(21, 8, 22, 0x17));
    EXPECT_TRUE(attrs_are(22, 6, 69, 0x1E));
    EXPECT_EQ(machine->beeps(), 0);
}

struct KeysCase {
    const char* what;
    // Copying a case copies only the reference to the keys. They live as long as CURSOR_CASES, so
    // the copies GoogleTest makes stay valid.
    std::initializer_list<int> keys;
    std::string shown;
    int beeps;
};

// Beeps are counted over the whole run. In the case with N and y, N changes row 3, two downs and N
// change row 5, and up with y leaves row 4 at Yes with the cursor on it. In the last case each of
// the eight keys after A beeps, Q among them.
const KeysCase CURSOR_CASES[] = {
    {"up on the first beeps", {'A', K::UP}, ">Yes|Yes|Yes|Yes|", 1},
    {"down three times", {'A', K::DOWN, K::DOWN, K::DOWN}, "Yes|Yes|Yes|>Yes|", 0},
    {"a fourth down beeps", {'A', K::DOWN, K::DOWN, K::DOWN, K::DOWN}, "Yes|Yes|Yes|>Yes|", 1},
    {"n sets No without a trace of Yes", {'A', K::DOWN, 'n'}, "Yes|>No |Yes|Yes|", 0},
    {"Y turns it back", {'A', K::DOWN, 'n', 'Y'}, "Yes|>Yes|Yes|Yes|", 0},
    {"N and y keep the cursor",
     {'A', 'N', K::DOWN, K::DOWN, 'N', K::UP, 'y'},
     "No |>Yes|No |Yes|",
     0},
    {"other keys beep",
     {'A', K::ENTER, K::SPACE, K::F1, K::F4, K::LEFT, K::HOME, 'x', 'Q'},
     ">Yes|Yes|Yes|Yes|",
     8},
};

void PrintTo(const KeysCase& c, std::ostream* os) {
    *os << c.what;
}

class AttributesKeys : public PreparoTest, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(AttributesKeys, MoveTheCursorAndSetTheValues) {
    const KeysCase& c = GetParam();
    EXPECT_EQ(run(c.keys), KEYS_USED_UP);
    EXPECT_EQ(values(*machine), c.shown);
    EXPECT_EQ(machine->beeps(), c.beeps);
}

INSTANTIATE_TEST_SUITE_P(Keys, AttributesKeys, ::testing::ValuesIn(CURSOR_CASES),
                         [](const auto& info) {
                             // The index keeps the names distinct, which GoogleTest requires
                             // within a suite.
                             return zv::test::case_name(info.index, info.param.what);
                         });

// The run ends without Esc, so the values must be stored as the keys arrive. The first n falls on
// index 1, and two more downs bring the second to index 3.
TEST_F(AttributesTest, ValuesAreInTheSettingsAtOnce) {
    EXPECT_EQ(run({'A', K::DOWN, 'n', K::DOWN, K::DOWN, 'n'}), KEYS_USED_UP);
    EXPECT_EQ(setup_settings.display_attributes[0], YES);
    EXPECT_EQ(setup_settings.display_attributes[1], NO);
    EXPECT_EQ(setup_settings.display_attributes[2], YES);
    EXPECT_EQ(setup_settings.display_attributes[3], NO);
}

TEST_F(AttributesTest, EscKeepsTheValuesAndRestoresTheMenu) {
    EXPECT_EQ(run({'A', K::DOWN, 'n', K::ESC}), KEYS_USED_UP);
    EXPECT_EQ(values(*machine), "Yes|No |Yes|Yes|");
    EXPECT_TRUE(attrs_are(4, 40, 3, 0x17));
    // The main screen is the one a start with that value shows, but for the three blanks
    // each value was written over, which now stand in attr_window.
    auto after_esc = machine->page();
    // This file gives a new start the same No that the keys set before, so the two main screens
    // can be compared.
    dir.put("ZV.CFG", "Slow Redisplay: No\n");
    EXPECT_EQ(run({}), KEYS_USED_UP);
    auto fresh = machine->page();
    for (int r = 3; r <= 4; ++r) {
        // A row takes 160 bytes, a character and an attribute for each of 80 columns, and the + 1
        // picks the attribute. Row 3 gives 2 * 160 + 84 + 1 = 405, row 4 gives 565.
        std::size_t cell = static_cast<std::size_t>((r - 1) * 160 + 42 * 2 + 1);
        EXPECT_EQ(after_esc[cell], 0x17);
        // The cell was checked on its own, so the fresh value is copied over it and the comparison
        // below covers the rest of the page.
        after_esc[cell] = fresh[cell];
    }
    EXPECT_EQ(after_esc, fresh);
    // Entering again starts on Use Color; Q then asks the question.
    std::filesystem::remove(dir.path() / "ZV.CFG");
    EXPECT_EQ(run({'A', K::DOWN, K::DOWN, K::ESC, 'A'}), KEYS_USED_UP);
    EXPECT_EQ(values(*machine), ">Yes|Yes|Yes|Yes|");
    EXPECT_EQ(run({'A', 'n', K::ESC, 'Q'}), KEYS_USED_UP);
    EXPECT_NE(row(11).find("Quit anyway?"), std::string::npos);
    // Saved, the change goes into the file.
    EXPECT_EQ(run({'A', 'n', K::DOWN, K::DOWN, K::DOWN, 'n', K::ESC, K::F4, 'Q'}), EXIT_DONE);
    // The first n was pressed on Use Color and the second, after three downs, on Bottom Prompt
    // Line. Values begin at the 30th character, and empty selections keep their padded labels.
    EXPECT_EQ(dir.get("ZV.CFG"), crlf("\" Zandrel configuration file\n"
                                      "Use Color:                   No\n"
                                      "Slow Redisplay:              Yes\n"
                                      "Solid Line Headings:         Yes\n"
                                      "Bottom Prompt Line:          No\n"
                                      "Display Options:             \n"
                                      "Output Devices:              \n"));
}

}  // namespace
}  // namespace zv::setup::testing
