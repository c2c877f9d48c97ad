// Moving blocks of rows (the scrolling of a list) and saving and restoring rectangles under
// pop-up boxes. A saved area keeps the bar, the output position and the cursor state in its
// header, so restoring it brings the screen and the bar back exactly as they were.
#include <cstdint>
#include <cstring>

#include "setup/screen/text_screen.h"

namespace zv::textscreen {

namespace {
void copy_cells(std::uint8_t* destination, const std::uint8_t* source, int count) {
    if (screen.snow_check) {
        sync_copy_cells(destination, source, count);
    } else {
        std::memmove(destination, source, static_cast<std::size_t>(count) * 2);
    }
}

void put_word(std::uint8_t* buffer, int index, int value) {
    buffer[index * 2] = static_cast<std::uint8_t>(value);
    buffer[index * 2 + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::int16_t get_word(const std::uint8_t* buffer, int index) {
    return static_cast<std::int16_t>(buffer[index * 2] | (buffer[index * 2 + 1] << 8));
}
}  // namespace

void vid_move_rows(int left, int first_source_row0, int width, int rows,
                   int first_destination_row0) {
    if (rows <= 0 || width <= 0) {
        return;
    }
    // Moving down the screen: start with the last row so no source row is overwritten
    // before it has been copied.
    if (first_source_row0 < first_destination_row0) {
        for (int i = rows - 1; i >= 0; --i) {
            copy_cells(cell_address(left, first_destination_row0 + i),
                       cell_address(left, first_source_row0 + i), width);
        }
    } else {
        for (int i = 0; i < rows; ++i) {
            copy_cells(cell_address(left, first_destination_row0 + i),
                       cell_address(left, first_source_row0 + i), width);
        }
    }
}

void move_rows(int left, int first_source_row, int width, int rows, int first_destination_row) {
    hide_bar();
    vid_move_rows(left, first_source_row - 1, width, rows, first_destination_row - 1);
}

void vid_save(std::uint8_t* buffer, int left, int top0, int width, int height) {
    bool visible = cursor_visible();
    put_word(buffer, 0, screen.bar_row);
    put_word(buffer, 1, screen.bar_first);
    put_word(buffer, 2, screen.bar_last);
    put_word(buffer, 3, screen.bar_shown);
    put_word(buffer, 4, (screen.output_row << 8) + (screen.output_column & 0xFF));
    put_word(buffer, 5, visible ? 1 : 0);
    if (visible) {
        hide_cursor();
    }
    std::uint8_t* cells = buffer + SAVE_HEADER_BYTES;
    for (int row = 0; row < height; ++row) {
        copy_cells(cells + row * width * 2, cell_address(left, top0 + row), width);
    }
    drop_bar();
}

void vid_restore(const std::uint8_t* buffer, int left, int top0, int width, int height) {
    screen.bar_row = get_word(buffer, 0);
    screen.bar_first = get_word(buffer, 1);
    screen.bar_last = get_word(buffer, 2);
    screen.bar_shown = static_cast<std::uint16_t>(get_word(buffer, 3));
    std::uint16_t position = static_cast<std::uint16_t>(get_word(buffer, 4));
    screen.output_row = static_cast<std::int16_t>(position >> 8);
    screen.output_column = static_cast<std::int16_t>(position & 0xFF);
    if (get_word(buffer, 5)) {
        show_cursor();
    }
    const std::uint8_t* cells = buffer + SAVE_HEADER_BYTES;
    for (int row = 0; row < height; ++row) {
        copy_cells(cell_address(left, top0 + row), cells + row * width * 2, width);
    }
}

void save_area(std::uint8_t* buffer, int left, int top, int width, int height) {
    vid_save(buffer, left, top - 1, width, height);
}

void restore_area(const std::uint8_t* buffer, int left, int top, int width, int height) {
    vid_restore(buffer, left, top - 1, width, height);
}

}  // namespace zv::textscreen
