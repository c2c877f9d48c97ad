// The main flow headless: start-up, the main screen, the main menu keys, saving, the quit
// question, the message boxes and the exit statuses.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "screen_fixture.h"

namespace zv::setup::testing {
namespace {

using K = HeadlessPc;

using MainMenuTest = PreparoTest;

TEST_F(MainMenuTest, MainScreenAtStart) {
    dir.put("ZV.CFG",
            "Use Color: No\nDisplay Options: EGA,VGA256,HERCULESPLUS\nOutput Devices: EPSONT\n");
    EXPECT_EQ(run({}), KEYS_USED_UP);
    expect_screen("main.txt");
    EXPECT_EQ(machine->video_mode(), 3);
    // Title, labels and values, summaries, prompt box and lines in their attributes.
    EXPECT_TRUE(attrs_are(1, 23, 35, 0x03));
    EXPECT_TRUE(attrs_are(3, 5, 29, 0x17));
    EXPECT_TRUE(attrs_are(3, 40, 2, 0x17));
    EXPECT_EQ(attr(34, 3), 0x07);  // between the label and the value nothing is written
    EXPECT_TRUE(attrs_are(8, 5, 18, 0x02));
    EXPECT_TRUE(attrs_are(8, 25, 30, 0x02));
    EXPECT_EQ(attr(23, 8), 0x07);
    EXPECT_TRUE(attrs_are(21, 5, 71, 0x17));
    EXPECT_TRUE(attrs_are(25, 5, 71, 0x17));
    EXPECT_EQ(attr(5, 23), 0x17);
    EXPECT_EQ(attr(75, 23), 0x17);
    EXPECT_TRUE(attrs_are(22, 6, 69, 0x1E));
    EXPECT_TRUE(attrs_are(24, 6, 69, 0x1E));
    EXPECT_EQ(attr(76, 22), 0x07);
}

TEST_F(MainMenuTest, MonochromeAdapterGetsTheMonochromeSet) {
    start_fresh(K::Adapter::MONO);
    EXPECT_EQ(run_on({}), KEYS_USED_UP);
    EXPECT_EQ(machine->mode_sets(), 0);
    EXPECT_TRUE(attrs_are(1, 23, 35, 0x0F));
    EXPECT_TRUE(attrs_are(3, 5, 29, 0x07));
    EXPECT_TRUE(attrs_are(22, 6, 69, 0x07));
    expect_screen("main_defaults.txt");
}

TEST_F(MainMenuTest, UnknownKeysBeepAndLowerCaseActs) {
    EXPECT_EQ(run({K::ENTER, K::ESC, 'x', '1', K::F1, K::UP, K::F10}), KEYS_USED_UP);
    EXPECT_EQ(machine->beeps(), 7);
    expect_screen("main_defaults.txt");
    // a, d and o open their screens (each left with Esc), q asks the question.
    EXPECT_EQ(run({'a', K::ESC, 'd', K::ESC, 'o', K::ESC, 'q', 'y'}), EXIT_DONE);
    EXPECT_EQ(machine->beeps(), 0);
}

// The main prompt's second line with the notice of a save under "Save ZV.CFG File".
const std::string SAVED_LINE =
    "\xB3      D  Select Display Options              ZV.CFG saved            \xB3";

TEST_F(MainMenuTest, F4WritesTheFileAndSaysSo) {
    EXPECT_EQ(run({}), KEYS_USED_UP);
    const std::vector<std::uint8_t> menu = machine->page();
    EXPECT_EQ(run({K::F4}), KEYS_USED_UP);
    EXPECT_EQ(dir.get("ZV.CFG"), DEFAULT_FILE);
    EXPECT_EQ(machine->text(23).substr(5, 71), SAVED_LINE);
    EXPECT_TRUE(attrs_are(23, 6, 69, 0x1E));
    // Nothing else of the screen changes.
    const std::vector<std::uint8_t> saved = machine->page();
    for (std::size_t cell = 0; cell < menu.size(); cell += 2) {
        if (cell / 160 == 22) continue;
        EXPECT_EQ(saved[cell], menu[cell]) << cell / 2;
        EXPECT_EQ(saved[cell + 1], menu[cell + 1]) << cell / 2;
    }
    std::filesystem::remove(dir.path() / "ZV.CFG");
    // Twice in a row writes twice; Q then ends without the question.
    EXPECT_EQ(run({K::F4, K::F4, 'Q'}), EXIT_DONE);
    EXPECT_EQ(dir.get("ZV.CFG"), DEFAULT_FILE);
    EXPECT_EQ(machine->beeps(), 0);
    EXPECT_EQ(dir.entry_count(), 3);
}

TEST_F(MainMenuTest, ChangeAfterSaveCountsAsUnsaved) {
    // A change after F4: the notice goes and Q asks the question.
    EXPECT_EQ(run({K::F4, 'A', 'n', K::ESC}), KEYS_USED_UP);
    EXPECT_EQ(machine->text(23).substr(5, 71),
              "\xB3      D  Select Display Options" + std::string(38, ' ') + "\xB3");
    EXPECT_EQ(run({K::F4, 'A', 'n', K::ESC, 'Q'}), KEYS_USED_UP);
    EXPECT_EQ(row(11).find("ZV.CFG not updated..Quit anyway? (Y/N):"), 21u);
    EXPECT_EQ(run({K::F4, 'A', 'n', K::ESC, 'Q', 'y'}), EXIT_DONE);
    EXPECT_EQ(dir.get("ZV.CFG"), DEFAULT_FILE);  // the change is not in the file
    // A device chosen after the save counts as well.
    EXPECT_EQ(run({K::F4, 'O', K::SPACE, K::ESC, 'Q'}), KEYS_USED_UP);
    EXPECT_NE(row(11).find("Quit anyway?"), std::string::npos);
    // Settings changed and changed back are what the file holds: no question.
    EXPECT_EQ(run({K::F4, 'A', 'n', 'y', K::ESC}), KEYS_USED_UP);
    EXPECT_EQ(machine->text(23).substr(5, 71), SAVED_LINE);
    EXPECT_EQ(run({K::F4, 'A', 'n', 'y', K::ESC, 'Q'}), EXIT_DONE);
    // After another F4 the new settings are saved and Q ends at once.
    EXPECT_EQ(run({K::F4, 'A', 'n', K::ESC, K::F4, 'Q'}), EXIT_DONE);
    EXPECT_NE(dir.get("ZV.CFG").find("Use Color:                   No\r\n"), std::string::npos);
}

TEST_F(MainMenuTest, QuitQuestion) {
    EXPECT_EQ(run({}), KEYS_USED_UP);
    const std::vector<std::uint8_t> menu = machine->page();
    EXPECT_EQ(run({'Q'}), KEYS_USED_UP);
    expect_screen("quit_question.txt");
    EXPECT_EQ(row(11).find("ZV.CFG not updated..Quit anyway? (Y/N):"), 21u);
    EXPECT_TRUE(attrs_are(10, 15, 51, 0x47));
    EXPECT_TRUE(attrs_are(12, 15, 51, 0x47));
    EXPECT_EQ(attr(14, 11), 0x07);
    // Any key but Y or y closes the box and leaves the menu exactly as it was.
    for (int key : {int('N'), K::ESC, K::UP, int('n'), K::SPACE}) {
        EXPECT_EQ(run({'Q', key}), KEYS_USED_UP);
        EXPECT_EQ(machine->page(), menu) << key;
        EXPECT_FALSE(dir.has("ZV.CFG"));
    }
    for (int key : {int('Y'), int('y')}) {
        EXPECT_EQ(run({'Q', key}), EXIT_DONE);
        EXPECT_FALSE(dir.has("ZV.CFG"));  // leaving never writes the file
        // At exit the screen is left blank with the cursor at the top-left corner.
        machine->run_exit_routines();
        EXPECT_EQ(text(), std::string(25, '\n'));
        EXPECT_TRUE(attrs_are(12, 0, 80, 0x07));
        EXPECT_EQ(machine->cursor().row, 0);
        EXPECT_EQ(machine->cursor().column, 0);
    }
}

TEST_F(MainMenuTest, MissingDeviceListsEndTheProgram) {
    // The box appears over whatever the screen shows: a monochrome screen keeps its mode.
    std::vector<std::uint8_t> before(4000);
    for (std::size_t i = 0; i < before.size(); i += 2) {
        before[i] = static_cast<std::uint8_t>('a' + (i / 2) % 26);
        before[i + 1] = 0x07;
    }
    std::filesystem::remove(dir.path() / "DISPLAY.DEV");
    start_fresh(K::Adapter::MONO);
    textscreen::screen.screen_base = {textscreen::MONO_TEXT_SEGMENT, 0};
    machine->set_page(before);
    EXPECT_EQ(run_on({'x'}), EXIT_NO_DISPLAY_FILE);
    EXPECT_EQ(machine->page(), before);  // restored after the key
    start_fresh(K::Adapter::MONO);
    textscreen::screen.screen_base = {textscreen::MONO_TEXT_SEGMENT, 0};
    machine->set_page(before);
    EXPECT_EQ(run_on({}), KEYS_USED_UP);
    const std::string message = "Can't open DISPLAY.DEV file";
    EXPECT_EQ(row(11).substr(15, 51),
              "\xBA" + std::string(11, ' ') + message + std::string(11, ' ') + "\xBA");
    EXPECT_EQ(row(10).substr(15, 51),
              "\xC9" + std::string(21, '\xCD') + " ERROR " + std::string(21, '\xCD') + "\xBB");
    EXPECT_EQ(row(12).substr(15, 51), "\xC8" + std::string(36, '\xCD') + " Press a Key \xBC");
    // Outside the 51 columns of the box the screen is as it was.
    for (int r = 10; r <= 12; ++r) {
        for (int c : {0, 14, 66, 79}) {
            std::size_t cell = static_cast<std::size_t>(((r - 1) * 80 + c) * 2);
            EXPECT_EQ(machine->character(c, r), before[cell]) << r << "," << c;
        }
    }

    dir.put("DISPLAY.DEV", shipped("DISPLAY.DEV"));
    std::filesystem::remove(dir.path() / "PLOT.DEV");
    EXPECT_EQ(run({}), KEYS_USED_UP);
    EXPECT_EQ(row(11).find("Can't open PLOT.DEV file"), 28u);
    EXPECT_EQ(run({K::F1}), EXIT_NO_PLOT_FILE);
}

TEST_F(MainMenuTest, SaveThatFailsNamesTheReasonAndTheSetUpGoesOn) {
    // A directory in the place of ZV.CFG cannot be replaced by the new file.
    std::filesystem::create_directory(dir.path() / "ZV.CFG");
    EXPECT_EQ(run({'A', 'n', K::ESC}), KEYS_USED_UP);
    const std::vector<std::uint8_t> menu = machine->page();
    EXPECT_EQ(run({'A', 'n', K::ESC, K::F4}), KEYS_USED_UP);
    EXPECT_EQ(row(10).substr(15),
              "\xC9" + std::string(21, '\xCD') + " ERROR " + std::string(21, '\xCD') + "\xBB");
    EXPECT_EQ(row(11).find("Can't write ZV.CFG file"), 29u);
    // strerror(EISDIR), centred on a line of its own, then the bottom line one row lower.
    const std::string reason = std::strerror(EISDIR);
    std::string reason_line = "\xBA" + std::string(49, ' ') + "\xBA";
    reason_line.replace(40 - reason.size() / 2 - 15, reason.size(), reason);
    EXPECT_EQ(row(12).substr(15), reason_line);
    EXPECT_EQ(row(13).substr(15), "\xC8" + std::string(36, '\xCD') + " Press a Key \xBC");
    EXPECT_TRUE(attrs_are(13, 15, 51, 0x47));
    // The key closes the box; the menu is back as it was, the change still there.
    EXPECT_EQ(run({'A', 'n', K::ESC, K::F4, 'x'}), KEYS_USED_UP);
    EXPECT_EQ(machine->page(), menu);
    EXPECT_EQ(setup_settings.display_attributes[0], NO);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "ZV.CFG"));
    EXPECT_EQ(dir.entry_count(), 3);  // no half-written file left behind
    // Quitting without saving after the failure: the question, then status 4.
    EXPECT_EQ(run({'A', 'n', K::ESC, K::F4, 'x', 'Q', 'y'}), EXIT_CONFIG_NOT_WRITTEN);
}

}  // namespace
}  // namespace zv::setup::testing
