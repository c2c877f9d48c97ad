// .jhf reading and the stroke font layout.
#include "tools/hershey_font.h"

#include <sstream>

namespace zv::tools {

namespace {

// Turns font text into glyphs and glyphs into the bytes of a stroke font. Parsing collects
// vertices relative to "R" with their pen state; the builder shifts them onto a 64 x 64 grid,
// packs each into one word and records where each glyph starts. The tables are written ahead of
// the words, so the words are gathered first.
constexpr int GRID_ORIGIN_X = 18;
constexpr int GRID_ORIGIN_Y = 23;

// Each coordinate has six bits in a stroke word; a value outside 0 to 63 would spill into the
// neighbouring field.
int clamp_grid(int v) {
    return v < 0 ? 0 : v > 63 ? 63 : v;
}

// The blank glyph's word, for example, is 23 + 18 * 64 + 2000h = 2497h.
std::uint16_t stroke_word(int grid_x, int grid_y, bool draw, bool last) {
    return static_cast<std::uint16_t>(clamp_grid(grid_y) | (clamp_grid(grid_x) << 6) |
                                      (draw ? 0x1000 : 0) | (last ? 0x2000 : 0));
}

}  // namespace

bool parse_jhf(const std::string& text, std::vector<HersheyGlyph>& glyphs, std::string& error) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // Five columns of glyph number, three of vertex count and the pair of bounds make ten
        // characters.
        if (line.size() < 10) {
            error = "short record: " + line;
            return false;
        }
        int count = std::stoi(line.substr(5, 3));
        std::string pairs = line.substr(8);
        // A long glyph continues on the following lines.
        while (static_cast<int>(pairs.size()) < 2 * count && std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            pairs += line;
        }
        if (count < 1 || static_cast<int>(pairs.size()) < 2 * count) {
            error = "record shorter than its vertex count";
            return false;
        }
        HersheyGlyph g;
        g.left = pairs[0] - 'R';
        g.right = pairs[1] - 'R';
        bool pen_up = true;
        // The count includes the bounds pair, already used above, so the vertices start at pair 1.
        for (int i = 1; i < count; ++i) {
            char cx = pairs[2 * i], cy = pairs[2 * i + 1];
            // A pen lift is a pair of its own and adds no vertex; it only marks the next point as
            // a move.
            if (cx == ' ' && cy == 'R') {
                pen_up = true;
                continue;
            }
            g.vertices.push_back({cx - 'R', cy - 'R', pen_up});
            pen_up = false;
        }
        glyphs.push_back(std::move(g));
    }
    return true;
}

std::vector<std::uint8_t> build_stroke_font(const std::vector<HersheyGlyph>& glyphs) {
    std::vector<std::uint16_t> first(128, 0), advance(128, 0), words;
    // The blank glyph: one move to the origin.
    words.push_back(stroke_word(GRID_ORIGIN_X, GRID_ORIGIN_Y, false, true));
    // Code c sits at index c - 1, and word numbers start at 1, so control codes share the blank
    // word and keep an advance of 0.
    for (int code = 1; code < 32; ++code) first[code - 1] = 1;
    // Glyph 95 is code 127, the last one taken; further glyphs are ignored.
    for (std::size_t i = 0; i < glyphs.size() && 32 + i <= 127; ++i) {
        const HersheyGlyph& g = glyphs[i];
        std::size_t entry = 32 + i - 1;
        advance[entry] = static_cast<std::uint16_t>(g.right - g.left);
        if (g.vertices.empty()) {
            first[entry] = 1;
            continue;
        }
        first[entry] = static_cast<std::uint16_t>(words.size() + 1);
        for (std::size_t v = 0; v < g.vertices.size(); ++v) {
            const auto& p = g.vertices[v];
            int grid_x = GRID_ORIGIN_X + (p.x - g.left);
            // The file's y grows downward and the grid's upward: y = 9 lands on row 23, y = -12 on
            // row 44.
            int grid_y = GRID_ORIGIN_Y + (HERSHEY_BASELINE - p.y);
            words.push_back(stroke_word(grid_x, grid_y, !p.pen_up, v + 1 == g.vertices.size()));
        }
    }
    std::vector<std::uint8_t> out;
    std::string count_line = std::to_string(words.size()) + "\r\n";
    out.insert(out.end(), count_line.begin(), count_line.end());
    auto put = [&](std::uint16_t w) {
        out.push_back(static_cast<std::uint8_t>(w & 0xFF));
        out.push_back(static_cast<std::uint8_t>(w >> 8));
    };
    for (auto w : first) put(w);
    for (auto w : advance) put(w);
    for (auto w : words) put(w);
    return out;
}

}  // namespace zv::tools
