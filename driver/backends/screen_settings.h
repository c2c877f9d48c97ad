// The screen back-end's settings: the two screen settings records (LOW and HIGH) with their
// built-in defaults, the SNAPSHOT file name, and the screen family of the device parameter
// file (unit kinds 0 and 1), whose lines fill the HIGH record until a LOW line switches to the
// LOW record (and a HIGH line back).
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/backend.h"

namespace zv::driver {

constexpr std::size_t CRTC_REGISTER_COUNT = 25;

struct ScreenSettings {
    std::uint16_t GRAFBASE;      // segment of the graphics memory
    std::uint16_t CRTCREG;       // port of the CRTC index register
    std::uint16_t COLREG;        // port of the colour select register
    std::uint16_t MODEREG;       // port of the mode control register, 0: none
    std::uint16_t XMODEREG;      // port of an extra mode register, 0: none
    std::uint16_t GRAFPAGESIZE;  // one graphics page, in 16-byte paragraphs
    std::uint16_t colour_count;  // derived after the file is read
    std::uint16_t VERSCRLEN;     // vertical screen length in pixel rows
    std::uint16_t PIXELPERBYTE;
    std::uint16_t BYTEPERROW;
    std::uint16_t NUMGRAFPAGE;  // pages that pixel rows are spread over
    std::uint8_t crtc_registers[CRTC_REGISTER_COUNT];
    std::uint8_t COLOR;     // colour select register value
    std::uint8_t MODE;      // mode control register value
    std::uint8_t XMODE;     // extra mode register value
    std::uint8_t BIOSMODE;  // BIOS video mode to set
    std::uint8_t EGAMODE;   // drawing method 0, 1 or 2
};

constexpr std::size_t SNAPSHOT_NAME_CAPACITY = 59;

// Values of the WINDOW key other than a multiple.
constexpr std::uint16_t WINDOW_FIT = 0, WINDOW_FULL = 0xFFFF;

struct ScreenRecords {
    ScreenSettings low;
    ScreenSettings high;
    // Key SNAPSHOT: a PNG file the screen finish writes; empty when not given.
    char snapshot[SNAPSHOT_NAME_CAPACITY + 1];
    // Keys WINDOW and ASPECT: the window's opening size (WINDOW_FIT, WINDOW_FULL or a whole
    // multiple of the picture) and whether the window keeps the PNG's shape (SQUARE) instead
    // of a 4:3 monitor's. Zero for both is the default.
    std::uint16_t window_size;
    bool square_aspect;
};

extern ScreenRecords screen_settings;

ScreenSettings default_low_screen();
ScreenSettings default_high_screen();

// The screen family of the device parameter file (the parameters of screen_backend).
void reset_screen_settings();
void begin_screen_parameters(UnitKind kind);
void screen_parameter_line(const char* key, char* value);
void end_screen_parameters(UnitKind kind);

}  // namespace zv::driver
