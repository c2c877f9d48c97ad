// The monitor's picture of each layout: where rows lie in memory (interleaved pages), how
// registers choose colours and geometry, and the aspect blocks.
#include "platform/video/monitor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/video/bios.h"
#include "platform/video/machine.h"

namespace zv::video {
namespace {

// Sets up a mode, puts a few known pixels into video memory and checks the picture that
// render_picture builds from the machine's state at that moment. A picture is a snapshot, so a
// test that changes a register or a byte renders again to see the effect. Colours are packed as
// RRGGBB. Scale factors tell how large a block each pixel covers, and a width of 0 means that
// there is no graphics picture to show.
constexpr Rgb BLACK = 0x000000, WHITE = 0xFFFFFF;

// Row y starts at (y mod 2) * 2000h + (y / 2) * 50h, 80 bytes holding 640 pixels. Row 3 is
// therefore at 2050h, and bit 0 of its byte 79 is x 639.
TEST(MonitorCga, HighResRowsAlternateBetweenTheTwo8KbBanks) {
    auto m = make_machine();
    bios_set_mode(*m, 0x06);
    memory_write(*m, 0xB800, 0x0000, 0x80);       // row 0, x 0
    memory_write(*m, 0xB800, 0x2000, 0x40);       // row 1, x 1
    memory_write(*m, 0xB800, 0x0050, 0x01);       // row 2, x 7
    memory_write(*m, 0xB800, 0x2050 + 79, 0x01);  // row 3, x 639
    Picture p = render_picture(*m);
    ASSERT_EQ(p.width, 640u);
    ASSERT_EQ(p.height, 200u);
    EXPECT_EQ(p.scale_x, 1u);
    EXPECT_EQ(p.scale_y, 2u);
    EXPECT_EQ(p.at(0, 0), WHITE);
    EXPECT_EQ(p.at(1, 1), WHITE);
    EXPECT_EQ(p.at(7, 2), WHITE);
    EXPECT_EQ(p.at(639, 3), WHITE);
    int lit = 0;
    // Counting the lit pixels catches a byte that is also drawn in some other place, which the
    // four single checks would not notice.
    for (Rgb c : p.pixels) lit += c != BLACK;
    EXPECT_EQ(lit, 4);
}

// In this mode the low four bits of 3D9h colour the 1 bits, so value 4 turns the pixel from white
// to red.
TEST(MonitorCga, HighResForegroundComesFromTheColourSelectRegister) {
    auto m = make_machine();
    bios_set_mode(*m, 0x06);
    memory_write(*m, 0xB800, 0, 0x80);
    port_out(*m, 0x3D9, 0x04);
    EXPECT_EQ(render_picture(*m).at(0, 0), 0xAA0000u);
}

// The two register values and the colours that pixel values 0 to 3 must then show.
struct PaletteCase {
    std::uint8_t mode_control;
    std::uint8_t colour_select;
    Rgb colours[4];
};

void PrintTo(const PaletteCase& c, std::ostream* os) {
    *os << "mode control " << int(c.mode_control) << ", colour select " << int(c.colour_select);
}

class MonitorCgaPalette : public ::testing::TestWithParam<PaletteCase> {};

TEST_P(MonitorCgaPalette, LowResColoursFollowColourSelectAndBurst) {
    auto m = make_machine();
    bios_set_mode(*m, 0x04);
    // Two bits per pixel, the leftmost in the top bits: 1Bh is 00 01 10 11, so x equals the pixel
    // value for the first four pixels.
    memory_write(*m, 0xB800, 0, 0x1B);  // pixels 0, 1, 2, 3
    port_out(*m, 0x3D8, GetParam().mode_control);
    port_out(*m, 0x3D9, GetParam().colour_select);
    Picture p = render_picture(*m);
    ASSERT_EQ(p.width, 320u);
    EXPECT_EQ(p.scale_x, 2u);
    EXPECT_EQ(p.scale_y, 2u);
    for (unsigned x = 0; x < 4; ++x) EXPECT_EQ(p.at(x, 0), GetParam().colours[x]) << x;
}

// In colour select, bit 5 picks cyan and magenta over green and red, bit 4 makes colours 1 to 3
// bright, and the low four bits are the colour of pixel value 0: 11h gives blue with the bright
// green set. Mode control 0Eh differs from 0Ah in bit 2, which replaces the set by cyan, red and
// white.
INSTANTIATE_TEST_SUITE_P(
    Sets, MonitorCgaPalette,
    ::testing::Values(PaletteCase{0x0A, 0x30, {0x000000, 0x55FFFF, 0xFF55FF, 0xFFFFFF}},
                      PaletteCase{0x0A, 0x20, {0x000000, 0x00AAAA, 0xAA00AA, 0xAAAAAA}},
                      PaletteCase{0x0A, 0x00, {0x000000, 0x00AA00, 0xAA0000, 0xAA5500}},
                      PaletteCase{0x0A, 0x11, {0x0000AA, 0x55FF55, 0xFF5555, 0xFFFF55}},
                      PaletteCase{0x0E, 0x00, {0x000000, 0x00AAAA, 0xAA0000, 0xAAAAAA}}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores and must differ within the
        // suite, so both register values go in as hex, for example Mode0ASelect30. That is 14
        // characters and the terminating zero, well within the buffer.
        char name[32];
        std::snprintf(name, sizeof name, "Mode%02XSelect%02X", info.param.mode_control,
                      info.param.colour_select);
        return std::string(name);
    });

TEST(MonitorCga, VideoOffShowsBlackAndTextModeShowsNoPicture) {
    auto m = make_machine();
    bios_set_mode(*m, 0x06);
    memory_write(*m, 0xB800, 0, 0xFF);
    // 16h lacks bit 3, the video enable, but keeps the graphics bits. The picture thus keeps its
    // 640 pixels of width and shows black, unlike text mode below, which yields no picture at all.
    port_out(*m, 0x3D8, 0x16);  // video bit cleared
    Picture p = render_picture(*m);
    ASSERT_EQ(p.width, 640u);
    EXPECT_EQ(p.at(0, 0), BLACK);
    bios_set_mode(*m, 0x03);
    EXPECT_EQ(render_picture(*m).width, 0u);
}

TEST(MonitorPlanar, SixteenColourModesUseTheEgaPaletteWithBrown) {
    auto m = make_machine();
    bios_set_mode(*m, 0x10);
    // pixel x of byte 0 gets colour x (0..7), byte 1 gets 8..15
    for (unsigned p = 0; p < 4; ++p) {
        std::uint8_t b0 = 0, b1 = 0;
        for (unsigned x = 0; x < 8; ++x) {
            // Spreads bit p of each colour over the planes, pixel x going to bit 7 - x. Plane 0
            // gets 55h in both bytes, while plane 3 gets 00h and then FFh, as colours 8 to 15 all
            // have bit 3 set.
            b0 |= ((x >> p) & 1) << (7 - x);
            b1 |= (((x + 8) >> p) & 1) << (7 - x);
        }
        m->colour.memory.planes[p][0] = b0;
        m->colour.memory.planes[p][1] = b1;
    }
    Picture pic = render_picture(*m);
    ASSERT_EQ(pic.width, 640u);
    ASSERT_EQ(pic.height, 350u);
    EXPECT_EQ(pic.scale_y, 1u);
    // Colour 6 is the exception to the regular pattern: AA5500 and not AAAA00.
    const Rgb expected[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                              0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                              0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    for (unsigned x = 0; x < 16; ++x) EXPECT_EQ(pic.at(x, 0), expected[x]) << x;
    // Row 1 starts 80 bytes on.
    m->colour.memory.planes[0][80] = 0x80;
    // One bit in plane 0 alone is colour 1, blue.
    EXPECT_EQ(render_picture(*m).at(0, 1), 0x0000AAu);
}

// Each byte is an index that is first ANDed with the PEL mask and then looked up in the DAC.
// Offset 320 is the first pixel of row 1.
TEST(Monitor256, PixelsGoThroughTheDacAndThePelMask) {
    auto m = make_machine();
    bios_set_mode(*m, 0x13);
    memory_write(*m, 0xA000, 0, 0xFF);
    memory_write(*m, 0xA000, 1, 0x1F);
    memory_write(*m, 0xA000, 320, 0x20);
    Picture p = render_picture(*m);
    ASSERT_EQ(p.width, 320u);
    EXPECT_EQ(p.at(0, 0), BLACK);      // entries 248-255 are black
    EXPECT_EQ(p.at(1, 0), WHITE);      // the top of the grey ramp
    EXPECT_EQ(p.at(0, 1), 0x0000FFu);  // the colour wheel starts at blue
    port_out(*m, 0x3C6, 0x0F);
    // The byte in memory is still FFh; the mask acts when the picture is made, so the same pixel
    // turns from black to white.
    EXPECT_EQ(render_picture(*m).at(0, 0), WHITE);  // 255 AND 0Fh is 15
}

// Brings the card from mode 7 text into graphics: the configuration switch permits it, the CRTC
// registers 0 to 11 get the graphics timing, and mode control 0Ah then turns graphics and video
// on.
void hercules_graphics(VideoMachine& m) {
    static const std::uint8_t regs[12] = {0x35, 0x2D, 0x2E, 0x07, 0x5B, 0x02,
                                          0x57, 0x57, 0x02, 0x03, 0x00, 0x00};
    bios_set_mode(m, 0x07);
    port_out(m, 0x3BF, 0x01);
    for (std::uint8_t i = 0; i < 12; ++i) {
        port_out(m, 0x3B4, i);
        port_out(m, 0x3B5, regs[i]);
    }
    port_out(m, 0x3B8, 0x0A);
}

// Row y starts at (y mod 4) * 2000h + (y / 4) * 5Ah, with 90 bytes for 720 pixels, so row 4 is
// back in the first bank at 5Ah. Row 2, at 4000h, is left unwritten and must stay black.
TEST(MonitorHercules, FourBanksOfScanLinesAndGeometryFromTheCrtc) {
    auto m = make_machine();
    hercules_graphics(*m);
    memory_write(*m, 0xB000, 0x0000, 0x80);  // row 0
    memory_write(*m, 0xB000, 0x2000, 0x80);  // row 1
    memory_write(*m, 0xB000, 0x6000, 0x80);  // row 3
    memory_write(*m, 0xB000, 0x005A, 0x01);  // row 4, x 7
    Picture p = render_picture(*m);
    ASSERT_EQ(p.width, 720u);
    ASSERT_EQ(p.height, 348u);
    EXPECT_EQ(p.scale_y, 1u);
    EXPECT_EQ(p.at(0, 0), WHITE);
    EXPECT_EQ(p.at(0, 1), WHITE);
    EXPECT_EQ(p.at(0, 2), BLACK);
    EXPECT_EQ(p.at(0, 3), WHITE);
    EXPECT_EQ(p.at(7, 4), WHITE);
    // Different CRTC values make a different picture of the same memory.
    port_out(*m, 0x3B4, 1);
    port_out(*m, 0x3B5, 0x28);
    // Register 1 counts units of 16 pixels: 28h is 40 and gives 640, where 2Dh, 45, gave 720.
    EXPECT_EQ(render_picture(*m).width, 640u);
}

TEST(MonitorHercules, TextModeOrMissingConfigurationShowsNoGraphics) {
    auto m = make_machine();
    hercules_graphics(*m);
    port_out(*m, 0x3BF, 0x00);
    EXPECT_EQ(render_picture(*m).width, 0u);
    // Mode control still asks for graphics, so giving the permission back restores the picture
    // without another write to 3B8h.
    port_out(*m, 0x3BF, 0x01);
    EXPECT_EQ(render_picture(*m).width, 720u);
    // The colour adapter's mode set makes it the active display again.
    bios_set_mode(*m, 0x03);
    EXPECT_EQ(render_picture(*m).width, 0u);
}

TEST(MonitorHercules, ColourCardShowsPlanesThroughItsPalette) {
    auto m = make_machine();
    hercules_graphics(*m);
    port_out(*m, 0x3B4, 0x1A);
    port_out(*m, 0x3B5, 0x06);  // foreground 6
    port_out(*m, 0x3B4, 0x19);
    port_out(*m, 0x3B5, 0x00);
    // Register 19h is 0, so the 1 bit takes foreground 6 and the seven 0 bits the background
    // colour.
    memory_write(*m, 0xB000, 0, 0x80);
    // Palette entry 6 of the colour card is 06h (no brown): AAAA00.
    EXPECT_EQ(render_picture(*m).at(0, 0), 0xAAAA00u);
    // Plane mask: only plane 1 shown, so colour 6 shows as 2.
    port_out(*m, 0x3B4, 0x18);
    port_out(*m, 0x3B5, 0x02);
    // The display mask applies before the palette: 6 AND 2 is 2, and entry 2 is green. The planes
    // themselves still hold colour 6.
    EXPECT_EQ(render_picture(*m).at(0, 0), 0x00AA00u);
}

}  // namespace
}  // namespace zv::video
