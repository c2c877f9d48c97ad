// The device selection screen: the groups of one device list side by side as columns under a
// heading box, the highlight bar on one entry, its description in the prompt box, a scroll
// bar at the left edge. Space chooses and unchooses, F2 unchooses all, F1 shows the keys, Esc
// returns to the main menu. A list of more than six groups is shown six groups at a time;
// moving past the last column of a screen brings up the next six.
#pragma once

#include <cstdint>

#include "setup/config.h"
#include "setup/device_list.h"

namespace zv::setup {

// Module state of one visit.
struct SelectionScreen {
    DeviceList* list = nullptr;
    SelectionList* selection = nullptr;
    std::int16_t first_group = 0;  // the first group on the screen (a multiple of six)
    std::int16_t current_group = 0;
    std::int16_t cursor = 0;
    std::int16_t first_shown = 0;
    std::int16_t last_shown = 0;
    std::int16_t last_entry = 0;     // entry count of the current group - 1
    std::int16_t marker_offset = 0;  // 0-8, the position marker's row in the scroll bar
};
extern SelectionScreen selection_screen;

// The whole visit; returns on Esc. A list without groups has nothing to show: a beep, and the
// main menu stays.
void select_devices(DeviceList& list, SelectionList& selection);
void draw_selection_screen();
// The word cut to `width` or centred in it (an odd blank left over goes after the word).
std::string centre_in_field(const std::string& word, int width);
void draw_entry_line(int i);
void highlight_entry();
void show_entry_description();
void move_cursor(int d);
void change_column(int direction);
void toggle_entry();
void show_option_lines();
void update_scroll_bar();
void show_help();

}  // namespace zv::setup
