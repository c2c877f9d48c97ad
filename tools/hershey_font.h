// Turns a Hershey font in the .jhf interchange form (one glyph a record: number, vertex count,
// left and right bound, then coordinate pairs relative to "R", " R" lifting the pen) into a
// stroke font file of KARTOS: a count line, the first-stroke and advance tables for codes 1 to
// 128, and the 16-bit stroke words (grid y in bits 0-5, grid x in bits 6-11, bit 12 draw,
// bit 13 the glyph's last word). The glyph origin is grid point (18, 23) on the baseline at
// the glyph's left bound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zv::tools {

struct HersheyGlyph {
    int left = 0, right = 0;  // bounds relative to "R"
    // Points relative to "R", y downward; pen_up marks a point reached with the pen up.
    struct Vertex {
        int x, y;
        bool pen_up;
    };
    std::vector<Vertex> vertices;
};

// The glyphs of a .jhf text in file order; false on a malformed record.
bool parse_jhf(const std::string& text, std::vector<HersheyGlyph>& glyphs, std::string& error);

// The baseline row of the Hershey Roman fonts, relative to "R" (y grows downward).
constexpr int HERSHEY_BASELINE = 9;

// The stroke font file for glyphs of codes 32, 33, ... in order; control codes draw nothing
// and take no room.
std::vector<std::uint8_t> build_stroke_font(const std::vector<HersheyGlyph>& glyphs);

}  // namespace zv::tools
