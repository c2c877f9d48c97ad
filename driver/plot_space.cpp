// start_plotting, plot_to with its clamping and the mapping of plot space points to device
// units (turned pages run the plot space's y axis along the device's x axis, reversed). The
// device point of the last line's end is kept, so that the next line, which as a rule starts
// there, scales only its new point.
#include "driver/plot_space.h"

#include <cstring>
#include <string>

#include "driver/errors.h"
#include "driver/stroke_font.h"
#include "platform/dos/console.h"

namespace zv::driver {

PlotSpace plot_space = {
    false, 10000, 7000, 0, 10000, 0, 7000, {0, 0}, BackendSelector::SCREEN_HIGH, nullptr};

namespace {

std::int16_t clamp(std::int16_t v, std::int16_t lo, std::int16_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// A plot space point with its device point, valid for the orientation and scale it was
// mapped with; a text moves the current point without a line, a new back-end sets a new
// scale, and either makes the kept point a different one.
struct MappedPoint {
    bool valid;
    bool turned;
    Point point;
    DeviceScale scale;
    std::uint16_t device_x, device_y;
};

MappedPoint last_end{};

bool same_scale(const DeviceScale& a, const DeviceScale& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

void reset_plot_space() {
    plot_space = PlotSpace{
        false, 10000, 7000, 0, 10000, 0, 7000, {0, 0}, BackendSelector::SCREEN_HIGH, nullptr};
    device_scale = DeviceScale{0, 0, 0, 0};
    last_end = MappedPoint{};
}

namespace {

// map_to_device, inline for plot_to.
inline void device_point(Point p, std::uint16_t& device_x, std::uint16_t& device_y) {
    const DeviceScale& s = device_scale;
    if (plot_space.turned) {
        auto reversed = static_cast<std::uint16_t>(plot_space.y_extent - p.y);
        device_x = scale_coord(reversed, s.x_mul, s.x_div);
        device_y = scale_coord(static_cast<std::uint16_t>(p.x), s.y_mul, s.y_div);
    } else {
        device_x = scale_coord(static_cast<std::uint16_t>(p.x), s.x_mul, s.x_div);
        device_y = scale_coord(static_cast<std::uint16_t>(p.y), s.y_mul, s.y_div);
    }
}

}  // namespace

void map_to_device(Point p, std::uint16_t& device_x, std::uint16_t& device_y) {
    device_point(p, device_x, device_y);
}

void start_plotting(UnitKind kind, std::int16_t orientation_flag) {
    load_default_font();
    plot_space.turned = orientation_flag != 0;
    plot_space.x_extent = plot_space.turned ? 7000 : 10000;
    plot_space.y_extent = plot_space.turned ? 10000 : 7000;
    const UnitEntry* unit = unit_entry(kind);
    if (!unit) {
        report_error("", ErrorNumber::INVALID_UNIT);
    }
    plot_space.selector = unit->selector;
    plot_space.active = backend_for(plot_space.selector);
    if (!plot_space.active) {
        std::string line = std::string("The ") + (unit->backend ? unit->backend->name : "") +
                           " back-end is not built into this KARTOS";
        dos::console_write_line(line.c_str());
        report_error("", ErrorNumber::INVALID_UNIT);
    }
    plot_space.active->backend_start(kind);
    plot_space.x_min = 0;
    plot_space.x_max = plot_space.x_extent;
    plot_space.y_min = 0;
    plot_space.y_max = plot_space.y_extent;
    select_pen(0);
}

void plot_to(std::int16_t x, std::int16_t y, PenAction action) {
    Point to{clamp(x, plot_space.x_min, plot_space.x_max),
             clamp(y, plot_space.y_min, plot_space.y_max)};
    std::uint16_t fx, fy, tx, ty;
    const Point from = plot_space.current;
    if (last_end.valid && last_end.point.x == from.x && last_end.point.y == from.y &&
        last_end.turned == plot_space.turned && same_scale(last_end.scale, device_scale)) {
        fx = last_end.device_x;
        fy = last_end.device_y;
    } else {
        device_point(from, fx, fy);
    }
    device_point(to, tx, ty);
    last_end = MappedPoint{true, plot_space.turned, to, device_scale, tx, ty};
    if (plot_space.active) plot_space.active->backend_line(fx, fy, tx, ty, action);
    plot_space.current = to;
}

void select_pen(std::uint8_t pen) {
    if (plot_space.active) plot_space.active->backend_select_pen(pen);
}

void finish_plotting() {
    if (plot_space.active) plot_space.active->backend_finish();
}

}  // namespace zv::driver
