// The prompt lines and the message box, drawn through the text screen layer.
#include "setup/message_box.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "setup/screen/text_screen.h"

namespace zv::setup {

namespace ts = zv::textscreen;

namespace {

// Ordered by the values of Message, which message_text uses as the index: NO_PLOT_FILE is 1 and
// finds the second text. A new message needs its text at the matching place.
const char* const messages[] = {
    "Can't write ZV.CFG file",       "Can't open PLOT.DEV file",
    "Can't open DISPLAY.DEV file",   "ZV.CFG not updated..Quit anyway? (Y/N):",
    "Can't select any more devices",
};

// The message box lines, 51 characters each.
const std::string WARNING_TOP =
    "\xC9" + std::string(20, '\xCD') + " WARNING " + std::string(20, '\xCD') + "\xBB";
const std::string ERROR_TOP =
    "\xC9" + std::string(21, '\xCD') + " ERROR " + std::string(21, '\xCD') + "\xBB";
const std::string BOX_MIDDLE = "\xBA" + std::string(49, ' ') + "\xBA";
const std::string BOX_BOTTOM = "\xC8" + std::string(36, '\xCD') + " Press a Key \xBC";

// The rectangle that is saved and restored, columns 10 to 69; it is wider than the 51-character
// box drawn centred on the screen.
constexpr int BOX_LEFT = 10, BOX_TOP = 10, BOX_WIDTH = 60, BOX_HEIGHT = 3;
// A reason keeps a blank on each side inside the box's 49 columns.
constexpr std::size_t REASON_ROOM = 47;

constexpr int PROMPT_COLUMN = 9;
// Room from column 9 up to the box's right rule at column 75.
constexpr std::size_t PROMPT_ROOM = 75 - PROMPT_COLUMN;

}  // namespace

const char* message_text(Message index) {
    return messages[static_cast<int>(index)];
}

void show_prompt_lines(const char* text1, const char* text2, const char* text3) {
    const std::uint8_t attr = ts::attributes.attr_prompt;
    // Blanking first removes the tail of a longer earlier text and leaves the line of a null text
    // empty.
    ts::fill_area(6, 22, 69, 3, attr);
    const char* texts[] = {text1, text2, text3};
    for (int i = 0; i < 3; ++i) {
        if (!texts[i]) continue;
        // At most 66 characters are kept, so the last one lands in column 74, just left of the
        // rule.
        std::string text(texts[i], strnlen(texts[i], PROMPT_ROOM));
        ts::put_text_at(PROMPT_COLUMN, 22 + i, attr, text.c_str());
    }
}

std::uint8_t show_message_box(Message index, const char* reason) {
    const int height = reason ? BOX_HEIGHT + 1 : BOX_HEIGHT;
    // Sized for the taller box, so one fixed buffer serves both heights.
    std::uint8_t buffer[ts::save_buffer_bytes(BOX_WIDTH, BOX_HEIGHT + 1)];
    ts::save_area(buffer, BOX_LEFT, BOX_TOP, BOX_WIDTH, height);
    const std::uint8_t attr = ts::attributes.attr_message;
    const std::string& top = index == Message::QUIT_UNSAVED ? WARNING_TOP : ERROR_TOP;
    // Row 12 without a reason, row 13 with one.
    const int bottom = BOX_TOP + height - 1;
    ts::put_centred(top.c_str(), BOX_TOP, attr);
    for (int row = BOX_TOP + 1; row < bottom; ++row) {
        ts::put_centred(BOX_MIDDLE.c_str(), row, attr);
    }
    ts::put_centred(BOX_BOTTOM.c_str(), bottom, attr);
    // Written after the blank middle rows, which would otherwise wipe it out.
    ts::put_centred(message_text(index), BOX_TOP + 1, attr);
    if (reason) {
        std::string text(reason, strnlen(reason, REASON_ROOM));
        ts::put_centred(text.c_str(), BOX_TOP + 2, attr);
    }
    std::uint8_t key = ts::read_key();
    // Must name the same rectangle as save_area did, since the cells are packed row by row at that
    // width; the bar and the cursor come back with them.
    ts::restore_area(buffer, BOX_LEFT, BOX_TOP, BOX_WIDTH, height);
    return key;
}

}  // namespace zv::setup
