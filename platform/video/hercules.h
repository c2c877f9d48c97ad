// The card in the monochrome slot: a colour Hercules-type card (Hercules geometry, four
// planes at B0000h). In its normal state every write reaches all four planes alike and it
// shows exactly what the monochrome Hercules card shows, white on black; its colour
// registers, reached as CRTC registers on 3B4h/3B5h, make it draw in sixteen colours.
//
// Ports: 3B4h/3B5h CRTC index/data, 3B8h mode control (bit 1 graphics, bit 3 video on,
// bit 7 show page 1 at B8000h), 3BAh status (bits 6-4 = 101b: the colour card's id),
// 3BFh configuration (bit 0 allows graphics, bit 1 maps the upper 32 KB at B8000h).
// Colour registers: 18h plane mask (bits 0-3 planes shown, bits 4-7 planes write-protected),
// 19h read/write control (bits 0-3 planes left out of the read compare, bits 4-5 write
// mode, bit 6 inverts the read result), 1Ah colour (low nibble foreground, high nibble
// background), 1Bh latch protect (set bits keep their latch on a read), 1Ch palette (sixteen
// writes in a row, a read starts again at entry 0).
#pragma once

#include <array>
#include <cstdint>

#include "platform/video/crtc.h"
#include "platform/video/memory.h"

namespace zv::video {

struct HerculesCard {
    std::uint8_t mode_control = 0x28;
    std::uint8_t configuration = 0;
    Crtc crtc;
    std::array<std::uint8_t, 16> palette{};
    std::uint8_t palette_index = 0;
    std::array<std::uint8_t, 4> latches{};
    PlaneMemory memory;
};

inline constexpr unsigned HERC_PLANE_MASK = 0x18;
inline constexpr unsigned HERC_READ_WRITE = 0x19;
inline constexpr unsigned HERC_COLOUR = 0x1A;
inline constexpr unsigned HERC_LATCH_PROTECT = 0x1B;
inline constexpr unsigned HERC_PALETTE = 0x1C;

inline constexpr std::uint8_t HERC_GRAPHICS = 0x02;
inline constexpr std::uint8_t HERC_VIDEO_ON = 0x08;
inline constexpr std::uint8_t HERC_PAGE1 = 0x80;
inline constexpr std::uint8_t HERC_ALLOW_GRAPHICS = 0x01;
inline constexpr std::uint8_t HERC_UPPER_HALF = 0x02;

// The BIOS's mode 7: text mode, the colour registers and palette in their normal state,
// memory cleared when asked.
void hercules_reset(HerculesCard& card, bool clear_memory);

void hercules_crtc_write(HerculesCard& card, std::uint8_t value);
std::uint8_t hercules_crtc_read(HerculesCard& card);
std::uint8_t hercules_status(const HerculesCard& card);

// Whether the card shows graphics (mode control bit 1, allowed by configuration bit 0).
bool hercules_in_graphics(const HerculesCard& card);

// CPU access at an offset from B0000h.
std::uint8_t hercules_read(HerculesCard& card, std::uint16_t offset);
void hercules_write(HerculesCard& card, std::uint16_t offset, std::uint8_t value);

}  // namespace zv::video
