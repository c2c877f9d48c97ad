// The 6845-type CRT controller: an index port that selects one of its registers and a data
// port that writes it. The colour adapter's CRTC sits at 3D4h/3D5h, the monochrome one at
// 3B4h/3B5h. The monitor reads the geometry registers of the CGA and Hercules modes:
// R1 characters displayed per row, R6 character rows displayed, R9 scan lines per row less
// one, R12/R13 the start address in words.
#pragma once

#include <array>
#include <cstdint>

namespace zv::video {

struct Crtc {
    std::uint8_t index = 0;
    std::array<std::uint8_t, 32> registers{};
};

inline constexpr unsigned CRTC_HORIZONTAL_DISPLAYED = 1;
inline constexpr unsigned CRTC_VERTICAL_DISPLAYED = 6;
inline constexpr unsigned CRTC_MAX_SCAN_LINE = 9;
inline constexpr unsigned CRTC_START_HIGH = 12;
inline constexpr unsigned CRTC_START_LOW = 13;

// The index register keeps five bits, as the 6845 does.
inline void crtc_select(Crtc& crtc, std::uint8_t index) {
    crtc.index = index & 0x1F;
}
inline void crtc_write(Crtc& crtc, std::uint8_t value) {
    crtc.registers[crtc.index] = value;
}
inline std::uint8_t crtc_read(const Crtc& crtc) {
    return crtc.registers[crtc.index];
}
// Loads registers 0 to 15 from a table, as a BIOS mode set does.
void crtc_load(Crtc& crtc, const std::array<std::uint8_t, 16>& values);

// The display geometry that the registers describe.
struct CrtcGeometry {
    unsigned chars_per_row;  // R1
    unsigned char_rows;      // R6
    unsigned scan_lines;     // R9 + 1 (five bits)
    unsigned start_words;    // R12:R13
};
CrtcGeometry crtc_geometry(const Crtc& crtc);

}  // namespace zv::video
