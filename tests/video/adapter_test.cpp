// The colour adapter's blocks as a program meets them through ports and memory: planar
// writes with Map Mask, Bit Mask and latches, the BIOS mode set, and the memory map.
#include <gtest/gtest.h>

#include "platform/video/bios.h"
#include "platform/video/machine.h"

namespace zv::video {
namespace {

// Exercises the emulated colour adapter the way a DOS program reaches it: each test builds its own
// machine, sets a BIOS mode, then drives it through port_out, port_in, memory_read and
// memory_write. Results are checked by reading those paths back or by looking straight into the
// planes and registers. Indexed registers take two port writes, the index and then the value. The
// four latches are state shared between accesses: a CPU read fills them and later writes mix them
// in, so the order of reads and writes decides the bytes that result.
constexpr std::uint16_t SEGMENT_A000 = 0xA000;

// The colour of planar pixel x of byte `offset` as the four planes hold it.
unsigned planar_pixel(const VideoMachine& m, std::uint16_t offset, unsigned x) {
    unsigned v = 0;
    for (unsigned p = 0; p < 4; ++p) v |= ((m.colour.memory.planes[p][offset] >> (7 - x)) & 1) << p;
    return v;
}

// Stores into the planes directly, past the Map Mask, Bit Mask and latches. The latches therefore
// do not learn these bytes until a memory_read of the offset.
void fill_planes(VideoMachine& m, std::uint16_t offset, std::array<std::uint8_t, 4> bytes) {
    for (unsigned p = 0; p < 4; ++p) m.colour.memory.planes[p][offset] = bytes[p];
}

// One starting byte per plane, the Bit Mask value (bit 7 stands for pixel 0) and the colour, whose
// four bits double as the Map Mask of the final write.
struct PlanarCase {
    std::array<std::uint8_t, 4> before;
    std::uint8_t mask;
    std::uint8_t colour;
};

class PlanarColourSequence : public ::testing::TestWithParam<PlanarCase> {};

// Bit Mask m, Map Mask 0Fh, read, write 0, Map Mask c, write FFh: the pixels of m take
// colour c and every other pixel keeps its colour.
TEST_P(PlanarColourSequence, SetsMaskedPixelsToColourAndKeepsTheRest) {
    auto m = make_machine();
    bios_set_mode(*m, 0x10);
    const PlanarCase c = GetParam();
    fill_planes(*m, 100, c.before);
    // Worked out before any bus access, because the sequence overwrites the bytes that
    // planar_pixel reads. For planes A5h, 5Ah, F0h, 0Fh with mask 18h and colour 5, pixels 3 and 4
    // go from 6 and 10 to 5, while the other six keep their old colours.
    unsigned expected[8];
    for (unsigned x = 0; x < 8; ++x) {
        expected[x] = ((c.mask >> (7 - x)) & 1) ? c.colour : planar_pixel(*m, 100, x);
    }
    port_out(*m, 0x3CE, 8);
    port_out(*m, 0x3CF, c.mask);
    port_out(*m, 0x3C4, 2);
    port_out(*m, 0x3C5, 0x0F);
    // The read matters for its side effect, loading all four latches; the value in v does not,
    // since v ^ v is 0 whatever came back.
    std::uint8_t v = memory_read(*m, SEGMENT_A000, 100);
    // Clears the masked pixels in all four planes first. Without this step a plane that the colour
    // leaves out would keep its old 1 bits, and the new colour would be mixed with the old one.
    memory_write(*m, SEGMENT_A000, 100, v ^ v);
    port_out(*m, 0x3C4, 2);
    port_out(*m, 0x3C5, c.colour);
    // Sets the masked bits in the colour's planes alone. The latches still hold the bytes from the
    // earlier read, so the unmasked bits come back unchanged and no second read is needed.
    memory_write(*m, SEGMENT_A000, 100, 0xFF);
    for (unsigned x = 0; x < 8; ++x) EXPECT_EQ(planar_pixel(*m, 100, x), expected[x]) << "x=" << x;
}

// The edges are covered too: colour 0 makes the Map Mask 0, so the last write reaches no plane and
// the clearing write does the work; mask FFh takes nothing from the latches; mask 00h must leave
// all eight pixels alone.
INSTANTIATE_TEST_SUITE_P(Cases, PlanarColourSequence,
                         ::testing::Values(PlanarCase{{0x00, 0x00, 0x00, 0x00}, 0x80, 0x0F},
                                           PlanarCase{{0xFF, 0xFF, 0xFF, 0xFF}, 0x01, 0x00},
                                           PlanarCase{{0xA5, 0x5A, 0xF0, 0x0F}, 0x18, 0x05},
                                           PlanarCase{{0x12, 0x34, 0x56, 0x78}, 0xFF, 0x0A},
                                           PlanarCase{{0xC3, 0x3C, 0x99, 0x66}, 0x00, 0x0C}));

TEST(PlanarWrite, MapMaskLeavesDisabledPlanesUntouched) {
    auto m = make_machine();
    bios_set_mode(*m, 0x12);
    fill_planes(*m, 7, {0x11, 0x22, 0x33, 0x44});
    port_out(*m, 0x3C4, 2);
    port_out(*m, 0x3C5, 0x05);  // planes 0 and 2
    memory_write(*m, SEGMENT_A000, 7, 0xEE);
    EXPECT_EQ(m->colour.memory.planes[0][7], 0xEE);
    EXPECT_EQ(m->colour.memory.planes[1][7], 0x22);
    EXPECT_EQ(m->colour.memory.planes[2][7], 0xEE);
    EXPECT_EQ(m->colour.memory.planes[3][7], 0x44);
}

// Offsets 20 and 21 differ from the offset read, which shows that the kept bits come from the
// latches and not from the byte being written.
TEST(PlanarWrite, BitsOutsideTheBitMaskComeFromTheLatchesOfTheLastRead) {
    auto m = make_machine();
    bios_set_mode(*m, 0x10);
    fill_planes(*m, 10, {0xF0, 0x0F, 0xAA, 0x55});
    fill_planes(*m, 20, {0x00, 0x00, 0x00, 0x00});
    memory_read(*m, SEGMENT_A000, 10);  // latches from offset 10
    port_out(*m, 0x3CE, 8);
    port_out(*m, 0x3CF, 0x0F);
    memory_write(*m, SEGMENT_A000, 20, 0xFF);
    // A write does not load the latches: a second write still uses offset 10's bytes.
    memory_write(*m, SEGMENT_A000, 21, 0x00);
    EXPECT_EQ(m->colour.memory.planes[0][20], 0xFF);  // F0 from the latch, 0F from the CPU
    // High half from the latch, low half from the CPU: latch 0Fh gives 0_h and FFh gives _Fh, so
    // 0Fh; in the same way AAh gives AFh and 55h gives 5Fh.
    EXPECT_EQ(m->colour.memory.planes[1][20], 0x0F);
    EXPECT_EQ(m->colour.memory.planes[2][20], 0xAF);
    EXPECT_EQ(m->colour.memory.planes[3][20], 0x5F);
    EXPECT_EQ(m->colour.memory.planes[0][21], 0xF0);
    EXPECT_EQ(m->colour.memory.planes[3][21], 0x50);
}

// Plane p holds p + 1, so each selected plane answers with a different byte.
TEST(PlanarRead, ReturnsThePlaneThatReadMapSelectNames) {
    auto m = make_machine();
    bios_set_mode(*m, 0x10);
    fill_planes(*m, 3, {0x01, 0x02, 0x03, 0x04});
    for (std::uint8_t p = 0; p < 4; ++p) {
        port_out(*m, 0x3CE, 4);
        port_out(*m, 0x3CF, p);
        EXPECT_EQ(memory_read(*m, SEGMENT_A000, 3), p + 1);
    }
}

TEST(PlanarWrite, SetResetAndXorFunctionFollowTheirRegisters) {
    auto m = make_machine();
    bios_set_mode(*m, 0x10);
    fill_planes(*m, 5, {0xFF, 0x00, 0xFF, 0x00});
    // Loads the latches with FFh, 00h, FFh, 00h; the XOR below works against these.
    memory_read(*m, SEGMENT_A000, 5);
    port_out(*m, 0x3CE, 0);  // set/reset colour 0011b
    port_out(*m, 0x3CF, 0x03);
    port_out(*m, 0x3CE, 1);  // enabled for planes 0 and 1
    port_out(*m, 0x3CF, 0x03);
    port_out(*m, 0x3CE, 3);  // XOR with the latches
    port_out(*m, 0x3CF, 0x18);
    // Planes 0 and 1 ignore the CPU byte, as set/reset is enabled for them, and use their
    // set/reset bit spread over eight pixels, FFh. Planes 2 and 3 use 0Fh.
    memory_write(*m, SEGMENT_A000, 5, 0x0F);
    EXPECT_EQ(m->colour.memory.planes[0][5], 0x00);  // FF xor FF
    EXPECT_EQ(m->colour.memory.planes[1][5], 0xFF);  // FF xor 00
    EXPECT_EQ(m->colour.memory.planes[2][5], 0xF0);  // CPU 0F xor FF
    EXPECT_EQ(m->colour.memory.planes[3][5], 0x0F);  // CPU 0F xor 00
}

// The masks are narrowed and a byte is written first, so that the second mode set has something to
// undo: plane 0 holds 0Fh at that point.
TEST(Bios, ModeSetClearsMemoryAndResetsTheMasksAndModeZeroFReportsIt) {
    auto m = make_machine();
    bios_set_mode(*m, 0x10);
    port_out(*m, 0x3C4, 2);
    port_out(*m, 0x3C5, 0x01);
    port_out(*m, 0x3CE, 8);
    port_out(*m, 0x3CF, 0x0F);
    memory_write(*m, SEGMENT_A000, 0, 0xFF);
    bios_set_mode(*m, 0x12);
    EXPECT_EQ(m->colour.memory.planes[0][0], 0);
    EXPECT_EQ(m->colour.sequencer.registers[2], 0x0F);
    EXPECT_EQ(m->colour.gc.registers[8], 0xFF);
    Int10Registers regs;
    // Function 0Fh returns the mode in AL and the number of text columns in AH, so AH changes from
    // the function number to 80.
    regs.ah = 0x0F;
    bios_video_service(*m, regs);
    EXPECT_EQ(regs.al, 0x12);
    EXPECT_EQ(regs.ah, 80);
}

TEST(Bios, ModeWithBitSevenKeepsMemory) {
    auto m = make_machine();
    bios_set_mode(*m, 0x13);
    memory_write(*m, SEGMENT_A000, 321, 0x42);
    // 93h is mode 13h with bit 7 set. The plain 13h afterwards clears the byte, which shows that
    // the bit was what kept it.
    bios_set_mode(*m, 0x93);
    EXPECT_EQ(memory_read(*m, SEGMENT_A000, 321), 0x42);
    bios_set_mode(*m, 0x13);
    EXPECT_EQ(memory_read(*m, SEGMENT_A000, 321), 0);
}

TEST(Bios, UnknownModeChangesNothing) {
    auto m = make_machine();
    bios_set_mode(*m, 0x06);
    memory_write(*m, 0xB800, 0, 0x81);
    bios_set_mode(*m, 0x55);
    EXPECT_EQ(bios_get_mode(*m), 0x06);
    EXPECT_EQ(memory_read(*m, 0xB800, 0), 0x81);
}

// BC00:0123 is BC123h, 4000h above B8123h, so both reach the same byte of the 16 KB. In this mode
// a write to A0000h is lost and a read gives FFh.
TEST(MemoryMap, CgaMemoryRepeatsEvery16KbAndEgaMemoryIsAbsentInCgaModes) {
    auto m = make_machine();
    bios_set_mode(*m, 0x06);
    memory_write(*m, 0xB800, 0x0123, 0x5A);
    EXPECT_EQ(memory_read(*m, 0xBC00, 0x0123), 0x5A);
    EXPECT_EQ(memory_read(*m, 0xB000, 0x8123), 0x5A);  // the same address, B8123h
    memory_write(*m, SEGMENT_A000, 0, 0x77);
    EXPECT_EQ(memory_read(*m, SEGMENT_A000, 0), 0xFF);
}

TEST(MemoryMap, AddressesOutsideVideoMemoryHoldNothingAndSegmentsWrapAtOneMegabyte) {
    auto m = make_machine();
    bios_set_mode(*m, 0x13);
    memory_write(*m, 0x9FFF, 0x000F, 0x11);  // 9FFFFh
    memory_write(*m, 0xC000, 0, 0x22);
    EXPECT_EQ(memory_read(*m, 0x9FFF, 0x000F), 0xFF);
    EXPECT_EQ(memory_read(*m, 0xC000, 0), 0xFF);
    // FFFF:0010 is address 0, not 100000h
    memory_write(*m, 0xFFFF, 0x0010, 0x33);
    // The wrapped address lies below video memory, so the write is dropped and the read finds FFh.
    EXPECT_EQ(memory_read(*m, 0, 0), 0xFF);
    memory_write(*m, 0x9001, 0xFFF0, 0x44);  // A0000h reached through a high offset
    // Segment 9001h gives 90010h, and adding FFF0h makes A0000h. The decision is thus made on the
    // full address, not on the segment; in mode 13h that first byte lands in plane 0 at offset 0.
    EXPECT_EQ(m->colour.memory.planes[0][0], 0x44);
}

// The index is written once; after red, green and blue the adapter moves on to the next entry by
// itself, so the fourth data byte opens entry 201.
TEST(Dac, PelMaskSelectsTheEntryAndDataPortWritesComponentsInTurn) {
    auto m = make_machine();
    bios_set_mode(*m, 0x13);
    port_out(*m, 0x3C8, 200);
    port_out(*m, 0x3C9, 0x3F);
    port_out(*m, 0x3C9, 0x20);
    port_out(*m, 0x3C9, 0x01);
    port_out(*m, 0x3C9, 0x05);  // red of entry 201
    EXPECT_EQ(m->colour.dac.entries[200], (std::array<std::uint8_t, 3>{0x3F, 0x20, 0x01}));
    EXPECT_EQ(m->colour.dac.entries[201][0], 0x05);
    port_out(*m, 0x3C6, 0x0F);
    EXPECT_EQ(port_in(*m, 0x3C6), 0x0F);
}

TEST(Trace, RecordsPortWritesAndBiosCallsInOrder) {
    auto m = make_machine();
    std::vector<BusEvent> trace;
    // Attached before the first call, since events are appended to this vector as they happen. The
    // mode set must appear as one event, without the register changes it brings about.
    m->trace = &trace;
    bios_set_mode(*m, 0x04);
    port_out(*m, 0x3D9, 0x10);
    bios_get_mode(*m);
    const std::vector<BusEvent> expected = {{BusEvent::Kind::BIOS_SET_MODE, 0, 0x04},
                                            {BusEvent::Kind::PORT_OUT, 0x3D9, 0x10},
                                            {BusEvent::Kind::BIOS_GET_MODE, 0, 0x04}};
    EXPECT_EQ(trace, expected);
}

}  // namespace
}  // namespace zv::video
