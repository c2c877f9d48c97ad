// The CGA's mode control register (3D8h) and colour select register (3D9h), which the
// colour adapter honours in its CGA-compatible modes 4, 5 and 6.
// Mode control: bit 1 graphics, bit 2 colour burst off (the cyan/red/white palette),
// bit 3 video on, bit 4 640-pixel graphics, bit 5 blink.
// Colour select: in 640-pixel graphics bits 0-3 are the foreground colour; in 320-pixel
// graphics bits 0-3 are the background (colour 0), bit 4 brightens colours 1-3 and bit 5
// picks cyan/magenta/white over green/red/brown.
#pragma once

#include <cstdint>

namespace zv::video {

struct CgaRegisters {
    std::uint8_t mode_control = 0x29;
    std::uint8_t colour_select = 0x30;
};

inline constexpr std::uint8_t CGA_MODE_GRAPHICS = 0x02;
inline constexpr std::uint8_t CGA_BURST_OFF = 0x04;
inline constexpr std::uint8_t CGA_VIDEO_ON = 0x08;
inline constexpr std::uint8_t CGA_HIGH_RES = 0x10;

// The IRGB colour that a 2-bit pixel of 320-pixel graphics shows.
unsigned cga_low_res_colour(const CgaRegisters& cga, unsigned pixel);
// The IRGB colour that a 1-bit pixel of 640-pixel graphics shows.
unsigned cga_high_res_colour(const CgaRegisters& cga, unsigned pixel);

}  // namespace zv::video
