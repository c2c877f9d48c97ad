// The device selection screen of PREPARO.
//
// Group g of a screen has its left rule at column L = 5 + 12 * (g mod 6) and shows its
// entries on rows 14 and on, six at most; entry i stands on row 14 + i - first shown. The
// bar covers columns L + 1 to L + 11 of the cursor's row.
#include "setup/selection_screen.h"

#include <algorithm>
#include <string>
#include <vector>

#include "setup/main_menu.h"
#include "setup/message_box.h"
#include "setup/screen/text_screen.h"

namespace zv::setup {

namespace ts = zv::textscreen;

namespace {

// Runs one visit to the screen as a keyboard loop: select_devices resets the shared
// selection_screen state, draws everything, then hands each key to a function that changes that
// state and repaints what it affects. Drawing works on the current group, so make_current has to
// run before entry rows, bar or description are drawn. A choice is kept twice, as a mark on the
// entry and as a name in the caller's SelectionList; toggle_entry and F2 change both before the
// summaries are repainted. Choices take effect at once, so Esc leaves them as they stand.
const std::string DESCRIPTION_TITLE = " Device Description " + std::string(5, '\xC4');
// Has the same length as DESCRIPTION_TITLE, 25 characters, so either title written at column 8
// covers the other completely. Keep the lengths equal when changing one of them.
const std::string HELP_TITLE = " Help (PREPARO-1.0) " + std::string(5, '\xC4');
constexpr char HELP_LABEL[] = " F1 Help ";
const std::string HELP_1 = "\x1B \x1A Move Bar Left/Right             F2  Deselect All Devices";
const std::string HELP_2 = "\x18 \x19 Move Bar Up/Down                Esc Exit to Main Menu";
constexpr char HELP_3[] = "              Space  Select/Deselect Devices         ";

constexpr int SCAN_F1 = 59, SCAN_F2 = 60, SCAN_HOME = 71, SCAN_UP = 72, SCAN_LEFT = 75,
              SCAN_RIGHT = 77, SCAN_END = 79, SCAN_DOWN = 80;
constexpr std::uint8_t ESC = 27, SPACE = 32;
constexpr int FIELD = 11;
constexpr int SUMMARY_COLUMN = 25;
enum Direction { PREVIOUS = -1, NEXT = 1 };

SelectionScreen& state() {
    return selection_screen;
}
// `g` counts through the whole list, not from the left of the screen; callers add first_group to a
// screen position.
DeviceGroup& group_at(int g) {
    return state().list->groups[g];
}
DeviceGroup& current() {
    return group_at(state().current_group);
}
// bottom_row is the row just below the last entry row: a value of 20 gives 6 rows, 14 to 19.
int visible_rows(const DeviceGroup& group) {
    return group.bottom_row - 14;
}
// The last screen may be partly filled: with 8 groups the first screen has 6 and the second 2.
int groups_on_screen() {
    return std::min<int>(GROUPS_PER_SCREEN, state().list->group_count - state().first_group);
}

// Text written at `column` of `row`, cut where the row ends so it never runs on to the next.
void put_in_row(int column, int row, std::uint8_t attr, const std::string& text) {
    // The lower bound of 0 keeps a column beyond 80 from turning into a huge unsigned length. From
    // column 25, 55 characters fit.
    std::string fit = text.substr(0, static_cast<std::size_t>(std::max(0, 80 - column)));
    ts::put_text_at(column, row, attr, fit.c_str());
}

// Changes state and draws nothing. The cursor and window go back to the top because they are kept
// once for the screen, not per group; a group's earlier position is lost when it is left.
void make_current(int g) {
    SelectionScreen& s = state();
    s.current_group = static_cast<std::int16_t>(g);
    s.cursor = 0;
    s.first_shown = 0;
    s.last_shown = static_cast<std::int16_t>(visible_rows(current()) - 1);
    s.last_entry = static_cast<std::int16_t>(current().entry_count - 1);
}

// Indexes entries up to last_shown without a bounds check, so a group needs at least as many
// entries as it has visible rows.
void draw_shown_rows() {
    for (int i = state().first_shown; i <= state().last_shown; ++i) draw_entry_line(i);
}

// Cursor on entry `cursor` with the window ending at `last`.
void show_window(int cursor, int first, int last) {
    SelectionScreen& s = state();
    s.cursor = static_cast<std::int16_t>(cursor);
    s.first_shown = static_cast<std::int16_t>(first);
    s.last_shown = static_cast<std::int16_t>(last);
    draw_shown_rows();
    highlight_entry();
    show_entry_description();
}

void draw_scroll_bar() {
    const std::uint8_t attr = ts::attributes.attr_window;
    ts::put_text_at(0, 10, attr, "\xDA\xC4\xBF");
    for (int row = 11; row <= 19; ++row) ts::put_text_at(0, row, attr, "\xB3\xB1\xB3");
    ts::put_text_at(0, 20, attr, "\xC0\xC4\xD9");
    ts::put_char_at(1, 11, 0xDB, ts::attributes.attr_thumb);
    // Must match the marker just drawn on row 11, since update_scroll_bar erases the marker at the
    // remembered offset.
    state().marker_offset = 0;
}

// Steps 2 to 4 of a visit: the whole screen for the groups from first_group on, the cursor on
// the first entry of group `target`.
void draw_screen_for(int target) {
    draw_selection_screen();
    draw_scroll_bar();
    show_option_lines();
    for (int k = 0; k < groups_on_screen(); ++k) {
        // draw_entry_line takes its column and window from the current group, so each group is
        // made current in turn just to be painted. The call after the loop then sets the real one.
        make_current(state().first_group + k);
        draw_shown_rows();
    }
    make_current(target);
    highlight_entry();
    show_entry_description();
}

// Another screen of groups: what the previous one showed is wiped first.
void turn_to_screen_of(int target) {
    // Rounds down to a multiple of six, so target 8 gives first_group 6. It has to be set before
    // the drawing, which takes its groups from here.
    state().first_group = static_cast<std::int16_t>(target - target % GROUPS_PER_SCREEN);
    // A screen with fewer groups would not paint over the right-hand columns of the one before.
    ts::fill_area(0, 10, 79, 11, 0x00);
    draw_screen_for(target);
}

std::vector<std::string> title_words(const std::string& title) {
    std::vector<std::string> words;
    std::size_t p = 0;
    while (words.size() < 2) {
        p = title.find_first_not_of(' ', p);
        // Also ends the loop after a word that reaches the end of the title: p is then npos, and a
        // search from there finds nothing.
        if (p == std::string::npos) break;
        std::size_t end = title.find(' ', p);
        words.push_back(title.substr(p, end == std::string::npos ? end : end - p));
        p = end;
    }
    // A title of one word or none is filled up with empty strings, so the caller can index both
    // heading lines. Words after the second are dropped.
    words.resize(2);
    return words;
}

// Gives 12 * n + 1 characters: for n = 2, a corner, 11 bars, the middle piece, 11 bars and the
// other corner, 25 in all.
std::string box_rule(int n, char left, char middle, char right) {
    std::string rule(1, left);
    for (int g = 0; g < n; ++g) {
        rule += std::string(FIELD, '\xCD');
        rule += g + 1 < n ? middle : right;
    }
    return rule;
}

}  // namespace

SelectionScreen selection_screen;

std::string centre_in_field(const std::string& word, int width) {
    int k = static_cast<int>(word.size());
    if (k >= width) return word.substr(0, static_cast<std::size_t>(width));
    // The two halves add up to width - k whether that is odd or even: a word of 4 in a field of 11
    // gets 3 blanks before it and 4 after.
    return std::string((width - k) / 2, ' ') + word + std::string((width - k + 1) / 2, ' ');
}

void draw_selection_screen() {
    const int n = groups_on_screen();
    const std::uint8_t window = ts::attributes.attr_window;
    const int right = 5 + 12 * n;
    put_in_row(5, 10, window, box_rule(n, '\xD5', '\xD1', '\xB8'));
    put_in_row(5, 13, window, box_rule(n, '\xD4', '\xCF', '\xBE'));
    for (int row = 11; row <= 12; ++row) {
        ts::put_char_at(5, row, 0xB3, window);
        ts::put_char_at(right, row, 0xB3, window);
    }
    for (int line = 0; line < 2; ++line) {
        std::string text = "\xB3";
        for (int k = 0; k < n; ++k) {
            text +=
                centre_in_field(title_words(group_at(state().first_group + k).title)[line], FIELD);
            text += '\xB3';
        }
        put_in_row(5, 11 + line, ts::attributes.attr_header, text);
        // The heading text went out in the header colour, rules included, so the rules are drawn
        // again in the window colour. This has to follow the text.
        for (int g = 0; g <= n; ++g) ts::put_char_at(5 + 12 * g, 11 + line, 0xB3, window);
    }
    const std::string rule(69, '\xC4');
    ts::put_text_at(5, 21, window, ("\xDA" + rule + "\xBF").c_str());
    ts::put_text_at(8, 21, window, DESCRIPTION_TITLE.c_str());
    for (int row = 22; row <= 24; ++row) {
        ts::put_text_at(5, row, window, ("\xB3" + std::string(69, ' ') + "\xB3").c_str());
    }
    ts::put_text_at(5, 25, window, ("\xC0" + rule + "\xD9").c_str());
    ts::put_text_at(65, 25, window, HELP_LABEL);
}

void draw_entry_line(int i) {
    const DeviceGroup& group = current();
    const DeviceEntry& entry = group.entries[i];
    std::string text(1, entry.selection_mark == CHOSEN_MARK ? '*' : ' ');
    text += entry.label;
    // The blanks wipe what a longer label left on the row when the window moved.
    if (entry.label.size() < FIELD) text.append(FIELD - entry.label.size(), ' ');
    put_in_row(group.left_column + 1, 14 + i - state().first_shown, ts::attributes.attr_list, text);
}

void highlight_entry() {
    const DeviceGroup& group = current();
    draw_entry_line(state().cursor);
    ts::set_bar(group.left_column + 1, 14 + state().cursor - state().first_shown, FIELD);
    ts::show_bar();
}

void show_entry_description() {
    const DeviceEntry& entry = current().entries[state().cursor];
    show_prompt_lines(entry.description[0].c_str(), entry.description[1].c_str(),
                      entry.description[2].c_str());
}

// Expects a step of -1 or +1, as the window shifts by one row at most. The cursor may briefly
// stand at -1 or at the entry count; those cases wrap around through show_window, which sets a
// valid cursor before anything is indexed by it.
void move_cursor(int d) {
    SelectionScreen& s = state();
    const DeviceGroup& group = current();
    const int e = group.entry_count;
    const int v = visible_rows(group);
    const int left = group.left_column;
    s.cursor = static_cast<std::int16_t>(s.cursor + d);
    if (s.cursor > s.last_shown && s.cursor < e) {
        ++s.first_shown;
        ++s.last_shown;
        // Rows 15 and on move up to 14, and highlight_entry then draws the one new entry. With 6
        // visible rows, rows 15 to 19 go to 14 to 18 and row 19 takes the entry under the cursor.
        ts::move_rows(left, 15, 12, v - 1, 14);
        highlight_entry();
        show_entry_description();
    } else if (s.cursor < s.first_shown && s.cursor >= 0) {
        --s.first_shown;
        --s.last_shown;
        ts::move_rows(left, 14, 12, v - 1, 15);
        highlight_entry();
        show_entry_description();
    } else if (s.cursor == -1) {
        // Wraps from the first entry to the last, with the last window full: 10 entries and 6 rows
        // give cursor 9 and entries 4 to 9.
        show_window(e - 1, e - v, e - 1);
    } else if (s.cursor == e) {
        show_window(0, 0, v - 1);
    } else {
        highlight_entry();
        show_entry_description();
    }
}

// Wraps at both ends of the whole list, not of the screen. With 8 groups, going left from group 0
// reaches group 7 and so turns to the second screen.
void change_column(int direction) {
    SelectionScreen& s = state();
    const int n = s.list->group_count;
    int target = s.current_group + (direction == PREVIOUS ? -1 : 1);
    if (target < 0) target = n - 1;
    if (target >= n) target = 0;
    if (target / GROUPS_PER_SCREEN != s.first_group / GROUPS_PER_SCREEN) {
        turn_to_screen_of(target);
        return;
    }
    make_current(target);
    // The column may still show a scrolled window from an earlier stay, while make_current has put
    // the window back to the top.
    draw_shown_rows();
    highlight_entry();
    show_entry_description();
}

void toggle_entry() {
    SelectionScreen& s = state();
    DeviceEntry& entry = current().entries[s.cursor];
    // Tested before the capacity, so that a device can still be unchosen when the selection is
    // full.
    if (entry.selection_mark == CHOSEN_MARK) {
        entry.selection_mark = 0;
        draw_shown_rows();
        highlight_entry();
        remove_selection(*s.selection, entry.device_name.c_str());
        show_option_lines();
    } else if (s.selection->count >= s.selection->capacity) {
        ts::beep();
        show_message_box(Message::NO_MORE_DEVICES);
    } else if (entry.device_name.empty()) {
        ts::beep();
    } else {
        entry.selection_mark = CHOSEN_MARK;
        highlight_entry();
        add_selection(*s.selection, entry.device_name.c_str());
        show_option_lines();
    }
}

void show_option_lines() {
    // The summaries start at column 25, as on the main screen, so the names stay in place
    // when this screen is left.
    const std::uint8_t attr = ts::attributes.attr_list;
    // Blanks the line first, as a summary that has become shorter would leave the end of the old
    // one standing.
    ts::fill_area(5, 8, 75, 1, attr);
    ts::put_text_at(5, 8, attr, DISPLAY_OPTIONS_LABEL);
    put_in_row(SUMMARY_COLUMN, 8, attr, setup_settings.display_selection.summary);
    ts::fill_area(5, 9, 75, 1, attr);
    ts::put_text_at(5, 9, attr, OUTPUT_DEVICES_LABEL);
    put_in_row(SUMMARY_COLUMN, 9, attr, setup_settings.output_selection.summary);
}

void update_scroll_bar() {
    SelectionScreen& s = state();
    const int m = current().entry_count - 1;
    // Scales the cursor to the 9 marker rows, 0 to 8, rounding to the nearest by adding m / 2.
    // With 10 entries m is 9: cursor 4 gives (32 + 4) / 9 = 4 and cursor 9 gives (72 + 4) / 9 = 8.
    // A single entry makes m 0, which must not become the divisor.
    const int offset = m < 1 ? 0 : (s.cursor * 8 + m / 2) / m;
    ts::put_char_at(1, 11 + s.marker_offset, 0xB1, ts::attributes.attr_window);
    ts::put_char_at(1, 11 + offset, 0xDB, ts::attributes.attr_thumb);
    s.marker_offset = static_cast<std::int16_t>(offset);
}

// Borrows the description box until a key arrives, then restores its title and the text of the
// entry under the cursor.
void show_help() {
    ts::put_text_at(8, 21, ts::attributes.attr_window, HELP_TITLE.c_str());
    show_prompt_lines(HELP_1.c_str(), HELP_2.c_str(), HELP_3);
    ts::wait_for_key();
    ts::put_text_at(8, 21, ts::attributes.attr_window, DESCRIPTION_TITLE.c_str());
    show_entry_description();
}

void select_devices(DeviceList& list, SelectionList& selection) {
    if (list.group_count <= 0) {
        ts::beep();
        return;
    }
    SelectionScreen& s = state();
    // Clears what an earlier visit left. The list and selection are kept by pointer, so both must
    // outlive the visit.
    s = SelectionScreen{};
    s.list = &list;
    s.selection = &selection;
    draw_screen_for(0);
    for (;;) {
        std::uint8_t code = ts::read_console_char();
        // A special key arrives as a 0 followed by its scan code. A 0 with nothing waiting behind
        // it falls through to the beep at the end of the loop.
        if (code == 0 && ts::console_key_waiting()) {
            const int e = current().entry_count;
            const int v = visible_rows(current());
            switch (ts::read_console_char()) {
                case SCAN_F1:
                    show_help();
                    break;
                case SCAN_F2:
                    // Goes through the whole list, as marks may also stand in groups that are not
                    // on the screen. Marks and selection are cleared before the redraw, which
                    // reads them again; the redraw also puts the scroll marker back to the top.
                    for (auto& group : list.groups) {
                        for (auto& entry : group.entries) entry.selection_mark = 0;
                    }
                    clear_selection(selection);
                    if (s.first_group != 0) {
                        turn_to_screen_of(0);
                    } else {
                        draw_screen_for(0);
                    }
                    break;
                case SCAN_HOME:
                    show_window(0, 0, v - 1);
                    update_scroll_bar();
                    break;
                case SCAN_UP:
                    move_cursor(-1);
                    update_scroll_bar();
                    break;
                case SCAN_LEFT:
                    change_column(PREVIOUS);
                    update_scroll_bar();
                    break;
                case SCAN_RIGHT:
                    change_column(NEXT);
                    update_scroll_bar();
                    break;
                case SCAN_END:
                    show_window(e - 1, e - v, e - 1);
                    update_scroll_bar();
                    break;
                case SCAN_DOWN:
                    move_cursor(+1);
                    update_scroll_bar();
                    break;
                default:
                    ts::beep();
                    break;
            }
            continue;
        }
        if (code == ESC) {
            show_main_prompt();
            ts::fill_area(0, 10, 79, 11, 0x00);
            return;
        }
        if (code == SPACE) {
            toggle_entry();
        } else {
            ts::beep();
        }
    }
}

}  // namespace zv::setup
