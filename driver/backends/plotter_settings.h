// The pen plotter back-end's settings: the plotter settings record with its built-in defaults
// and the plotter family of the device parameter file (unit kind 2).
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/backend.h"

namespace zv::driver {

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

extern PlotterSettings plotter_settings;

PlotterSettings default_plotter();

// The plotter family of the device parameter file (the parameters of pen_plotter_backend).
void reset_plotter_settings();
void plotter_parameter_line(const char* key, char* value);
// Binds the vector module that FILE names.
void end_plotter_parameters(UnitKind kind);

}  // namespace zv::driver
