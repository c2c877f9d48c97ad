// Colour tables of the CGA, EGA and VGA. The VGA table is built the way its BIOS lays it out:
// 16 CGA colours, a 16-step grey ramp, then three brightness levels of a 24-hue colour wheel
// at three saturations each, and 8 black entries.
#include "platform/video/palette.h"

namespace zv::video {

Rgb cga_colour(unsigned irgb) {
    irgb &= 0x0F;
    unsigned r = (irgb & 4) ? 0xAA : 0;
    unsigned g = (irgb & 2) ? 0xAA : 0;
    unsigned b = (irgb & 1) ? 0xAA : 0;
    if (irgb & 8) {
        r += 0x55;
        g += 0x55;
        b += 0x55;
    } else if (irgb == 6) {
        g = 0x55;  // the monitor turns dark yellow into brown
    }
    return (r << 16) | (g << 8) | b;
}

Rgb ega_colour(unsigned v) {
    auto level = [v](unsigned primary_bit, unsigned secondary_bit) {
        return ((v >> primary_bit) & 1) * 0xAAu + ((v >> secondary_bit) & 1) * 0x55u;
    };
    return (level(2, 5) << 16) | (level(1, 4) << 8) | level(0, 3);
}

std::uint8_t dac_to_8bit(unsigned six_bit) {
    six_bit &= 0x3F;
    return static_cast<std::uint8_t>((six_bit << 2) | (six_bit >> 4));
}

namespace {

using Dac = std::array<std::array<std::uint8_t, 3>, 256>;

Dac build_vga_dac() {
    Dac dac{};
    for (unsigned i = 0; i < 16; ++i) {
        Rgb c = cga_colour(i);
        // 0xAA and 0x55 are the 6-bit values 2Ah and 15h
        for (unsigned k = 0; k < 3; ++k) {
            unsigned byte = (c >> (16 - 8 * k)) & 0xFF;
            dac[i][k] = static_cast<std::uint8_t>(byte == 0xAA   ? 0x2A
                                                  : byte == 0x55 ? 0x15
                                                  : byte == 0xFF ? 0x3F
                                                                 : 0);
        }
    }
    static constexpr std::uint8_t grey[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                              0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
    for (unsigned i = 0; i < 16; ++i) dac[16 + i] = {grey[i], grey[i], grey[i]};
    // Each wheel: five levels from the weakest to the strongest component; the hue walks
    // blue, magenta, red, yellow, green, cyan and back, one level step at a time.
    static constexpr std::uint8_t levels[9][5] = {
        {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F},
        {0x2D, 0x31, 0x36, 0x3A, 0x3F}, {0x00, 0x07, 0x0E, 0x15, 0x1C},
        {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
        {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10},
        {0x0B, 0x0C, 0x0D, 0x0F, 0x10}};
    static constexpr std::uint8_t wheel[24][3] = {
        {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
        {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
        {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
    unsigned index = 32;
    for (const auto& level : levels) {
        for (const auto& hue : wheel) {
            dac[index++] = {level[hue[0]], level[hue[1]], level[hue[2]]};
        }
    }
    return dac;  // entries 248 to 255 stay black
}

}  // namespace

const Dac& default_vga_dac() {
    static const Dac dac = build_vga_dac();
    return dac;
}

}  // namespace zv::video
