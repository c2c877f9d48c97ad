// The Hercules-type card in the monochrome slot: its colour registers' write modes and read
// compare, write protection, and the configuration switch that gates graphics and page 1.
#include "platform/video/hercules.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/video/bios.h"
#include "platform/video/machine.h"

namespace zv::video {
namespace {

// Runs the monochrome card in B000h memory and checks how its colour registers turn CPU bytes into
// pixels and pixels back into bytes. Each test starts from mono_machine, programs registers
// through set_reg (index to 3B4h, then value to 3B5h), and compares planes, read bytes or register
// contents. set_pixels and pixel go around the card's logic, so a test can prepare and inspect
// colours without depending on the write modes it checks. A write that keeps old pixels needs a
// read of the same byte first, to load the latches.
void set_reg(VideoMachine& m, std::uint8_t index, std::uint8_t value) {
    port_out(m, 0x3B4, index);
    port_out(m, 0x3B5, value);
}

// Gathers bit 7 - x of each plane of the monochrome card's memory; plane p gives bit p of the
// colour.
unsigned pixel(const VideoMachine& m, std::uint16_t offset, unsigned x) {
    unsigned v = 0;
    for (unsigned p = 0; p < 4; ++p) v |= ((m.mono.memory.planes[p][offset] >> (7 - x)) & 1) << p;
    return v;
}

// The inverse of pixel: replaces the whole byte in all four planes and leaves the latches as they
// were. Colours 0 to 7 become 55h, 33h, 0Fh and 00h in planes 0 to 3.
void set_pixels(VideoMachine& m, std::uint16_t offset, const unsigned (&colours)[8]) {
    for (unsigned p = 0; p < 4; ++p) {
        std::uint8_t byte = 0;
        for (unsigned x = 0; x < 8; ++x) byte |= ((colours[x] >> p) & 1) << (7 - x);
        m.mono.memory.planes[p][offset] = byte;
    }
}

// Mode 7 puts the card's registers into their normal state, on which the tests that do not program
// them rely. The caller owns the machine.
std::unique_ptr<VideoMachine> mono_machine() {
    auto m = make_machine();
    bios_set_mode(*m, 0x07);
    return m;
}

// After mode 7 the foreground is 15 and the background 0, so a 1 bit sets all four planes and a 0
// bit clears them. Register 19h is 40h, which makes a read give 1 where a pixel differs from the
// background, and so the written byte returns.
TEST(HerculesCard, NormalStateWritesEveryPlaneAndReadsBackTheBitmap) {
    auto m = mono_machine();
    memory_write(*m, 0xB000, 0x2005, 0xA5);
    for (unsigned p = 0; p < 4; ++p) EXPECT_EQ(m->mono.memory.planes[p][0x2005], 0xA5);
    EXPECT_EQ(memory_read(*m, 0xB000, 0x2005), 0xA5);
}

// The colours expected for pixels 0 to 7 under one value of register 19h, whose bits 4 and 5
// choose the write mode.
struct WriteModeCase {
    std::uint8_t mode;  // register 19h
    unsigned expected[8];
};

void PrintTo(const WriteModeCase& c, std::ostream* os) {
    *os << "register 19h = " << int(c.mode);
}

class HerculesWriteMode : public ::testing::TestWithParam<WriteModeCase> {};

// Old pixels 0..7, foreground 9, background 6, CPU byte F0h after a read of the byte.
TEST_P(HerculesWriteMode, CombinesColoursAndLatchesPerBit) {
    auto m = mono_machine();
    const unsigned old[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    set_pixels(*m, 40, old);
    // The low half is the foreground, 9, and the high half the background, 6.
    set_reg(*m, 0x1A, 0x69);
    set_reg(*m, 0x19, GetParam().mode);
    memory_read(*m, 0xB000, 40);
    // F0h gives pixels 0 to 3 a 1 bit and pixels 4 to 7 a 0 bit, so each case shows both halves of
    // its rule.
    memory_write(*m, 0xB000, 40, 0xF0);
    for (unsigned x = 0; x < 8; ++x) EXPECT_EQ(pixel(*m, 40, x), GetParam().expected[x]) << x;
}

// Mode 00h writes foreground for 1 and background for 0; 10h writes foreground for 1 and the latch
// for 0; 20h writes the latch for 1 and background for 0; 30h writes the latch for 1 and the
// inverted latch for 0, so old pixel 4 becomes 15 - 4 = 11.
INSTANTIATE_TEST_SUITE_P(Modes, HerculesWriteMode,
                         ::testing::Values(WriteModeCase{0x00, {9, 9, 9, 9, 6, 6, 6, 6}},
                                           WriteModeCase{0x10, {9, 9, 9, 9, 4, 5, 6, 7}},
                                           WriteModeCase{0x20, {0, 1, 2, 3, 6, 6, 6, 6}},
                                           WriteModeCase{0x30, {0, 1, 2, 3, 11, 10, 9, 8}}),
                         [](const auto& info) {
                             return "Register19h" + std::to_string(info.param.mode >> 4) + "0h";
                         });

TEST(HerculesCard, ReadMarksPixelsOfTheBackgroundColourAndBitSixInvertsIt) {
    auto m = mono_machine();
    const unsigned old[8] = {3, 5, 3, 0, 3, 15, 7, 3};
    set_pixels(*m, 9, old);
    set_reg(*m, 0x1A, 0x30);  // background 3
    set_reg(*m, 0x19, 0x00);
    EXPECT_EQ(memory_read(*m, 0xB000, 9), 0xA9);  // 1010 1001
    set_reg(*m, 0x19, 0x40);
    EXPECT_EQ(memory_read(*m, 0xB000, 9), 0x56);
    // With planes 1 and 2 left out only planes 0 and 3 count: 5 and 7 then match 3, while
    // 0 and 15 still do not.
    set_reg(*m, 0x19, 0x06);
    EXPECT_EQ(memory_read(*m, 0xB000, 9), 0xEB);  // 3,5,3,0,3,15,7,3 -> 1 1 1 0 1 0 1 1
}

TEST(HerculesCard, WriteProtectedPlanesKeepTheirBytes) {
    auto m = mono_machine();
    // The high half protects planes, 5 being planes 0 and 2; the low half is the display mask and
    // does not affect writes.
    set_reg(*m, 0x18, 0x5F);  // planes 0 and 2 protected
    memory_write(*m, 0xB000, 1, 0xFF);
    EXPECT_EQ(m->mono.memory.planes[0][1], 0x00);
    EXPECT_EQ(m->mono.memory.planes[1][1], 0xFF);
    EXPECT_EQ(m->mono.memory.planes[2][1], 0x00);
    EXPECT_EQ(m->mono.memory.planes[3][1], 0xFF);
}

TEST(HerculesCard, GraphicsNeedTheConfigurationSwitchAndPageOneNeedsTheUpperHalf) {
    auto m = mono_machine();
    port_out(*m, 0x3B8, 0x0A);
    EXPECT_FALSE(hercules_in_graphics(m->mono));
    port_out(*m, 0x3BF, 0x01);
    // The mode control value written earlier still stands, so opening the switch is enough and
    // 3B8h need not be written again.
    EXPECT_TRUE(hercules_in_graphics(m->mono));
    // Half mode: B8000h still belongs to the colour adapter.
    memory_write(*m, 0xB800, 0, 0x3C);
    EXPECT_EQ(m->mono.memory.planes[0][0x8000], 0x00);
    EXPECT_EQ(m->colour.memory.planes[0][0], 0x3C);
    port_out(*m, 0x3BF, 0x03);
    // Bit 1 of the switch adds the upper half. B8000h is then offset 8000h of this card, and the
    // colour adapter no longer receives the write.
    memory_write(*m, 0xB800, 0, 0xC3);
    EXPECT_EQ(m->mono.memory.planes[0][0x8000], 0xC3);
    EXPECT_EQ(m->colour.memory.planes[0][0], 0x3C);
}

TEST(HerculesCard, PaletteTakesSixteenWritesInARowAndAReadStartsAgain) {
    auto m = mono_machine();
    port_out(*m, 0x3B4, 0x1C);
    for (std::uint8_t i = 0; i < 3; ++i) port_out(*m, 0x3B5, 0x20 + i);
    // Reading the data port returns to entry 0 while 1Ch stays selected, so the next write
    // replaces the first entry and not the fourth, which keeps 03h.
    port_in(*m, 0x3B5);
    port_out(*m, 0x3B5, 0x3F);
    EXPECT_EQ(m->mono.palette[0], 0x3F);
    EXPECT_EQ(m->mono.palette[1], 0x21);
    EXPECT_EQ(m->mono.palette[2], 0x22);
    EXPECT_EQ(m->mono.palette[3], 0x03);
    EXPECT_EQ(port_in(*m, 0x3BA) & 0x70, 0x50);  // the colour card's id
}

// All three registers are moved off their normal values first; F0h in register 18h would otherwise
// leave every plane protected.
TEST(HerculesCard, ModeSevenPutsTheColourRegistersBack) {
    auto m = mono_machine();
    set_reg(*m, 0x19, 0x10);
    set_reg(*m, 0x1A, 0x44);
    set_reg(*m, 0x18, 0xF0);
    bios_set_mode(*m, 0x07);
    EXPECT_EQ(m->mono.crtc.registers[0x19], 0x40);
    EXPECT_EQ(m->mono.crtc.registers[0x1A], 0x0F);
    EXPECT_EQ(m->mono.crtc.registers[0x18], 0x0F);
    EXPECT_EQ(m->active, ActiveDisplay::MONO);
}

}  // namespace
}  // namespace zv::video
