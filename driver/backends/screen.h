// The screen back-end: draws a graph on the PC's graphics screen (unit kinds 0 and 1). It
// knows no adapter by name: the screen settings record gives the BIOS mode, the ports and
// register values to program and the layout of video memory, and EGAMODE picks one of three
// pixel write methods (plain read-modify-write, EGA planar through the graphics controller
// and sequencer, or a colour set through two extra CRTC registers of the monochrome CRTC).
// It draws through the emulated video hardware of platform/video.
#pragma once

#include <cstdint>

#include "driver/backend.h"
#include "driver/backends/screen_settings.h"
#include "platform/video/live_view.h"
#include "platform/video/machine.h"

namespace zv::driver {

// The screen state: a copy of the selected settings record and what is derived from it.
struct ScreenState {
    ScreenSettings s;
    std::uint16_t max_x;
    unsigned pixel_shift;      // floor_log2(PIXELPERBYTE)
    unsigned page_shift;       // floor_log2(NUMGRAFPAGE)
    unsigned page_size_shift;  // floor_log2(GRAFPAGESIZE)
    std::uint8_t saved_video_mode;
    std::uint8_t current_colour;
};

extern ScreenState screen_state;

// Where the back-end draws and how it shows the result. Tests give their own machine and
// keep the window shut.
struct ScreenEnvironment {
    video::VideoMachine* machine = nullptr;  // null: the program's machine
    bool allow_window = true;
    video::LiveView view;
};

extern ScreenEnvironment screen_environment;

// floor_log2(n): 0 for 0, else the number of halvings after which n becomes 0, less one.
unsigned floor_log2(std::uint16_t n);

void screen_start(UnitKind kind);
void screen_select_pen(std::uint8_t pen);
void screen_line(std::uint16_t x0, std::uint16_t y0, std::uint16_t x1, std::uint16_t y1,
                 PenAction action);
void screen_finish();
// Gives the window its options from the device file and its title; before the first mode set.
void screen_prepare_window();

// Inner operations.
void program_video();
void clear_graphics_pages();
// Rows r count downwards from the top row.
void screen_draw_line(std::int16_t x0, std::int16_t r0, std::int16_t x1, std::int16_t r1,
                      std::uint8_t colour);

// The machine the back-end draws on.
video::VideoMachine& screen_machine();

// The screen back-end of the unit table (unit kinds 0 and 1).
extern const Backend screen_backend;

}  // namespace zv::driver
