// The two pieces of screen furniture every screen of PREPARO uses: the prompt lines inside
// the prompt box at the bottom of the screen, and the WARNING or ERROR message box over the
// middle of the screen.
#pragma once

#include <cstdint>

namespace zv::setup {

// Message table indexes; index 3 shows a WARNING box, the others an ERROR box.
enum class Message : int {
    CONFIG_NOT_WRITTEN = 0,
    NO_PLOT_FILE = 1,
    NO_DISPLAY_FILE = 2,
    QUIT_UNSAVED = 3,
    NO_MORE_DEVICES = 4,
};

const char* message_text(Message index);

// Blanks the three prompt lines (rows 22-24, columns 6-74) and writes the texts that are
// present (not null) at column 9. A text is cut where the box's right rule stands.
void show_prompt_lines(const char* text1, const char* text2, const char* text3);

// Shows the box with its message, waits for a key, puts the screen back as it was; returns
// the key (an extended key as its scan code). A reason (not null) stands on a line of its own
// under the message, cut to the width of the box, which is then one row taller.
std::uint8_t show_message_box(Message index, const char* reason = nullptr);

}  // namespace zv::setup
