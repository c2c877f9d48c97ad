// The raster printer back-end's settings: the raster settings record with its built-in
// defaults, and the raster family of the device parameter file (unit kinds 3 and 4). The
// record is also handed to the raster device module, which reads it from emulated memory, so
// it has a fixed little-endian byte layout of 70 bytes; raster_settings_to_bytes and
// raster_settings_from_bytes convert it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "driver/backend.h"

namespace zv::driver {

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

extern RasterSettings raster_settings;

RasterSettings default_raster();

// The raster record in its module layout (70 bytes, little-endian), and back.
std::array<std::uint8_t, RASTER_SETTINGS_BYTES> raster_settings_to_bytes(const RasterSettings& r);
RasterSettings raster_settings_from_bytes(const std::uint8_t* bytes);

// The raster family of the device parameter file (the parameters of raster_printer_backend).
void reset_raster_settings();
void raster_parameter_line(const char* key, char* value);
// Binds the raster module that FILE names.
void end_raster_parameters(UnitKind kind);

}  // namespace zv::driver
