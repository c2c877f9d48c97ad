// The colour Hercules-type card: register file, plane read with colour compare, and the
// four write modes (per plane and per CPU bit):
//   mode 0: 1 gives the foreground colour's bit, 0 the background colour's bit
//   mode 1: 1 gives the foreground, 0 keeps the latch (the pixel as read)
//   mode 2: 1 keeps the latch, 0 gives the background
//   mode 3: 1 keeps the latch, 0 gives the inverted latch
#include "platform/video/hercules.h"

#include "platform/video/palette.h"

namespace zv::video {

namespace {

// Models the card in the monochrome slot, whose colour controls at 18h to 1Bh live in the CRTC
// register file. A reset puts them in a state where the four planes act as one; port writes then
// change them, and hercules_read and hercules_write look them up afresh on every access. A read
// also loads the latches that write modes 1 to 3 use, so a caller relying on them reads an offset
// before writing it.
constexpr std::array<std::uint8_t, 16> TEXT_CRTC = {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06, 0x19, 0x19,
                                                    0x02, 0x0D, 0x0B, 0x0C, 0x00, 0x00, 0x00, 0x00};

}  // namespace

void hercules_reset(HerculesCard& card, bool clear_memory) {
    // The configuration is not reset, so a permission for graphics given earlier survives the mode
    // set.
    card.mode_control = 0x28;
    crtc_load(card.crtc, TEXT_CRTC);
    // This and the next three lines must follow crtc_load, which zeroes all 32 registers. The
    // value shows all four planes and write-protects none.
    card.crtc.registers[HERC_PLANE_MASK] = 0x0F;
    // Write mode 0 with the read result inverted: against background 0, a read gives 1 wherever
    // any plane has a 1.
    card.crtc.registers[HERC_READ_WRITE] = 0x40;
    // Foreground 15 and background 0 make write mode 0 store the CPU byte unchanged in every
    // plane.
    card.crtc.registers[HERC_COLOUR] = 0x0F;
    card.crtc.registers[HERC_LATCH_PROTECT] = 0x00;
    card.palette = IN_COLOR_DEFAULT_PALETTE;
    card.palette_index = 0;
    card.latches = {};
    if (clear_memory) clear_planes(card.memory);
}

void hercules_crtc_write(HerculesCard& card, std::uint8_t value) {
    if (card.crtc.index == HERC_PALETTE) {
        card.palette[card.palette_index] = value & 0x3F;
        card.palette_index = (card.palette_index + 1) & 0x0F;
        return;
    }
    crtc_write(card.crtc, value);
}

std::uint8_t hercules_crtc_read(HerculesCard& card) {
    if (card.crtc.index == HERC_PALETTE) card.palette_index = 0;
    return crtc_read(card.crtc);
}

std::uint8_t hercules_status(const HerculesCard&) {
    return 0x50;
}

bool hercules_in_graphics(const HerculesCard& card) {
    return (card.mode_control & HERC_GRAPHICS) && (card.configuration & HERC_ALLOW_GRAPHICS);
}

std::uint8_t hercules_read(HerculesCard& card, std::uint16_t offset) {
    const auto& r = card.crtc.registers;
    const std::uint8_t protect = r[HERC_LATCH_PROTECT];
    for (unsigned p = 0; p < 4; ++p) {
        // With protect 0Fh, old latch 33h and memory C0h the new latch is C3h.
        card.latches[p] = static_cast<std::uint8_t>((card.latches[p] & protect) |
                                                    (card.memory.planes[p][offset] & ~protect));
    }
    const unsigned background = r[HERC_COLOUR] >> 4;
    const unsigned dont_care = r[HERC_READ_WRITE] & 0x0F;
    std::uint8_t equal = 0xFF;
    for (unsigned p = 0; p < 4; ++p) {
        if ((dont_care >> p) & 1) continue;
        std::uint8_t want = ((background >> p) & 1) ? 0xFF : 0x00;
        // Compares memory, not the latch, so latch protect never alters the value returned. If all
        // four planes are left out, equal stays FFh.
        equal &= static_cast<std::uint8_t>(~(card.memory.planes[p][offset] ^ want));
    }
    return (r[HERC_READ_WRITE] & 0x40) ? static_cast<std::uint8_t>(~equal) : equal;
}

void hercules_write(HerculesCard& card, std::uint16_t offset, std::uint8_t value) {
    const auto& r = card.crtc.registers;
    const unsigned write_mode = (r[HERC_READ_WRITE] >> 4) & 3;
    const unsigned foreground = r[HERC_COLOUR] & 0x0F;
    const unsigned background = r[HERC_COLOUR] >> 4;
    const unsigned protect = r[HERC_PLANE_MASK] >> 4;
    const std::uint8_t ones = value;
    const std::uint8_t zeros = static_cast<std::uint8_t>(~value);
    for (unsigned p = 0; p < 4; ++p) {
        if ((protect >> p) & 1) continue;
        const std::uint8_t fg = ((foreground >> p) & 1) ? 0xFF : 0x00;
        const std::uint8_t bg = ((background >> p) & 1) ? 0xFF : 0x00;
        const std::uint8_t latch = card.latches[p];
        std::uint8_t result;
        switch (write_mode) {
            case 0:
                result = (ones & fg) | (zeros & bg);
                break;
            case 1:
                result = (ones & fg) | (zeros & latch);
                break;
            case 2:
                result = (ones & latch) | (zeros & bg);
                break;
            default:
                // Latch CCh and CPU byte F0h give C0h | 03h = C3h: the latch bits under a 0 are
                // flipped.
                result = (ones & latch) | (zeros & static_cast<std::uint8_t>(~latch));
                break;
        }
        card.memory.planes[p][offset] = result;
    }
}

}  // namespace zv::video
