// The main flow and the main menu of PREPARO.
#include "setup/main_menu.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "setup/attributes_screen.h"
#include "setup/config.h"
#include "setup/device_list.h"
#include "setup/message_box.h"
#include "setup/screen/text_screen.h"
#include "setup/selection_screen.h"

namespace zv::setup {

namespace ts = zv::textscreen;

namespace {

constexpr char TITLE[] = "Zandrel Vuvu - Configuration Set-up";
// Nineteen characters of text and six rule characters, 25 in all, so the title reads as part of
// the top rule it is written over.
const std::string MENU_TITLE = " PREPARO Main Menu " + std::string(6, '\xC4');
const std::string FILLER(9, '\xC4');
constexpr char MENU_LINE_1[] = "   A  Select Display Attributes       F4  Save ZV.CFG File";
constexpr char MENU_LINE_2[] = "   D  Select Display Options";
constexpr char MENU_LINE_3[] = "   O  Select Output Devices           Q   Quit PREPARO";

constexpr int SCAN_F4 = 62;
// The index of "Save" in MENU_LINE_1; with the prompt column 9 the notice begins at screen column
// 51. Moving the text in that line means changing this number too.
constexpr std::size_t NOTICE_INDENT = 42;

// The prompt box frame: rows 21 to 25, columns 5 to 75.
void draw_prompt_box() {
    const std::uint8_t attr = ts::attributes.attr_window;
    const std::string rule(69, '\xC4');
    ts::put_text_at(5, 21, attr, ("\xDA" + rule + "\xBF").c_str());
    for (int row = 22; row <= 24; ++row) {
        ts::put_char_at(5, row, 0xB3, attr);
        ts::put_char_at(75, row, 0xB3, attr);
    }
    ts::put_text_at(5, 25, attr, ("\xC0" + rule + "\xD9").c_str());
}

}  // namespace

MainFlow main_flow;

// Compares the text that would be written now with the text of the last successful save, so a
// setting changed and then changed back counts as saved. Settings read at start and not yet
// written in this run count as unsaved.
bool settings_saved() {
    return main_flow.saved && main_flow.saved_text == config_text();
}

void show_main_prompt() {
    const std::uint8_t attr = ts::attributes.attr_window;
    ts::put_text_at(8, 21, attr, MENU_TITLE.c_str());
    ts::put_text_at(65, 25, attr, FILLER.c_str());
    // The notice stands under "Save ZV.CFG File" of the first line.
    std::string line_2 = MENU_LINE_2;
    if (settings_saved()) {
        line_2.resize(NOTICE_INDENT, ' ');
        line_2 += SAVED_NOTICE;
    }
    show_prompt_lines(MENU_LINE_1, line_2.c_str(), MENU_LINE_3);
}

void draw_main_screen() {
    ts::clear_screen();
    ts::put_centred(TITLE, 1, ts::attributes.attr_title);
    const std::uint8_t window = ts::attributes.attr_window;
    for (int i = 0; i < ATTRIBUTE_COUNT; ++i) {
        ts::put_text_at(5, 3 + i, window, attribute_labels[i]);
        // These pointers are null until read_config has filled them, so the main screen must not
        // be drawn before it has run.
        ts::put_text_at(40, 3 + i, window, setup_settings.display_attributes[i]);
    }
    const std::uint8_t list = ts::attributes.attr_list;
    ts::put_text_at(5, 8, list, DISPLAY_OPTIONS_LABEL);
    ts::put_text_at(5, 9, list, OUTPUT_DEVICES_LABEL);
    ts::put_text_at(25, 8, list, setup_settings.display_selection.summary);
    ts::put_text_at(25, 9, list, setup_settings.output_selection.summary);
    draw_prompt_box();
    show_main_prompt();
}

// A key other than Y or y means no. The box has put the screen back by then, so the menu loop goes
// on without a redraw.
bool confirm_quit() {
    std::uint8_t key = show_message_box(Message::QUIT_UNSAVED);
    return key == 'Y' || key == 'y';
}

void save_config() {
    int error = write_config();
    // Set on each attempt, so a later successful save clears an earlier failure and with it exit
    // status 4.
    main_flow.save_error = error;
    if (error != 0) {
        show_message_box(Message::CONFIG_NOT_WRITTEN, std::strerror(error));
        return;
    }
    // Both fields must be set before show_main_prompt, which adds the notice only if
    // settings_saved finds a match. A failed save returns above and keeps the record of the last
    // good one.
    main_flow.saved = 1;
    main_flow.saved_text = config_text();
    show_main_prompt();
}

int main_menu() {
    draw_main_screen();
    for (;;) {
        std::uint8_t code = ts::read_console_char();
        // An extended key arrives as a zero followed by its scan code, F4 as 0 and then 62. A zero
        // with nothing waiting behind it goes on to the switch and beeps.
        if (code == 0 && ts::console_key_waiting()) {
            std::uint8_t scan = ts::read_console_char();
            if (scan == SCAN_F4) {
                save_config();
            } else {
                ts::beep();
            }
            continue;
        }
        if (code >= 'a' && code <= 'z') code = static_cast<std::uint8_t>(code - 'a' + 'A');
        switch (code) {
            case 'A':
                attributes_menu();
                break;
            case 'D':
                select_devices(display_list, setup_settings.display_selection);
                break;
            case 'O':
                select_devices(output_list, setup_settings.output_selection);
                break;
            case 'Q':
                if (settings_saved()) return EXIT_DONE;
                if (confirm_quit()) {
                    return main_flow.save_error != 0 ? EXIT_CONFIG_NOT_WRITTEN : EXIT_DONE;
                }
                break;
            default:
                ts::beep();
                break;
        }
    }
}

int set_up_main() {
    ts::init_attributes();
    ts::init_video();
    if (load_device_list(DISPLAY_FILE, display_list) < 0) {
        show_message_box(Message::NO_DISPLAY_FILE);
        return EXIT_NO_DISPLAY_FILE;
    }
    if (load_device_list(PLOT_FILE, output_list) < 0) {
        show_message_box(Message::NO_PLOT_FILE);
        return EXIT_NO_PLOT_FILE;
    }
    read_config();
    // Compares the list entries with the chosen names, so both lists and the settings must be
    // loaded first; run earlier, it would find nothing to mark.
    mark_chosen_entries();
    return main_menu();
}

}  // namespace zv::setup
