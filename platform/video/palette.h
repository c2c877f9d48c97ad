// The colour tables of the PC adapters: the sixteen RGBI colours of the CGA, the 64 colours
// of the EGA's 6-bit attribute values, and the VGA DAC as its BIOS loads it for mode 13h.
// Colours are 0xRRGGBB.
#pragma once

#include <array>
#include <cstdint>

namespace zv::video {

using Rgb = std::uint32_t;

// The sixteen CGA colours (IRGB), with colour 6 drawn brown as the CGA monitor shows it.
Rgb cga_colour(unsigned irgb);
// An EGA attribute value (bits 0-2: blue, green, red at two thirds; bits 3-5: the same at
// one third) as the colour it shows.
Rgb ega_colour(unsigned rgbRGB);
// A 6-bit DAC component (0-3Fh) widened to 8 bits.
std::uint8_t dac_to_8bit(unsigned six_bit);
// The 256 DAC entries (6-bit R, G, B) that the VGA BIOS loads for mode 13h.
const std::array<std::array<std::uint8_t, 3>, 256>& default_vga_dac();

// The attribute (palette) registers of the 16-colour planar modes with 350 and 480 lines.
inline constexpr std::array<std::uint8_t, 16> EGA_DEFAULT_ATTRIBUTES = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
// The colour Hercules-type card's palette after a reset (no EGA-style brown).
inline constexpr std::array<std::uint8_t, 16> IN_COLOR_DEFAULT_PALETTE = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

}  // namespace zv::video
