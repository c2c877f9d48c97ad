// The display attributes screen of PREPARO: Up and Down move between the four values (no
// wrap-around), Y and N set the current one, Esc returns to the main menu.
#include "setup/attributes_screen.h"

#include <cstdint>
#include <string>

#include "setup/config.h"
#include "setup/main_menu.h"
#include "setup/message_box.h"
#include "setup/screen/text_screen.h"

namespace zv::setup {

namespace ts = zv::textscreen;

namespace {

// Runs the key loop that edits the four display attributes. attributes_menu draws the prompts,
// then changes setup_settings directly on Y or N, so Esc leaves with the changes kept in memory
// and nothing written to disk here. The row being edited lives in attributes_screen.current, and
// show_attribute_value redraws a row after each change.
const std::string TITLE = " Help (PREPARO-1.0) " + std::string(2, '\xC4');
const std::string PROMPT_1 =
    "   \x18 \x19 Move Bar Up/Down                   Y/N  Set the Attribute";
constexpr char PROMPT_2[] = " ";
constexpr char PROMPT_3[] = "                         ESC  Exit to Main Menu";

constexpr int SCAN_UP = 72, SCAN_DOWN = 80;
constexpr std::uint8_t ESC = 27;

// Redraws the old row as normal before current changes, so only one row stays highlighted. The
// index is not checked here; the key loop tests the ends first.
void move_to(int index) {
    show_attribute_value(attributes_screen.current, false);
    attributes_screen.current = index;
    show_attribute_value(index, true);
}

}  // namespace

AttributesScreen attributes_screen;

void show_attribute_value(int index, bool highlighted) {
    const int row = 3 + index;
    // Blanks three cells first, or "No" written over "Yes" would leave its "s" behind.
    ts::put_text_at(40, row, ts::attributes.attr_window, "   ");
    ts::put_text_at(40, row,
                    highlighted ? ts::attributes.attr_selected : ts::attributes.attr_window,
                    setup_settings.display_attributes[index]);
}

void attributes_menu() {
    ts::put_text_at(8, 21, ts::attributes.attr_window, TITLE.c_str());
    show_prompt_lines(PROMPT_1.c_str(), PROMPT_2, PROMPT_3);
    AttributesScreen& s = attributes_screen;
    s.current = 0;
    show_attribute_value(0, true);
    for (;;) {
        std::uint8_t code = ts::read_console_char();
        // An arrow key arrives as a zero followed by its scan code. A zero with nothing waiting
        // falls through to the switch and beeps.
        if (code == 0 && ts::console_key_waiting()) {
            std::uint8_t scan = ts::read_console_char();
            if (scan == SCAN_UP && s.current > 0) {
                move_to(s.current - 1);
            } else if (scan == SCAN_DOWN && s.current < ATTRIBUTE_COUNT - 1) {
                move_to(s.current + 1);
            } else {
                ts::beep();
            }
            continue;
        }
        if (code >= 'a' && code <= 'z') code = static_cast<std::uint8_t>(code - 'a' + 'A');
        switch (code) {
            case ESC:
                show_attribute_value(s.current, false);
                show_main_prompt();
                return;
            case 'Y':
                // Stores YES itself, because config_text tests the value with == YES and writes
                // anything else as No.
                setup_settings.display_attributes[s.current] = YES;
                show_attribute_value(s.current, true);
                break;
            case 'N':
                setup_settings.display_attributes[s.current] = NO;
                show_attribute_value(s.current, true);
                break;
            default:
                ts::beep();
                break;
        }
    }
}

}  // namespace zv::setup
