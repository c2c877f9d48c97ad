// The virtual plot space: 10000 by 7000 units (7000 by 10000 turned), the clip window, the
// current point, and the calls that start the back-end of a unit kind, clamp and scale every
// point into a backend_line, pass pen selections and let the back-end finish.
#pragma once

#include <cstdint>

#include "driver/backend.h"

namespace zv::driver {

struct Point {
    std::int16_t x, y;
};

struct PlotSpace {
    bool turned;  // orientation flag not 0
    std::int16_t x_extent, y_extent;
    std::int16_t x_min, x_max, y_min, y_max;  // inclusive clip window
    Point current;
    BackendSelector selector;
    const BackendOps* active;  // null before start_plotting
};

extern PlotSpace plot_space;

// Back to the state at program start: current point (0, 0), no back-end, device scale 0.
void reset_plot_space();

void start_plotting(UnitKind kind, std::int16_t orientation_flag);
void plot_to(std::int16_t x, std::int16_t y, PenAction action);
void select_pen(std::uint8_t pen);
void finish_plotting();

// The device point of a plot space point (after clamping), for the active orientation.
void map_to_device(Point p, std::uint16_t& device_x, std::uint16_t& device_y);

}  // namespace zv::driver
