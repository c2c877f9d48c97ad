// Writing characters and blanks into the page: single cells, counted texts, centred texts,
// filled rectangles and the blank page. Every write follows the bar rule: while the bar is
// shown, a cell written inside the bar's columns on its row gets the attribute with its
// nibbles swapped, so the bar stays intact under whatever is drawn over it.
#include <cstdint>
#include <cstring>

#include "setup/screen/text_screen.h"

namespace zv::textscreen {

namespace {
std::uint8_t swap_nibbles(std::uint8_t value) {
    return static_cast<std::uint8_t>((value << 4) | (value >> 4));
}

std::uint8_t attribute_under_bar(int column, int row0, std::uint8_t attribute) {
    if (screen.bar_shown && row0 == screen.bar_row && column >= screen.bar_first &&
        column <= screen.bar_last) {
        return swap_nibbles(attribute);
    }
    return attribute;
}

// One cell: a synchronised word store on a colour adapter, else character then attribute.
void write_cell(std::uint8_t* address, std::uint8_t character, std::uint8_t attribute) {
    if (screen.snow_check) {
        sync_put_cell(address, static_cast<std::uint16_t>(attribute << 8 | character));
    } else {
        address[0] = character;
        address[1] = attribute;
    }
}
}  // namespace

void vid_put_char(int column, int row0, std::uint8_t character, std::uint8_t attribute) {
    if (column < 0 || row0 < 0) {
        column = screen.output_column;
        row0 = screen.output_row;
    }
    write_cell(cell_address(column, row0), character, attribute_under_bar(column, row0, attribute));
    screen.output_row = static_cast<std::int16_t>(row0);
    screen.output_column = static_cast<std::int16_t>(column + 1);
}

void vid_put_text(int column, int row0, const char* text, int length, std::uint8_t attribute) {
    if (column < 0 || row0 < 0) {
        column = screen.output_column;
        row0 = screen.output_row;
    }
    std::uint8_t* address = cell_address(column, row0);
    for (int i = 0; i < length; ++i) {
        write_cell(address + i * 2, static_cast<std::uint8_t>(text[i]),
                   attribute_under_bar(column + i, row0, attribute));
    }
    screen.output_row = static_cast<std::int16_t>(row0);
    screen.output_column = static_cast<std::int16_t>(column + length);
}

void vid_fill(int left, int top0, int width, int height, std::uint8_t attribute) {
    if (width <= 0 || height <= 0) {
        return;
    }
    for (int row0 = top0; row0 < top0 + height; ++row0) {
        std::uint8_t* address = cell_address(left, row0);
        for (int i = 0; i < width; ++i) {
            write_cell(address + i * 2, 0x20, attribute_under_bar(left + i, row0, attribute));
        }
    }
}

void put_char_at(int column, int row, std::uint8_t character, std::uint8_t attribute) {
    vid_put_char(column, row - 1, character, attribute);
}

void put_text_at(int column, int row, std::uint8_t attribute, const char* text) {
    vid_put_text(column, row - 1, text, static_cast<int>(std::strlen(text)), attribute);
}

void put_centred(const char* text, int row, std::uint8_t attribute) {
    int length = static_cast<int>(std::strlen(text));
    put_text_at(40 - length / 2, row, attribute, text);
}

void fill_area(int left, int top, int width, int height, std::uint8_t attribute) {
    vid_fill(left, top - 1, width, height, attribute);
}

void clear_screen() {
    drop_bar();
    vid_fill(0, 0, SCREEN_COLUMNS, SCREEN_ROWS, 0x07);
    screen.output_row = 0;
    screen.output_column = 0;
    hide_cursor();
}

}  // namespace zv::textscreen
