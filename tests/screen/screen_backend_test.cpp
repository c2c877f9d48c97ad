// The screen back-end against an emulated machine of its own: start-up programming, pen
// colours, pixel addressing of the three write methods, line drawing and the finish.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "driver/backends/screen.h"
#include "driver/backends/screen_settings.h"
#include "driver/device_parameters.h"
#include "driver/errors.h"
#include "driver/graph_file.h"
#include "platform/dos/console.h"
#include "platform/video/bios.h"
#include "platform/video/monitor.h"
#include "platform/video/png_file.h"
#include "tests/support/exit_hook.h"
#include "tests/support/temp_dir.h"

namespace zv::driver {
namespace {

using video::BusEvent;
using Kind = video::BusEvent::Kind;

// The CGA's 640 x 200 layout: two pages of 8 KB at B800h, one bit a pixel.
ScreenSettings cga_settings() {
    ScreenSettings s = default_low_screen();
    // A mode register of 0 leaves the whole mode set to the BIOS call: start then writes no port
    // at all. The programming test puts 3D8h here to get the register sequence.
    s.MODEREG = 0;
    // Method 0 is the plain one: the pixel's bits are replaced in the memory byte itself, with no
    // port writes around it.
    s.EGAMODE = 0;
    s.BIOSMODE = 0x06;
    s.colour_count = 2;
    return s;
}

// The EGA's 640 x 350 planar layout.
ScreenSettings ega_settings() {
    ScreenSettings s = default_high_screen();
    s.MODEREG = 0;
    // Method 1 is the planar one, which steers each write with the bit mask and map mask
    // registers.
    s.EGAMODE = 1;
    s.BIOSMODE = 0x10;
    s.colour_count = 16;
    return s;
}

// The colour Hercules-type card at B000h, four pages, programmed from the register values.
ScreenSettings herc_colour_settings() {
    ScreenSettings s = default_high_screen();
    s.GRAFBASE = 0xB000;
    s.CRTCREG = 0x3B4;
    s.COLREG = 0x3BF;
    s.MODEREG = 0x3B8;
    s.XMODEREG = 0x3BF;
    // The page size counts paragraphs of 16 bytes: 200h of them are 8 KB, so the four pages start
    // at B000h, B200h, B400h and B600h.
    s.GRAFPAGESIZE = 0x200;
    // This is the number of the last row, not the row count. Callers of screen_line count y
    // upwards, so y 347 is row 0 at the top.
    s.VERSCRLEN = 347;
    s.PIXELPERBYTE = 8;
    // 90 bytes of 8 pixels make the 720 columns that the colour test expects of the rendered
    // picture.
    s.BYTEPERROW = 90;
    s.NUMGRAFPAGE = 4;
    const std::uint8_t regs[12] = {0x35, 0x2D, 0x2E, 0x07, 0x5B, 0x02,
                                   0x57, 0x57, 0x02, 0x03, 0x00, 0x00};
    // Registers past the twelve listed are set to 0 explicitly, so none keeps a value from the
    // default record; the condition also keeps the index inside regs.
    for (unsigned i = 0; i < CRTC_REGISTER_COUNT; ++i) s.crtc_registers[i] = i < 12 ? regs[i] : 0;
    s.COLOR = 0x01;
    s.MODE = 0x0A;
    s.XMODE = 0x01;
    // BIOS mode 7 is monochrome text. The BIOS call alone gives no graphics here, so MODEREG must
    // be set for the register values to be programmed.
    s.BIOSMODE = 0x07;
    // Method 2 paints through the card's colour registers, reached by way of the CRTC index and
    // data ports.
    s.EGAMODE = 2;
    s.colour_count = 16;
    return s;
}

// The key source and the console sink are plain functions without captures, so what they hand out
// or collect has to live at namespace scope.
int next_key = 'x';
int read_test_key() {
    return next_key;
}

std::string console_text;
// Text is appended over several calls and the length comes from count, so a test can compare the
// complete output at its end. SetUp empties the string.
void capture_console(const char* data, std::size_t count) {
    console_text.append(data, count);
}

// Gives each test an emulated machine of its own. The back-end works on globals (screen_settings,
// screen_state, screen_environment), so SetUp points them at this machine and TearDown detaches
// them again; a test fills in a record, starts, draws, and then inspects video memory, the bus
// trace or the written PNG.
class ScreenBackend : public ::testing::Test {
  protected:
    void SetUp() override {
        // The settings are global, and an earlier test leaves its own records in them.
        reset_settings();
        machine = video::make_machine();
        screen_environment.machine = machine.get();
        // Keeps screen_finish on the route that writes a PNG, even where a display is available.
        screen_environment.allow_window = false;
        dos::set_key_source(read_test_key);
        dos::set_console_sink(capture_console);
        console_text.clear();
        // The default picture name is this name plus ".png", so placing the graph in the temporary
        // directory keeps the pictures there too.
        graph_file_name = (dir() / "T.GRF").string();
    }
    void TearDown() override {
        // The fixture's members are destroyed after TearDown, so the raw pointer has to go first
        // or it would dangle until the next SetUp.
        screen_environment.machine = nullptr;
        screen_environment.allow_window = true;
        dos::set_key_source(nullptr);
        dos::set_console_sink(nullptr);
        graph_file_name.clear();
    }

    // Starts on the HIGH record with these settings.
    void start_high(const ScreenSettings& s) {
        // The record must be in place before the start, which reads it. A test may call this
        // twice: the second start works on the same machine with the new record.
        screen_settings.high = s;
        screen_start(UnitKind::SCREEN_HIGH);
    }

    // Every set pixel of a one-bit-a-pixel layout with one page at `segment`.
    std::set<std::pair<int, int>> lit_pixels(std::uint32_t base_rel, unsigned bytes_per_row,
                                             unsigned rows) {
        std::set<std::pair<int, int>> lit;
        for (unsigned r = 0; r < rows; ++r) {
            for (unsigned x = 0; x < bytes_per_row * 8; ++x) {
                // Rows are taken to follow each other directly, which holds for one page; with two
                // pages row 1 would lie at 2000h instead. The mask wraps the index into the 16 KB
                // of the plane. For x 10 in row 1 at 80 bytes a row, the byte is 81 and the bit is
                // 5.
                const std::uint32_t a = base_rel + r * bytes_per_row + x / 8;
                // The leftmost pixel of a byte is its top bit, hence 7 less the remainder.
                if ((machine->colour.memory.planes[0][a & 0x3FFF] >> (7 - x % 8)) & 1) {
                    lit.insert({static_cast<int>(x), static_cast<int>(r)});
                }
            }
        }
        return lit;
    }

    // Owns the machine; screen_environment merely borrows the pointer between SetUp and TearDown.
    std::unique_ptr<video::VideoMachine> machine;
    const std::filesystem::path& dir() const { return dir_.path(); }
    test::ExitHook exit_hook_;
    // Short: the SNAPSHOT field holds 59 characters.
    test::TempDir dir_{"zvs"};
};

class FloorLog2 : public ::testing::TestWithParam<std::pair<std::uint16_t, unsigned>> {};

// Halving 3 down to zero takes two steps (3, 1, 0), less one gives 1; 65535 takes sixteen and
// gives 15. Zero has no logarithm and must give 0, the same as 1, so that a setting of 0 still
// yields a usable shift.
TEST_P(FloorLog2, CountsHalvingsLessOne) {
    EXPECT_EQ(floor_log2(GetParam().first), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Values, FloorLog2,
                         ::testing::Values(std::pair<std::uint16_t, unsigned>{0, 0},
                                           std::pair<std::uint16_t, unsigned>{1, 0},
                                           std::pair<std::uint16_t, unsigned>{2, 1},
                                           std::pair<std::uint16_t, unsigned>{3, 1},
                                           std::pair<std::uint16_t, unsigned>{8, 3},
                                           std::pair<std::uint16_t, unsigned>{512, 9},
                                           std::pair<std::uint16_t, unsigned>{4096, 12},
                                           std::pair<std::uint16_t, unsigned>{65535, 15}),
                         [](const auto& info) { return "Of" + std::to_string(info.param.first); });

// Both records are filled with different layouts, so starting on the wrong one would show in the
// scale and in the BIOS mode.
TEST_F(ScreenBackend, StartChoosesTheRecordOfTheUnitKindAndSetsTheDeviceScale) {
    screen_settings.low = cga_settings();
    screen_settings.high = ega_settings();
    screen_start(UnitKind::SCREEN_LOW);
    EXPECT_EQ(screen_state.max_x, 639);
    // The shifts are the base-2 logarithms of the settings: 8 pixels a byte give 3, 2 pages give 1
    // and 512 paragraphs give 9.
    EXPECT_EQ(screen_state.pixel_shift, 3u);
    EXPECT_EQ(screen_state.page_shift, 1u);
    EXPECT_EQ(screen_state.page_size_shift, 9u);
    // An x of 10000 units lands on column 639, the last one.
    EXPECT_EQ(device_scale.x_mul, 639);
    EXPECT_EQ(device_scale.x_div, 10000);
    // 7500 units reach the last row: 7500 * 796 / 30000 = 199. Width to height is thus 10000 to
    // 7500, a 4:3 screen, whatever the number of rows.
    EXPECT_EQ(device_scale.y_mul, 4 * 199);
    EXPECT_EQ(device_scale.y_div, 30000);
    EXPECT_EQ(video::bios_get_mode(*machine), 0x06);
    screen_start(UnitKind::SCREEN_HIGH);
    EXPECT_EQ(device_scale.y_mul, 4 * 349);
    EXPECT_EQ(video::bios_get_mode(*machine), 0x10);
}

TEST_F(ScreenBackend, WithoutModeRegisterStartOnlyCallsTheBios) {
    std::vector<BusEvent> trace;
    // Hooked up before the start, because the start's own bus events are what is compared.
    machine->trace = &trace;
    start_high(ega_settings());
    // The old mode has to be read before the new one is set; the other way round, the finish would
    // restore the graphics mode.
    const std::vector<BusEvent> expected = {{Kind::BIOS_GET_MODE, 0, 0x03},
                                            {Kind::BIOS_SET_MODE, 0, 0x10}};
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(screen_state.saved_video_mode, 0x03);
}

struct ProgrammingCase {
    std::uint8_t egamode;
    std::uint16_t xmodereg;
    // How many CRTC registers the start must write: 25 for the planar method, 16 for the other
    // two.
    int registers_written;
};

// The cast is needed because a std::uint8_t goes to a stream as a character, not as a number.
void PrintTo(const ProgrammingCase& c, std::ostream* os) {
    *os << "EGAMODE " << int(c.egamode) << ", XMODEREG " << std::hex << c.xmodereg;
}

// WithParamInterface adds the parameter without a second ::testing::Test base, which TestWithParam
// would bring in beside the fixture's own.
class ScreenProgramming : public ScreenBackend,
                          public ::testing::WithParamInterface<ProgrammingCase> {};

TEST_P(ScreenProgramming, WritesModeExtraColourThenCrtcFromTheTopDownThenMode) {
    ScreenSettings s = cga_settings();
    s.MODEREG = 0x3D8;
    // Bit 3 of the CGA mode register turns the picture on. The first write must leave it out, 1Eh
    // becoming 16h, so that the screen is dark while the CRTC is being programmed.
    s.MODE = 0x1E;
    s.XMODEREG = GetParam().xmodereg;
    s.XMODE = 0x5A;
    s.COLREG = 0x3D9;
    s.COLOR = 0x3F;
    s.EGAMODE = GetParam().egamode;
    // Each register gets a value that names it, 80h plus its number, so a value sent to the wrong
    // register shows up in the trace.
    for (unsigned i = 0; i < CRTC_REGISTER_COUNT; ++i) s.crtc_registers[i] = 0x80 + i;
    std::vector<BusEvent> trace;
    machine->trace = &trace;
    start_high(s);
    std::vector<BusEvent> expected = {{Kind::BIOS_GET_MODE, 0, 0x03},
                                      {Kind::BIOS_SET_MODE, 0, 0x06},
                                      {Kind::PORT_OUT, 0x3D8, 0x16}};
    // An XMODEREG of 0 means there is no such port, and the write is left out rather than sent to
    // port 0.
    if (GetParam().xmodereg) expected.push_back({Kind::PORT_OUT, GetParam().xmodereg, 0x5A});
    expected.push_back({Kind::PORT_OUT, 0x3D9, 0x3F});
    // The highest register goes first: with 16 registers the indexes run from 15 down to 0.
    for (int i = GetParam().registers_written - 1; i >= 0; --i) {
        // The CRTC takes the index at 3D4h and then the data at 3D5h, so the pairs may not be
        // swapped or mixed.
        expected.push_back({Kind::PORT_OUT, 0x3D4, static_cast<std::uint8_t>(i)});
        expected.push_back({Kind::PORT_OUT, 0x3D5, static_cast<std::uint8_t>(0x80 + i)});
    }
    // The full mode value, with bit 3 set, comes last and lights the screen once the timing is
    // complete.
    expected.push_back({Kind::PORT_OUT, 0x3D8, 0x1E});
    // The planar page clearing writes no port.
    EXPECT_EQ(trace, expected);
}

INSTANTIATE_TEST_SUITE_P(Methods, ScreenProgramming,
                         ::testing::Values(ProgrammingCase{0, 0, 16}, ProgrammingCase{1, 0, 25},
                                           ProgrammingCase{2, 0x3BF, 16},
                                           ProgrammingCase{1, 0x3DD, 25}),
                         [](const auto& info) {
                             // A test name may hold just letters, digits and underscores and must
                             // be unique; the port is part of it to tell the two EGAMODE 1 cases
                             // apart.
                             std::ostringstream name;
                             name << "EgaMode" << int(info.param.egamode) << "Xmodereg" << std::hex
                                  << std::uppercase << info.param.xmodereg;
                             return name.str();
                         });

struct PenColourCase {
    std::uint16_t colours;
    std::uint8_t pen;
    std::uint8_t colour;
};

void PrintTo(const PenColourCase& c, std::ostream* os) {
    *os << c.colours << " colours, pen " << int(c.pen);
}

class PenColours : public ScreenBackend, public ::testing::WithParamInterface<PenColourCase> {};

// The colour is the count less one less the pen, but at least 1: with 16 colours pen 13 gives 2,
// pen 14 gives 1, and pen 255 stays at 1. Colour 0 is what an erase draws, so a pen that got it
// would be invisible.
TEST_P(PenColours, CountDownFromTheHighestAndStopAtOne) {
    const PenColourCase& c = GetParam();
    // The count is put straight into the running state, without a start, since the pen choice
    // reads it there and not from the records.
    screen_state.s.colour_count = c.colours;
    screen_select_pen(c.pen);
    EXPECT_EQ(screen_state.current_colour, c.colour);
}

// The cases sit around the point where the count reaches 1, such as pens 254 and 255 with 256
// colours: the first gets there by counting, the second is held there.
INSTANTIATE_TEST_SUITE_P(
    Cases, PenColours,
    ::testing::Values(PenColourCase{16, 0, 15}, PenColourCase{16, 1, 14}, PenColourCase{16, 13, 2},
                      PenColourCase{16, 14, 1}, PenColourCase{16, 255, 1}, PenColourCase{2, 0, 1},
                      PenColourCase{2, 9, 1}, PenColourCase{4, 0, 3}, PenColourCase{4, 1, 2},
                      PenColourCase{4, 2, 1}, PenColourCase{256, 0, 255},
                      PenColourCase{256, 254, 1}, PenColourCase{256, 255, 1}),
    [](const auto& info) {
        return std::to_string(info.param.colours) + "ColoursPen" + std::to_string(info.param.pen);
    });

TEST_F(ScreenBackend, SegmentWithCoincidentEndsWritesExactlyOnePixel) {
    screen_settings.low = cga_settings();
    screen_start(UnitKind::SCREEN_LOW);
    screen_select_pen(0);
    screen_line(100, 50, 100, 50, PenAction::DRAW);
    // Row 199 - 50 = 149 is odd: second page, row 74 of it; x 100 is bit 3 of byte 12.
    const auto lit = lit_pixels(0, 80, 200);
    // Bits are counted over the whole 16 KB, so a stray pixel in either page would be noticed.
    int count = 0;
    for (std::uint32_t a = 0; a < 0x4000; ++a)
        count += __builtin_popcount(machine->colour.memory.planes[0][a]);
    EXPECT_EQ(count, 1);
    // 2000h is the start of the second page. 100 is 12 * 8 + 4, and pixel 4 of a byte is bit 7 - 4
    // = 3, so the byte is 08h.
    EXPECT_EQ(machine->colour.memory.planes[0][0x2000 + 74 * 80 + 12], 0x08);
}

TEST_F(ScreenBackend, EvenRowsFillTheFirstPageAndOddRowsTheSecond) {
    screen_settings.low = cga_settings();
    screen_start(UnitKind::SCREEN_LOW);
    screen_select_pen(0);
    // Unlike screen_line, this takes rows counted from the top and the colour itself, so neither
    // the y flip nor the pen plays a part.
    screen_draw_line(0, 0, 0, 3, 1);
    // The reference stays good over the second start below, which programs the same machine again.
    const auto& mem = machine->colour.memory.planes[0];
    EXPECT_EQ(mem[0x0000], 0x80);  // row 0
    EXPECT_EQ(mem[0x2000], 0x80);  // row 1
    EXPECT_EQ(mem[0x0050], 0x80);  // row 2
    EXPECT_EQ(mem[0x2050], 0x80);  // row 3
    // With one page the rows follow each other.
    ScreenSettings one = cga_settings();
    one.NUMGRAFPAGE = 1;
    screen_settings.low = one;
    screen_start(UnitKind::SCREEN_LOW);
    screen_draw_line(0, 0, 0, 1, 1);
    EXPECT_EQ(mem[0x0000], 0x80);
    EXPECT_EQ(mem[0x0050], 0x80);
    // This byte held row 1 of the two-page layout, so zero also shows that the second start
    // cleared the old picture.
    EXPECT_EQ(mem[0x2000], 0x00);
}

TEST_F(ScreenBackend, MoveWritesNothingAndEraseDrawsColourZero) {
    ScreenSettings s = cga_settings();
    s.BIOSMODE = 0x04;
    // Four pixels a byte leave two bits for each, so colour 3 sets both bits and a run of four
    // gives FFh.
    s.PIXELPERBYTE = 4;
    s.colour_count = 4;
    screen_settings.low = s;
    screen_start(UnitKind::SCREEN_LOW);
    screen_select_pen(0);  // colour 3
    const auto& mem = machine->colour.memory.planes[0];
    screen_line(0, 199, 7, 199, PenAction::MOVE);
    EXPECT_EQ(mem[0], 0x00);
    screen_line(0, 199, 7, 199, PenAction::DRAW);
    EXPECT_EQ(mem[0], 0xFF);
    EXPECT_EQ(mem[1], 0xFF);
    screen_select_pen(1);  // colour 2, but an erase ignores it
    screen_line(1, 199, 2, 199, PenAction::ERASE);
    // Pixels 1 and 2 hold bits 5 to 2; clearing them turns FFh into C3h and leaves their
    // neighbours 0 and 3 in colour 3.
    EXPECT_EQ(mem[0], 0xC3);
    EXPECT_EQ(mem[1], 0xFF);
}

TEST_F(ScreenBackend, PlainMethodWithTwoPixelsABytePutsOddPixelsInTheLowNibble) {
    ScreenSettings s = cga_settings();
    s.PIXELPERBYTE = 2;
    s.NUMGRAFPAGE = 1;
    s.colour_count = 16;
    screen_settings.low = s;
    screen_start(UnitKind::SCREEN_LOW);
    // Byte 2 holds pixels 4 and 5. Starting from FFh proves that the old bits are removed first:
    // merely adding the new ones would leave FFh.
    machine->colour.memory.planes[0][2] = 0xFF;
    screen_draw_line(5, 0, 5, 0, 3);
    EXPECT_EQ(machine->colour.memory.planes[0][2], 0xF3);
    screen_draw_line(4, 0, 4, 0, 0x0A);
    EXPECT_EQ(machine->colour.memory.planes[0][2], 0xA3);
}

struct StepCase {
    const char* name;
    int x0, r0, x1, r1;
    // A set compares the lit pixels without regard to drawing order, and fails on extra pixels as
    // well as on absent ones.
    std::set<std::pair<int, int>> pixels;
};

void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.x0 << "," << c.r0 << " to " << c.x1 << "," << c.r1;
}

class LineSteps : public ScreenBackend, public ::testing::WithParamInterface<StepCase> {};

TEST_P(LineSteps, AsTheirAlgorithmSaysInEitherDirection) {
    const StepCase& c = GetParam();
    ScreenSettings s = cga_settings();
    // lit_pixels reads the rows as one run, which needs a single page.
    s.NUMGRAFPAGE = 1;
    screen_settings.low = s;
    screen_start(UnitKind::SCREEN_LOW);
    screen_draw_line(c.x0, c.r0, c.x1, c.r1, 1);
    EXPECT_EQ(lit_pixels(0, 80, 8), c.pixels);
}

// The same rule holds from whichever end the line starts: over five steps with a rise of two, the
// short axis has moved 0, 1, 1, 1, 2. ShallowUp therefore lights (1,1) and (4,2) where ShallowDown
// lights (1,0) and (4,1), and Steep is the same pattern with the axes swapped.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineSteps,
    ::testing::Values(
        StepCase{"ShallowDown", 0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}}},
        StepCase{"ShallowUp", 5, 2, 0, 0, {{5, 2}, {4, 2}, {3, 1}, {2, 1}, {1, 1}, {0, 0}}},
        StepCase{"Steep", 0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 5}}},
        StepCase{"DiagonalBack", 3, 3, 0, 0, {{3, 3}, {2, 2}, {1, 1}, {0, 0}}},
        StepCase{"Level", 2, 4, 6, 4, {{2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenBackend, PlanarMethodPaintsThePixelInAllPlanesAndPutsTheMasksBack) {
    start_high(ega_settings());
    // An old pixel of colour 10 under the line and one of colour 6 beside it.
    auto& planes = machine->colour.memory.planes;
    // Pixel 0 gets planes 1 and 3 (2 + 8 = 10), pixel 1 planes 1 and 2 (2 + 4 = 6).
    planes[1][0] = 0xC0;
    planes[3][0] = 0x80;
    planes[2][0] = 0x40;
    std::vector<BusEvent> trace;
    machine->trace = &trace;
    screen_draw_line(0, 0, 0, 0, 5);
    // Bit mask 80h limits the writes to pixel 0. The map mask then opens all four planes to wipe
    // the old colour and after that planes 0 and 2 to set colour 5; without the wipe, 10 and 5
    // would merge into 15. Both masks go back to full at the end.
    const std::vector<BusEvent> expected = {
        {Kind::PORT_OUT, 0x3CE, 8},    {Kind::PORT_OUT, 0x3CF, 0x80}, {Kind::PORT_OUT, 0x3C4, 2},
        {Kind::PORT_OUT, 0x3C5, 0x0F}, {Kind::PORT_OUT, 0x3C4, 2},    {Kind::PORT_OUT, 0x3C5, 5},
        {Kind::PORT_OUT, 0x3C4, 2},    {Kind::PORT_OUT, 0x3C5, 0x0F}, {Kind::PORT_OUT, 0x3CE, 8},
        {Kind::PORT_OUT, 0x3CF, 0xFF}};
    EXPECT_EQ(trace, expected);
    const video::Picture p = video::render_picture(*machine);
    EXPECT_EQ(p.at(0, 0), 0xAA00AAu);  // colour 5
    EXPECT_EQ(p.at(1, 0), 0xAA5500u);  // colour 6 stays
    // A mask left narrow would cut down whatever is written to video memory next.
    EXPECT_EQ(machine->colour.sequencer.registers[2], 0x0F);
    EXPECT_EQ(machine->colour.gc.registers[8], 0xFF);
}

TEST_F(ScreenBackend, PlanarMethodDrawsRowsEightyBytesApartAndAddsNoPageParagraph) {
    start_high(ega_settings());
    // Colour 15 has a bit in each plane, and x 8 in row 1 is byte 80 + 1 = 81 of them all.
    screen_draw_line(8, 1, 8, 1, 15);
    for (unsigned p = 0; p < 4; ++p) EXPECT_EQ(machine->colour.memory.planes[p][81], 0x80) << p;
    // With two pages row 1 is row 0 of the second page, but the planar method stays at
    // GRAFBASE: the pixel lands in row 0's byte.
    ScreenSettings two = ega_settings();
    two.NUMGRAFPAGE = 2;
    // This start also clears the pixel drawn above; the check that byte 81 is zero depends on it.
    start_high(two);
    screen_draw_line(8, 1, 8, 1, 15);
    for (unsigned p = 0; p < 4; ++p) {
        EXPECT_EQ(machine->colour.memory.planes[p][1], 0x80) << p;
        EXPECT_EQ(machine->colour.memory.planes[p][81], 0x00) << p;
    }
}

TEST_F(ScreenBackend, ColourRegisterMethodPaintsEveryColourThroughTheCardAndPutsItBack) {
    start_high(herc_colour_settings());
    std::vector<BusEvent> trace;
    machine->trace = &trace;
    screen_select_pen(1);  // colour 14
    screen_line(0, 347, 1, 347, PenAction::DRAW);
    // The two slices below take four events from either end, and with a shorter trace the
    // iterators would run outside it.
    ASSERT_GE(trace.size(), 8u);
    const std::vector<BusEvent> head(trace.begin(), trace.begin() + 4);
    const std::vector<BusEvent> tail(trace.end() - 4, trace.end());
    EXPECT_EQ(head, (std::vector<BusEvent>{{Kind::PORT_OUT, 0x3B4, 0x1A},
                                           {Kind::PORT_OUT, 0x3B5, 0xEE},
                                           {Kind::PORT_OUT, 0x3B4, 0x19},
                                           {Kind::PORT_OUT, 0x3B5, 0x10}}));
    // The putting back uses the same register order as the setting, and being last shows that no
    // port write follows it.
    EXPECT_EQ(tail, (std::vector<BusEvent>{{Kind::PORT_OUT, 0x3B4, 0x1A},
                                           {Kind::PORT_OUT, 0x3B5, 0x0F},
                                           {Kind::PORT_OUT, 0x3B4, 0x19},
                                           {Kind::PORT_OUT, 0x3B5, 0x40}}));
    // The byte written is the pixel mask; the card, in its write mode 1, gives the marked
    // pixels the colour register's colour 14 (planes 1, 2 and 3) and keeps the others.
    const auto& planes = machine->mono.memory.planes;
    // 14 is 1110 in binary, so plane 0 stays empty while the other three get pixels 0 and 1, C0h.
    EXPECT_EQ(planes[0][0], 0x00);
    for (unsigned p = 1; p < 4; ++p) EXPECT_EQ(planes[p][0], 0xC0) << p;
    video::Picture q = video::render_picture(*machine);
    ASSERT_EQ(q.width, 720u);
    EXPECT_EQ(q.at(0, 0), 0xFFFF55u);  // colour 14, yellow
    EXPECT_EQ(q.at(1, 0), 0xFFFF55u);
    EXPECT_EQ(q.at(2, 0), 0x000000u);
    // An even colour over part of it repaints only its own pixels; an odd one next to it.
    screen_select_pen(3);  // colour 12
    // Pixel 1 changes from 14 to 12 and must lose its bit in plane 1, so the old colour has to be
    // replaced, not added to.
    screen_line(1, 347, 2, 347, PenAction::DRAW);
    screen_select_pen(0);  // colour 15
    // A vertical line over rows 0 and 1, to reach the second bank as well.
    screen_line(3, 347, 3, 346, PenAction::DRAW);
    q = video::render_picture(*machine);
    EXPECT_EQ(q.at(0, 0), 0xFFFF55u);
    EXPECT_EQ(q.at(1, 0), 0xFF5555u);  // colour 12
    EXPECT_EQ(q.at(2, 0), 0xFF5555u);
    EXPECT_EQ(q.at(3, 0), 0xFFFFFFu);  // colour 15
    EXPECT_EQ(q.at(3, 1), 0xFFFFFFu);  // row 1 lies in the second bank
    EXPECT_EQ(q.at(4, 0), 0x000000u);
    // An erase draws in colour 0 and clears exactly the pixels of its line.
    screen_line(1, 347, 3, 347, PenAction::ERASE);
    q = video::render_picture(*machine);
    EXPECT_EQ(q.at(0, 0), 0xFFFF55u);
    for (unsigned x = 1; x <= 3; ++x) EXPECT_EQ(q.at(x, 0), 0x000000u) << x;
    EXPECT_EQ(q.at(3, 1), 0xFFFFFFu);
}

TEST_F(ScreenBackend, PageSizeOf4096ParagraphsClearsNothing) {
    // 1000h paragraphs are 65536 bytes, a length that is 0 in 16 bits, so nothing is cleared. 200h
    // is the counter-case: the same bytes must then be gone.
    for (std::uint16_t size : {std::uint16_t{0x1000}, std::uint16_t{0x200}}) {
        ScreenSettings s = cga_settings();
        // Bit 7 of the mode number tells the BIOS to keep video memory. Without it the BIOS itself
        // would wipe the marks and hide what the page clearing does.
        s.BIOSMODE = 0x86;  // mode 6, memory kept by the BIOS
        s.GRAFPAGESIZE = size;
        screen_settings.low = s;
        // The mode is set before the marks are placed, because this call, without bit 7, clears
        // the memory.
        video::bios_set_mode(*machine, 0x06);
        // One mark in each page: 0100h in the first, 2100h in the second.
        machine->colour.memory.planes[0][0x0100] = 0x55;
        machine->colour.memory.planes[0][0x2100] = 0xAA;
        screen_start(UnitKind::SCREEN_LOW);
        const bool kept = size == 0x1000;
        EXPECT_EQ(machine->colour.memory.planes[0][0x0100], kept ? 0x55 : 0x00) << size;
        EXPECT_EQ(machine->colour.memory.planes[0][0x2100], kept ? 0xAA : 0x00) << size;
    }
}

TEST_F(ScreenBackend, ThousandsOfPagesAreClearedWithoutEndlessWork) {
    ScreenSettings s = cga_settings();
    s.BIOSMODE = 0x86;
    s.GRAFBASE = 0x0000;
    s.GRAFPAGESIZE = 0x0FFF;
    // Cleared byte by byte, 65535 pages of 65520 bytes would come to more than four billion
    // writes.
    s.NUMGRAFPAGE = 0xFFFF;
    screen_settings.low = s;
    video::bios_set_mode(*machine, 0x06);
    // B8000h + 1234h is B9234h. Page 11 starts at AFF50h and reaches it at offset 92E4h.
    machine->colour.memory.planes[0][0x1234] = 0x77;
    screen_start(UnitKind::SCREEN_LOW);
    // Page k starts at paragraph k * 0FFFh; some page covers B9234h.
    EXPECT_EQ(machine->colour.memory.planes[0][0x1234], 0x00);
}

// Layouts that the settings give no meaning (no power of two, zero pages) and points beyond
// the screen still have one defined outcome: the 16-bit addressing of the PC, with nothing
// written outside video memory.
TEST_F(ScreenBackend, UnusualLayoutsFollowTheSixteenBitAddressing) {
    const auto& mem = machine->colour.memory.planes[0];
    // Counts bytes that are not zero, not pixels: a byte of FFh and one of 80h both count as one.
    auto count_set_bytes = [&] {
        int n = 0;
        for (std::uint8_t b : mem) n += b != 0;
        return n;
    };
    {
        SCOPED_TRACE("no pixels per byte: one pixel of eight bits at x 0 only");
        ScreenSettings s = cga_settings();
        // The logarithm of 0 is taken as 0, so there is no shift, and the colour keeps its full
        // eight bits: 81h arrives whole.
        s.PIXELPERBYTE = 0;
        s.NUMGRAFPAGE = 1;
        screen_settings.low = s;
        screen_start(UnitKind::SCREEN_LOW);
        screen_draw_line(0, 0, 20, 0, 0x81);
        EXPECT_EQ(mem[0], 0x81);
        EXPECT_EQ(count_set_bytes(), 1);
    }
    {
        SCOPED_TRACE("16 pixels a byte: one bit a pixel, the upper half of each 16 lost");
        ScreenSettings s = cga_settings();
        // The shift becomes 4, so 32 pixels span two bytes. In each group of 16 the first eight
        // fill the byte and the others leave no mark.
        s.PIXELPERBYTE = 16;
        s.NUMGRAFPAGE = 1;
        screen_settings.low = s;
        screen_start(UnitKind::SCREEN_LOW);
        screen_draw_line(0, 0, 31, 0, 1);
        EXPECT_EQ(mem[0], 0xFF);
        EXPECT_EQ(mem[1], 0xFF);
        EXPECT_EQ(count_set_bytes(), 2);
    }
    {
        SCOPED_TRACE("no pages: every row its own page, nothing cleared");
        ScreenSettings s = cga_settings();
        s.BIOSMODE = 0x86;
        s.NUMGRAFPAGE = 0;
        screen_settings.low = s;
        video::bios_set_mode(*machine, 0x06);
        // Bit 7 in BIOSMODE stops the BIOS from clearing this mark, so its survival shows that the
        // start cleared no page either.
        machine->colour.memory.planes[0][0x3000] = 0x11;
        screen_start(UnitKind::SCREEN_LOW);
        EXPECT_EQ(mem[0x3000], 0x11);
        // Row 1: paragraph B800h + 1 shifted by the page-size shift 9 = BA00h, offset 80.
        screen_draw_line(0, 1, 0, 1, 1);
        EXPECT_EQ(mem[(0xBA000 + 80 - 0xB8000) & 0x3FFF], 0x80);
    }
    {
        SCOPED_TRACE("rows above the top: addresses past video memory are dropped");
        screen_settings.low = cga_settings();
        screen_start(UnitKind::SCREEN_LOW);
        // Row -1 lies in page 1 at offset -80, that is BA00h:FFB0h = C9FB0h.
        screen_draw_line(0, -1, 7, -1, 1);
        EXPECT_EQ(count_set_bytes(), 0);
        // y 5000 is row -4801: page 1, offset -2401 * 80 = -192080, which 16 bits make 11B0h.
        screen_select_pen(0);
        screen_line(0, 5000, 639, 5000, PenAction::DRAW);
        // 640 pixels at 8 a byte are 80 bytes: the whole row has wrapped back into video memory,
        // in one piece.
        EXPECT_EQ(count_set_bytes(), 80);
        for (unsigned i = 0; i < 80; ++i) EXPECT_EQ(mem[0x31B0 + i], 0xFF) << i;
    }
}

// Without a window the drawing ends as a PNG: nothing waits for a key.
TEST_F(ScreenBackend, FinishWithoutAWindowWritesTheSnapshotReadsNoKeyAndRestoresTheSavedMode) {
    screen_settings.low = cga_settings();
    const std::string snap = (dir() / "snap.png").string();
    // The field is a fixed array, so a longer path would be cut off here and the picture sought
    // under the wrong name.
    std::snprintf(screen_settings.snapshot, sizeof screen_settings.snapshot, "%s", snap.c_str());
    screen_start(UnitKind::SCREEN_LOW);
    screen_select_pen(0);
    screen_line(0, 199, 639, 0, PenAction::DRAW);
    // A lambda without captures can reach a static local. Being static it outlives one run of the
    // test, hence the separate reset to 0.
    static int keys_read = 0;
    keys_read = 0;
    dos::set_key_source([]() -> int {
        ++keys_read;
        return 'q';
    });
    // Rendered before the finish, which goes back to text mode 3 and so ends the picture on the
    // machine.
    const video::Picture drawn = video::render_picture(*machine);
    screen_finish();
    EXPECT_EQ(keys_read, 0);
    EXPECT_EQ(video::bios_get_mode(*machine), 0x03);
    video::RgbImage image;
    ASSERT_TRUE(video::read_png(snap, image));
    EXPECT_EQ(image, video::expand_picture(drawn));
    EXPECT_EQ(image.height, 400u);  // 200 rows, each doubled
    // A snapshot name replaces the default name; it does not add a second file.
    EXPECT_FALSE(std::filesystem::exists(graph_file_name + ".png"));
    EXPECT_EQ(console_text, "kartos: Picture written to " + snap + "\n");
}

TEST_F(ScreenBackend, HeadlessFinishWritesThePictureBesideTheGraphFileAndSaysSo) {
    start_high(ega_settings());
    screen_select_pen(0);
    screen_line(0, 0, 639, 326, PenAction::DRAW);
    screen_finish();
    const std::string png = graph_file_name + ".png";
    video::RgbImage image;
    ASSERT_TRUE(video::read_png(png, image));
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(image.height, 350u);
    // The picture's rows run from the top, so y 0 is row 349 and its first pixel has the index 349
    // * 640.
    EXPECT_EQ(image.pixels[349 * 640], 0xFFFFFFu);  // the line's first pixel, bottom left
    EXPECT_EQ(console_text, "kartos: Picture written to " + png + "\n");
}

TEST_F(ScreenBackend, SnapshotThatCannotBeWrittenEndsWithError10OnTheTextScreen) {
    start_high(ega_settings());
    // The directory "missing" is never created, so opening the file must fail.
    const std::string bad = (dir() / "missing" / "x.png").string();
    std::snprintf(screen_settings.snapshot, sizeof screen_settings.snapshot, "%s", bad.c_str());
    EXPECT_EQ(test::exit_code_of([] { screen_finish(); }), 110);
    // The saved text mode is restored on the failing path too; otherwise the message would be lost
    // on a graphics screen.
    EXPECT_EQ(video::bios_get_mode(*machine), 0x03);
    EXPECT_EQ(console_text, "kartos: Unable to open file " + bad + "\n");
}

// The screen keys WINDOW and ASPECT, read from a device file and handed to the window.
struct WindowKeyCase {
    const char* name;
    // Added after the UNIT and HIGH lines of the device file; an empty string leaves both keys at
    // their defaults.
    const char* lines;
    video::WindowSize size;
    // Compared just for the size MULTIPLE; for the other sizes the 0 in the table is a filler.
    unsigned multiple;
    bool square;
};

class WindowKeys : public ScreenBackend, public ::testing::WithParamInterface<WindowKeyCase> {};

TEST_P(WindowKeys, ReachTheWindowsOptions) {
    const WindowKeyCase c = GetParam();
    const std::string file = (dir() / "KEYS.CFG").string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is read on the next line.
    std::ofstream(file) << "UNIT = 0\r\nHIGH =\r\n" << c.lines;
    EXPECT_EQ(read_device_parameters(file.c_str()), UnitKind::SCREEN_HIGH);
    // Carries the settings over to the window's options. No window opens in this test; the options
    // alone are examined.
    screen_prepare_window();
    const video::ViewOptions& o = screen_environment.view.window.options;
    EXPECT_EQ(o.size, c.size);
    if (c.size == video::WindowSize::MULTIPLE) EXPECT_EQ(o.multiple, c.multiple);
    EXPECT_EQ(o.square, c.square);
}

using video::WindowSize;
// The rows also show that case does not matter ("window = full", "square"), that the two keys may
// come in either order, and that 16 is still a multiple while 17 is not.
INSTANTIATE_TEST_SUITE_P(
    Values, WindowKeys,
    ::testing::Values(
        WindowKeyCase{"Defaults", "", WindowSize::FIT, 0, false},
        WindowKeyCase{"Fit", "WINDOW = FIT\r\nASPECT = 4:3\r\n", WindowSize::FIT, 0, false},
        WindowKeyCase{"Full", "window = full\r\n", WindowSize::FULL, 0, false},
        WindowKeyCase{"Multiple", "WINDOW = 3\r\n", WindowSize::MULTIPLE, 3, false},
        WindowKeyCase{"Largest", "WINDOW = 16\r\n", WindowSize::MULTIPLE, 16, false},
        // A multiple of 0 or beyond 16, or a word it does not know, fits the desktop.
        WindowKeyCase{"Zero", "WINDOW = 0\r\n", WindowSize::FIT, 0, false},
        WindowKeyCase{"TooLarge", "WINDOW = 17\r\n", WindowSize::FIT, 0, false},
        WindowKeyCase{"Huge", "WINDOW = 99999999999\r\n", WindowSize::FIT, 0, false},
        WindowKeyCase{"Unknown", "WINDOW = BIG\r\n", WindowSize::FIT, 0, false},
        WindowKeyCase{"Square", "ASPECT = square\r\n", WindowSize::FIT, 0, true},
        WindowKeyCase{"Both", "ASPECT = SQUARE\r\nWINDOW = 2\r\n", WindowSize::MULTIPLE, 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenBackend, WindowTitleNamesTheGraphAndTheDevice) {
    device_name = "EGA";
    screen_prepare_window();
    EXPECT_EQ(screen_environment.view.window.title, "KARTOS - " + graph_file_name + " on EGA");
    // The fixture does not reset this global, so the test must, or the name would carry over into
    // later ones.
    device_name.clear();
}

}  // namespace
}  // namespace zv::driver
