// The device settings records of KARTOS: the unit kind, the two screen records (LOW and HIGH),
// the plotter record and the raster record, all global, filled with built-in defaults at start
// and then from the device parameter file. The raster record is also handed to the raster
// device module, which reads it from emulated memory, so it has a fixed little-endian byte
// layout; raster_settings_to_bytes / raster_settings_from_bytes convert it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zv::driver {

// The number on the UNIT line of a device parameter file.
enum class UnitKind : std::uint16_t {
    SCREEN_HIGH = 0,    // graphics screen using the HIGH record
    SCREEN_LOW = 1,     // graphics screen using the LOW record
    PEN_PLOTTER = 2,    // pen plotter
    RASTER = 3,         // dot-matrix raster printer
    RASTER_TURNED = 4,  // raster printer, picture turned a quarter turn
};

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

// A counted string field: byte 0 is the count, then up to `capacity` characters, then zero
// bytes. One spare byte after the text lets a value that ends in FFh at the very end of the
// field keep its CR LF (see store_counted) without reaching into the next field.
template <std::size_t capacity>
struct CountedField {
    static constexpr std::size_t CAPACITY = capacity;
    std::uint8_t bytes[capacity + 2];
    std::uint8_t count() const { return bytes[0]; }
    const char* text() const { return reinterpret_cast<const char*>(bytes + 1); }
};

using ShortCounted = CountedField<20>;
using LongCounted = CountedField<79>;

constexpr std::size_t PLOTTER_NAME_CAPACITY = 59;

struct PlotterSettings {
    std::uint16_t HORRES;  // plotter units per 1000 plot space units, across
    std::uint16_t VERRES;  // the same, upward
    std::uint16_t MAXCOL;  // number of pens
    ShortCounted PENDWN;
    ShortCounted PENUP;
    ShortCounted PTTERM;
    ShortCounted CLSPTH;
    ShortCounted SELPEN;
    LongCounted INIPLT;
    LongCounted ENDPLT;
    char DEVICE[PLOTTER_NAME_CAPACITY + 1];  // output device or file name
    char FILE[PLOTTER_NAME_CAPACITY + 1];    // vector device module file
};

constexpr std::size_t RASTER_NAME_CAPACITY = 20;
constexpr std::size_t RASTER_SETTINGS_BYTES = 70;

// Field offsets of the raster record as the raster module sees it.
namespace raster_offset {
constexpr std::size_t DPIH = 0, DPIV = 2, dots_across = 4, dots_down = 6, NPASS = 8,
                      last_band_row = 9, current_colour = 10, MAXCOL = 11, WIDTH = 12, LENGTH = 14,
                      left_offset = 16, spare_word = 18, DEVICE = 20, FILE = 42;
}

struct RasterSettings {
    std::uint16_t DPIH;  // dots per inch across
    std::uint16_t DPIV;  // dots per inch down the paper
    std::uint16_t dots_across;
    std::uint16_t dots_down;
    std::uint8_t NPASS;  // band height in 8-dot passes less one
    std::uint8_t last_band_row;
    std::uint8_t current_colour;
    std::uint8_t MAXCOL;   // number of colours
    std::uint16_t WIDTH;   // paper width in inches
    std::uint16_t LENGTH;  // paper length in inches
    std::uint16_t left_offset;
    std::uint16_t spare_word;
    char DEVICE[22];  // up to 20 characters and a zero byte
    char FILE[28];    // up to 20 characters and a zero byte
};

// Values of the WINDOW key other than a multiple.
constexpr std::uint16_t WINDOW_FIT = 0, WINDOW_FULL = 0xFFFF;

// The settings of the running program. Screen lines of a parameter file go to `high` until a
// LOW line switches to `low`.
struct DeviceSettings {
    ScreenSettings low;
    ScreenSettings high;
    PlotterSettings plotter;
    RasterSettings raster;
    // Screen-family key SNAPSHOT: a PNG file the screen finish writes; empty when not given.
    char snapshot[PLOTTER_NAME_CAPACITY + 1];
    // Screen-family keys WINDOW and ASPECT: the window's opening size (WINDOW_FIT, WINDOW_FULL
    // or a whole multiple of the picture) and whether the window keeps the PNG's shape
    // (SQUARE) instead of a 4:3 monitor's. Zero for both is the default.
    std::uint16_t window_size;
    bool square_aspect;
    UnitKind unit_kind;  // SCREEN_HIGH until a device parameter file has been read
};

extern DeviceSettings settings;

// Puts every record back to its built-in defaults.
void reset_settings();

ScreenSettings default_low_screen();
ScreenSettings default_high_screen();
PlotterSettings default_plotter();
RasterSettings default_raster();

// The raster record in its module layout (70 bytes, little-endian), and back.
std::array<std::uint8_t, RASTER_SETTINGS_BYTES> raster_settings_to_bytes(const RasterSettings& r);
RasterSettings raster_settings_from_bytes(const std::uint8_t* bytes);

}  // namespace zv::driver
