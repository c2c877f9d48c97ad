// PREPARO's text screen, window and keyboard layer: one 80x25 text page of character and
// attribute bytes written straight into the adapter's text memory at `screen_base` (through
// retrace-synchronised accesses while `snow_check` is 1), the output position, the one
// highlight bar shown by swapping the nibbles of its attribute bytes, saved screen areas under
// pop-up boxes, the colour and monochrome attribute sets, the beep and key reading.
//
// The application's operations take rows 1 to 25 (row 1 at the top) and columns 0 to 79; the
// vid_ operations take rows 0 to 24. Nothing is clipped: the caller keeps writes inside the
// page. No operation returns a status.
//
// Calling order: init_attributes, then init_video, once, before anything is drawn.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/textmode/pc_machine.h"

namespace zv::textscreen {

// The layer stands on the PC text machine of platform/textmode and uses its names as its own.
using namespace zv::textmode;

// The machine the layer works on.
PcMachine& pc();
// Installs a machine; the caller keeps it alive as long as the layer uses it.
void use_pc(PcMachine& machine);
// Installs the built-in headless machine (headless_pc.h) again.
void use_default_pc();

inline constexpr int SCREEN_COLUMNS = 80;
inline constexpr int SCREEN_ROWS = 25;
inline constexpr int ROW_BYTES = 160;
inline constexpr int PAGE_BYTES = 4000;
// Row of the BIOS cursor that keeps it off the 25-row page.
inline constexpr std::uint8_t HIDDEN_CURSOR_ROW = 27;

// The eight display attributes the application passes to the write operations.
struct AttributeSet {
    std::uint8_t attr_window = 0x07;    // frames, box lines, labels, titles, scroll bar track
    std::uint8_t attr_list = 0x07;      // option summary lines, device list entries
    std::uint8_t attr_header = 0x70;    // column headings of the device selection screen
    std::uint8_t attr_prompt = 0x07;    // the prompt lines in the bottom box
    std::uint8_t attr_thumb = 0x0F;     // the scroll position marker
    std::uint8_t attr_title = 0x0F;     // the program title
    std::uint8_t attr_selected = 0x70;  // the option value under the cursor
    std::uint8_t attr_message = 0x07;   // warning and error message boxes
};
inline constexpr AttributeSet COLOUR_ATTRIBUTES{0x17, 0x02, 0x74, 0x1E, 0x1F, 0x03, 0x71, 0x47};
inline constexpr AttributeSet MONO_ATTRIBUTES{0x07, 0x07, 0x70, 0x07, 0x0F, 0x0F, 0x70, 0x07};

extern AttributeSet attributes;

// Module state of the layer. Rows are 0-based here.
struct ScreenState {
    FarAddress screen_base{COLOUR_TEXT_SEGMENT, 0};  // cell (0, 0)
    std::uint16_t snow_check = 1;  // 1: every video memory access waits for a retrace
    std::int16_t output_row = 0;   // cell after the last character written
    std::int16_t output_column = 0;
    std::int16_t bar_row = 0;  // the highlight bar: row and inclusive columns
    std::int16_t bar_first = 0;
    std::int16_t bar_last = -1;
    std::uint16_t bar_shown = 0;
};
extern ScreenState screen;

// Puts the attribute set and the screen state back as they are before start-up (for tests).
void reset_text_screen();

// The host bytes of cell (column, row 0-24) at `screen_base`.
std::uint8_t* cell_address(int column, int row0);

// Area save buffer: six 16-bit little-endian words (bar_row, bar_first, bar_last, bar shown
// flag, output position row * 256 + column, cursor-visible flag), then the cells (character,
// attribute), width cells a row, top row first.
inline constexpr std::size_t SAVE_HEADER_BYTES = 12;
constexpr std::size_t save_buffer_bytes(int width, int height) {
    return SAVE_HEADER_BYTES + static_cast<std::size_t>(width) * height * 2;
}

// --- Start-up --------------------------------------------------------------------------
// Colour set when get_video_mode returns 3, monochrome set otherwise.
void init_attributes();
std::uint8_t get_video_mode();
// Detects the adapter, sets mode 3 on a colour adapter, fixes screen_base and snow_check,
// registers restore_screen_at_exit.
void init_video();
// Run at program exit: clear_screen, then the cursor to row 0, column 0.
void restore_screen_at_exit();

// --- Application operations (rows 1-25) -----------------------------------------------
void clear_screen();
void put_char_at(int column, int row, std::uint8_t character, std::uint8_t attribute);
void put_text_at(int column, int row, std::uint8_t attribute, const char* text);
void put_centred(const char* text, int row, std::uint8_t attribute);
void fill_area(int left, int top, int width, int height, std::uint8_t attribute);
void move_rows(int left, int first_source_row, int width, int rows, int first_destination_row);
// `buffer` holds at least save_buffer_bytes(width, height) bytes.
void save_area(std::uint8_t* buffer, int left, int top, int width, int height);
void restore_area(const std::uint8_t* buffer, int left, int top, int width, int height);
void set_bar(int first_column, int row, int width);
void show_bar();
// One key without echo: its code, or for an extended key its scan code.
std::uint8_t read_key();
void beep();

// --- Inner operations --------------------------------------------------------------------
void hide_bar();
void drop_bar();
void invert_bar();
void hide_cursor();
void show_cursor();
bool cursor_visible();
bool is_mono();
void speaker_tone();
void sync_put_cell(std::uint8_t* address, std::uint16_t cell);
void sync_copy_cells(std::uint8_t* destination, const std::uint8_t* source, int count);
void sync_invert_cells(std::uint8_t* address, int count);

// Low-level counterparts, rows 0-24. vid_put_char and vid_put_text take a negative column or
// row to mean the output position.
void vid_put_char(int column, int row0, std::uint8_t character, std::uint8_t attribute);
void vid_put_text(int column, int row0, const char* text, int length, std::uint8_t attribute);
void vid_fill(int left, int top0, int width, int height, std::uint8_t attribute);
void vid_move_rows(int left, int first_source_row0, int width, int rows,
                   int first_destination_row0);
void vid_save(std::uint8_t* buffer, int left, int top0, int width, int height);
void vid_restore(const std::uint8_t* buffer, int left, int top0, int width, int height);

// --- DOS console services for the application ------------------------------------------
// Function 08h: one code without echo (0 then the scan code for an extended key).
std::uint8_t read_console_char();
// Function 0Bh: true when a code is waiting.
bool console_key_waiting();
// Waits until a key is waiting, leaving it unread.
void wait_for_key();
// Console output of a zero-terminated text (CP437 bytes, LF as a new line) at the BIOS
// cursor, as DOS writes to standard output; a cursor off the page starts at the top-left cell.
void console_write(const char* text);

}  // namespace zv::textscreen
