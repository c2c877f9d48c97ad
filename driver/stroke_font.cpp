// The stroke font: loading draft.fnt into one heap block and drawing text from it. A glyph's
// stroke words run from its first-stroke number up to the first word with an end mark; the
// walk never leaves the words that were actually read, so a short or damaged font file draws
// less but never reads outside its block.
#include "driver/stroke_font.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "driver/data_file.h"
#include "driver/device_parameters.h"
#include "driver/errors.h"
#include "driver/heap.h"
#include "driver/plot_space.h"

namespace zv::driver {

FontState font_state = {false, nullptr};

namespace {

constexpr std::size_t TABLE_BYTES = 256;  // each table: 128 16-bit entries
constexpr std::size_t HEADER_BYTES = 2 * TABLE_BYTES;

std::uint16_t word_at(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void create_default_font() {
    font_state.created = true;
    auto* record =
        static_cast<FontRecord*>(allocate_or_fail(sizeof(FontRecord), "allocating font"));
    std::strcpy(record->name, DEFAULT_FONT_NAME);
    record->data = nullptr;
    record->word_count = 0;
    font_state.font = record;
    load_font(record);
}

void draw_glyph(std::uint8_t code, Point reference, std::int16_t& dx, std::int8_t size,
                std::int16_t gx, std::int16_t gy) {
    const FontRecord* font = font_state.font;
    // Bytes 80h to FFh fall outside the tables (the index would be negative): nothing is
    // drawn and the text goes on without an advance.
    if (!font || !font->data || code == 0 || code > 127) return;
    std::size_t entry = code - 1u;
    std::uint16_t first = word_at(font->data + 2 * entry);
    std::uint16_t advance = word_at(font->data + TABLE_BYTES + 2 * entry);
    const std::uint8_t* words = font->data + HEADER_BYTES;
    PenAction draw = size > 0 ? PenAction::DRAW : PenAction::ERASE;
    for (std::size_t k = first; k >= 1 && k <= font->word_count; ++k) {
        std::uint16_t w = word_at(words + 2 * (k - 1));
        int grid_x = (w >> 6) & 0x3F;
        int grid_y = w & 0x3F;
        auto x = static_cast<std::int16_t>(reference.x + dx + (grid_x - 18) * gx);
        auto y = static_cast<std::int16_t>(reference.y + (grid_y - 23) * gy);
        plot_to(x, y, (w & 0x1000) ? draw : PenAction::MOVE);
        if (w >= 0x2000) break;
    }
    dx = static_cast<std::int16_t>(dx + advance * gx);
}

}  // namespace

void reset_font() {
    font_state = FontState{false, nullptr};
}

void load_default_font() {
    if (!font_state.created)
        create_default_font();
    else
        load_font(font_state.font);
}

void load_font(FontRecord* record) {
    if (!font_state.created) create_default_font();
    if (!record || record->data) return;
    ScopedFile f;
    if (!open_data_file(f.file, record->name, dos::FileMode::BINARY)) {
        report_error(record->name, ErrorNumber::FONT_NOT_FOUND, data_file_error());
    }
    char line[80];
    dos::read_line(f.file, line, sizeof line);
    std::size_t n = parse_decimal(line);
    std::size_t size = 2 * n + HEADER_BYTES + 6;
    auto* data = static_cast<std::uint8_t*>(allocate_or_fail(size, "loading font"));
    std::size_t got = dos::read_bytes(f.file, data, HEADER_BYTES + 2 * n);
    record->data = data;
    record->word_count = got > HEADER_BYTES ? (got - HEADER_BYTES) / 2 : 0;
}

void draw_text(const std::uint8_t* text, std::int8_t size) {
    if (!font_state.created) create_default_font();
    int m = std::abs(static_cast<int>(size));
    if (m < 1) m = 1;
    if (m > 9) m = 9;
    auto g = static_cast<std::int16_t>(3 * m);
    Point reference = plot_space.current;
    std::int16_t dx = 0;
    for (const std::uint8_t* p = text; *p; ++p) draw_glyph(*p, reference, dx, size, g, g);
    plot_space.current = Point{static_cast<std::int16_t>(reference.x + dx), reference.y};
}

}  // namespace zv::driver
