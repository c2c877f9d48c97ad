// The highlight bar: one run of cells on one row shown in inverse video by swapping the two
// nibbles of each attribute byte (foreground and background exchanged). Showing it twice
// inverts once; hiding swaps back; dropping forgets it without touching the screen (used
// when the screen under it is about to be cleared or saved).
#include "setup/screen/text_screen.h"

namespace zv::textscreen {

void invert_bar() {
    int count = screen.bar_last - screen.bar_first + 1;
    if (count <= 0) {
        return;
    }
    std::uint8_t* attribute = cell_address(screen.bar_first, screen.bar_row) + 1;
    if (screen.snow_check) {
        sync_invert_cells(attribute, count);
        return;
    }
    for (int i = 0; i < count; ++i) {
        std::uint8_t value = attribute[i * 2];
        attribute[i * 2] = static_cast<std::uint8_t>((value << 4) | (value >> 4));
    }
}

void drop_bar() {
    screen.bar_shown = 0;
}

void hide_bar() {
    if (screen.bar_shown) {
        invert_bar();
        drop_bar();
    }
}

void show_bar() {
    if (!screen.bar_shown) {
        invert_bar();
        screen.bar_shown = 1;
    }
}

void set_bar(int first_column, int row, int width) {
    hide_bar();
    screen.bar_row = static_cast<std::int16_t>(row - 1);
    screen.bar_first = static_cast<std::int16_t>(first_column);
    screen.bar_last = static_cast<std::int16_t>(first_column + width - 1);
}

}  // namespace zv::textscreen
