// Start-up on the different adapters, the exit routine, key reading and the beep.
#include <cstdint>
#include <vector>

#include "tests/support/files.h"
#include "tests/textscreen/page_fixture.h"

namespace zv::textscreen::testing {
namespace {

// One start-up: the adapter and the video mode found, then what the layer must have chosen from
// them. mode_sets is the number of mode changes expected during start-up.
struct StartCase {
    const char* name;
    HeadlessPc::Adapter adapter;
    std::uint8_t mode_at_start;
    AttributeSet expected_set;
    FarAddress expected_base;
    std::uint16_t expected_snow_check;
    std::uint8_t mode_after;
    int mode_sets;
};

// Compares field by field, so a field added to AttributeSet has to be added here as well or a
// difference in it goes unnoticed.
bool same_set(const AttributeSet& a, const AttributeSet& b) {
    return a.attr_window == b.attr_window && a.attr_list == b.attr_list &&
           a.attr_header == b.attr_header && a.attr_prompt == b.attr_prompt &&
           a.attr_thumb == b.attr_thumb && a.attr_title == b.attr_title &&
           a.attr_selected == b.attr_selected && a.attr_message == b.attr_message;
}

// The two sets as the application's screens expect them (window, list, header, prompt,
// thumb, title, selected, message).
const AttributeSet COLOUR{0x17, 0x02, 0x74, 0x1E, 0x1F, 0x03, 0x71, 0x47};
// Not for the monochrome adapter alone: a colour adapter found in mode 1 or 2 gets this set too.
const AttributeSet MONO{0x07, 0x07, 0x70, 0x07, 0x0F, 0x0F, 0x70, 0x07};

// The starting mode decides the attribute set, while the adapter decides the base address and the
// snow check. A colour adapter gets one mode set to 3 even when it is already in mode 3, and a
// monochrome one stays in mode 7 with none.
const StartCase START_UP_CASES[] = {
    {"colour in mode 3", HeadlessPc::Adapter::COLOUR, 3, COLOUR, {0xB800, 0}, 1, 3, 1},
    {"colour in mode 2", HeadlessPc::Adapter::COLOUR, 2, MONO, {0xB800, 0}, 1, 3, 1},
    {"colour in mode 1", HeadlessPc::Adapter::COLOUR, 1, MONO, {0xB800, 0}, 1, 3, 1},
    {"monochrome", HeadlessPc::Adapter::MONO, 7, MONO, {0xB000, 0}, 0, 7, 0},
};

void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

// Does without TextScreenTest, whose SetUp would run the start-up calls before the starting mode
// could be put in place.
class StartUp : public ::testing::Test, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartUp, AdapterAndStartModeChooseSetBaseAndMode) {
    const StartCase& c = GetParam();
    HeadlessPc machine(c.adapter);
    // Must come before the start-up calls. init_attributes also has to run before init_video,
    // which changes a colour adapter to mode 3: a start in mode 2 must still give the MONO set.
    machine.set_video_mode_value(c.mode_at_start);
    use_pc(machine);
    reset_text_screen();
    init_attributes();
    init_video();
    EXPECT_TRUE(same_set(attributes, c.expected_set)) << c.name;
    EXPECT_EQ(screen.screen_base, c.expected_base) << c.name;
    EXPECT_EQ(screen.snow_check, c.expected_snow_check) << c.name;
    EXPECT_EQ(machine.video_mode(), c.mode_after) << c.name;
    EXPECT_EQ(machine.mode_sets(), c.mode_sets) << c.name;
    // An assertion that ends the test, since the next line reads the first element and needs the
    // list not to be empty.
    ASSERT_EQ(machine.exit_routines().size(), 1u) << c.name;
    EXPECT_EQ(machine.exit_routines()[0], &restore_screen_at_exit) << c.name;
    // The machine is a local object, so the layer is switched back to the default PC before it
    // goes out of scope.
    use_default_pc();
}

// The case names contain spaces, which GoogleTest does not accept in a test name, so they pass
// through case_name together with their index.
INSTANTIATE_TEST_SUITE_P(Cases, StartUp, ::testing::ValuesIn(START_UP_CASES), [](const auto& info) {
    return zv::test::case_name(info.index, info.param.name);
});

TEST(StartUpTest, MonochromeAdapterIsWrittenAtSegmentB000) {
    HeadlessPc machine(HeadlessPc::Adapter::MONO);
    use_pc(machine);
    reset_text_screen();
    init_attributes();
    init_video();
    put_text_at(0, 1, attributes.attr_title, "Title");
    // Byte 0 of a cell is the character and byte 1 the attribute, here attr_title of the MONO set.
    // The colour segment is read as well, to show that nothing was written there.
    EXPECT_EQ(machine.memory_at({0xB000, 0})[0], 'T');
    EXPECT_EQ(machine.memory_at({0xB000, 0})[1], 0x0F);
    EXPECT_EQ(machine.memory_at({0xB800, 0})[0], ' ');
    use_default_pc();
}

TEST(StartUpTest, ScreenBaseComesFromTheMultitaskerBufferCall) {
    HeadlessPc machine;
    // Set before start-up because init_video settles the base address that later writes use.
    machine.set_multitasker_buffer({0xB800, 0x1000});
    use_pc(machine);
    reset_text_screen();
    init_attributes();
    init_video();
    EXPECT_EQ(screen.screen_base, (FarAddress{0xB800, 0x1000}));
    put_char_at(2, 1, 'Q', 0x17);
    // Column 2 of row 1 is byte 4, added to the buffer's offset: 0x1000 + 4 = 0x1004. The same
    // cell at the plain start of the segment must stay blank.
    EXPECT_EQ(machine.memory_at({0xB800, 0x1004})[0], 'Q');
    EXPECT_EQ(machine.memory_at({0xB800, 0x0004})[0], ' ');
    use_default_pc();
}

TEST(StartUpTest, ExitRoutineLeavesABlankPageWithTheCursorAtTheTopLeft) {
    HeadlessPc machine;
    use_pc(machine);
    reset_text_screen();
    init_attributes();
    init_video();
    clear_screen();
    fill_area(0, 1, 80, 25, 0x17);
    put_text_at(10, 10, 0x47, "message");
    set_bar(10, 10, 7);
    show_bar();
    // The page is left with colours, text and a shown bar, so the routine has to clear all three.
    // Unlike clear_screen, which hides the cursor, it finishes with the cursor on the page.
    machine.run_exit_routines();
    EXPECT_TRUE(same_page(ExpectedPage().bytes, machine));
    EXPECT_EQ(machine.cursor().row, 0);
    EXPECT_EQ(machine.cursor().column, 0);
    EXPECT_EQ(screen.bar_shown, 0);
    use_default_pc();
}

using KeyTest = TextScreenTest;

struct ReadKeyCase {
    int key;
    std::uint8_t code;
};

// ';' and F1 both give 0x3B, because read_key returns only the scan code of an extended key; a
// caller cannot tell the two apart. The last case, 0xCD, is a plain character above 0x7F and must
// come back unchanged.
const ReadKeyCase READ_KEY_CASES[] = {{'a', 'a'},
                                      {';', 0x3B},
                                      {HeadlessPc::F1, 0x3B},
                                      {HeadlessPc::F4, 0x3E},
                                      {HeadlessPc::UP, 0x48},
                                      {HeadlessPc::DOWN, 0x50},
                                      {HeadlessPc::LEFT, 0x4B},
                                      {HeadlessPc::RIGHT, 0x4D},
                                      {HeadlessPc::DEL, 0x53},
                                      {HeadlessPc::ESC, 0x1B},
                                      {0xCD, 0xCD}};

void PrintTo(const ReadKeyCase& c, std::ostream* os) {
    *os << "key " << c.key;
}

class ReadKey : public KeyTest, public ::testing::WithParamInterface<ReadKeyCase> {};

TEST_P(ReadKey, ReturnsCodesAndTheBareScanCodeOfExtendedKeys) {
    const ReadKeyCase& c = GetParam();
    machine.push_key(c.key);
    // An extended key arrives as two codes, zero and then the scan code. The '!' behind it shows
    // that read_key took both, as a code left over would be read in its place.
    machine.push_key('!');
    EXPECT_EQ(read_key(), c.code) << "key " << c.key;
    EXPECT_EQ(read_key(), '!') << "key " << c.key << " left a code behind";
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadKey, ::testing::ValuesIn(READ_KEY_CASES),
                         [](const auto& info) { return "Key" + std::to_string(info.param.key); });

TEST_F(KeyTest, ConsoleInputGivesZeroThenTheScanCodeWithTheStatusOfTheSecond) {
    // A single key, yet two reads are needed to use it up, and a key still counts as waiting
    // between them.
    machine.push_keys({HeadlessPc::F2});
    EXPECT_TRUE(console_key_waiting());
    EXPECT_EQ(read_console_char(), 0);
    EXPECT_TRUE(console_key_waiting());
    EXPECT_EQ(read_console_char(), 0x3C);
    EXPECT_FALSE(console_key_waiting());
}

TEST_F(KeyTest, AnEmptyScriptEndsTheReadInsteadOfHanging) {
    // With no key queued both calls throw, so a test that supplies too few keys fails at once.
    EXPECT_THROW(read_key(), KeysExhausted);
    EXPECT_THROW(wait_for_key(), KeysExhausted);
    machine.push_key('x');
    wait_for_key();
    EXPECT_EQ(machine.keys_left(), 1u) << "waiting leaves the key unread";
}

TEST_F(KeyTest, BeepSoundsOneTimerToneAndPutsTheSpeakerPortBack) {
    // A known value is put in the port first, so that the check below can tell a restored port
    // from one that was merely reset.
    machine.port_out(SPEAKER_PORT, 0x4C);
    beep();
    EXPECT_EQ(machine.beeps(), 1);
    // The divisor 0x0500 is 1280, and the PC timer's clock of about 1,193,182 Hz divided by it
    // gives a tone near 932 Hz.
    EXPECT_EQ(machine.last_tone_divisor(), 0x0500);
    EXPECT_EQ(machine.port_in(TIMER_CONTROL_PORT), 0xB6);
    EXPECT_EQ(machine.speaker_port(), 0x4C);
    EXPECT_TRUE(machine.interrupts_enabled());
    // A second call must count as a new tone, which shows that the first one left the speaker
    // ready for use.
    beep();
    EXPECT_EQ(machine.beeps(), 2);
}

}  // namespace
}  // namespace zv::textscreen::testing
