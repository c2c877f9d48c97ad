// The pen plotter back-end (unit kind 2): turns clamped, scaled segments into plotter
// commands. It sends the fixed strings of the plotter settings itself and leaves the points
// and the init string to the vector device module. A path stays open over connected
// segments; a move only closes it, and the pen-up travel goes out with the next drawn segment.
#pragma once

#include <cstdint>

#include "driver/backend.h"
#include "driver/backends/plotter_settings.h"
#include "platform/cpu/module_cpu.h"

namespace zv::driver {

struct PenPlotterState {
    std::uint16_t pen_up;  // 1 while no path is open, 0 while one is
    // The strings the module receives, placed in its memory at the start.
    cpu::FarPtr INIPLT, PENUP, PENDWN, PTTERM;
};

extern PenPlotterState pen_plotter;

void plotter_start(UnitKind kind);
void plotter_select_pen(std::uint8_t pen);
void plotter_line(std::uint16_t x0, std::uint16_t y0, std::uint16_t x1, std::uint16_t y1,
                  PenAction action);
void plotter_finish();

// The pen plotter back-end of the unit table (unit kind 2).
extern const Backend pen_plotter_backend;

}  // namespace zv::driver
