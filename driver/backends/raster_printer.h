// The raster printer back-end (unit kinds 3 and 4; unit kind 4 turns the picture a quarter
// turn): its start sets the page extents and the device scale, its lines go into the segment
// store (raster_store.h), and its finish is the band dump (dump_raster below), which prints the
// stored segments band by band from the top of the page down through the raster module.
#pragma once

#include <cstdint>

#include "driver/backend.h"
#include "driver/backends/raster_settings.h"
#include "driver/backends/raster_store.h"
#include "platform/cpu/module_cpu.h"

namespace zv::driver::raster {

void printer_start(UnitKind kind);
void printer_select_pen(std::uint8_t pen);
void printer_line(std::uint16_t x0, std::uint16_t y0, std::uint16_t x1, std::uint16_t y1,
                  PenAction action);

// The printer's finish: one last spill if runs exist, then band by band: take the records that
// reach the band (from the sorted store, or from the merged runs), drop the records the bands
// have passed, draw the rest in row order into the cleared band buffer, send the band. Records
// read from the runs that the heap cannot hold wait in an overflow scratch file, read again
// every band, so no drawing fails for lack of memory there. A break request ends the dump
// after the current band; then and at the normal end every block, the band buffer and every
// scratch file are given back, and ras_end is sent.
void dump_raster();

// Draws the segment from (x0, y0) to (x1, y1), y0 <= y1, in band rows 0 to last_band_row by
// Bresenham's method; rows outside the band are stepped over, not drawn. Each dot goes to the
// dot routine (ras_pixel unless a test replaced it). Columns beyond 16 bits are not drawn.
void draw_band_line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                    std::uint16_t colour, cpu::FarPtr buffer);

// Where draw_band_line sends each dot.
using DotRoutine = void (*)(std::uint16_t x, std::uint16_t y, std::uint16_t colour,
                            cpu::FarPtr buffer);
void set_dot_routine(DotRoutine routine);  // null: ras_pixel

}  // namespace zv::driver::raster

namespace zv::driver {
// The raster printer back-end of the unit table (unit kinds 3 and 4).
extern const Backend raster_printer_backend;
}  // namespace zv::driver
