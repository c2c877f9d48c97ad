// Stroke-font text: the font file "draft.fnt" (count line, first-stroke table, advance table,
// stroke words), loaded once into one heap block, and text drawn glyph by glyph as moves and
// draws through plot_to from the current point.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zv::driver {

constexpr const char* DEFAULT_FONT_NAME = "draft.fnt";

struct FontRecord {
    char name[60];
    std::uint8_t* data;      // first-stroke table, advance table, stroke words; null: not loaded
    std::size_t word_count;  // stroke words that were read from the file
};

struct FontState {
    bool created;      // the default font record exists
    FontRecord* font;  // the default font record
};

extern FontState font_state;

// Forgets the font (a new run in the same process; the heap is reset separately).
void reset_font();

void load_font(FontRecord* record);
// Loads the default font if it is not loaded yet.
void load_default_font();

// Draws a zero-terminated text at the current point with the given text size and sets the
// current point to its end.
void draw_text(const std::uint8_t* text, std::int8_t size);

}  // namespace zv::driver
