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

// scale_coord for one axis with the division done as a multiplication by the divisor's
// reciprocal, the same quotient for every operand: the product p is below d * 2^16 < 2^32
// after its guard, and with R = ceil(2^48 / d) = 2^48 / d + e (0 <= e < 1),
// p * R / 2^48 = p / d + p * e / 2^48, where the added part is below 2^-16 < 1/d, less than
// what p / d lacks of the next integer. So floor(p * R / 2^48) = floor(p / d).
struct AxisScale {
    std::uint32_t mul = 0, div = 0;
    std::uint64_t reciprocal = 0;  // 0 for div 0, whose coordinates are all 0

    AxisScale() = default;
    AxisScale(std::uint16_t m, std::uint16_t d)
        : mul(m), div(d), reciprocal(d == 0 ? 0 : ((std::uint64_t{1} << 48) + d - 1) / d) {}

    std::uint16_t operator()(std::uint16_t v) const {
        std::uint32_t product = v * mul;
        if ((product >> 16) >= div) product = ((div - 1) << 16) | (product & 0xFFFF);
        return static_cast<std::uint16_t>(static_cast<unsigned __int128>(product) * reciprocal >>
                                          48);
    }
};

// The mapping of plot space points to device points: the device scale and orientation it was
// made for (a new back-end sets a new scale), and a number that changes with each new
// mapping, so that a kept device point can tell whether it is still the right one.
struct Mapping {
    std::uint64_t scale_bits = 0;  // device_scale as one word
    bool turned = false;
    bool made = false;
    std::uint32_t number = 0;
    AxisScale x, y;
};

Mapping mapping;

std::uint64_t scale_bits(const DeviceScale& s) {
    static_assert(sizeof s == sizeof(std::uint64_t));
    std::uint64_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    return bits;
}

// Makes the mapping for the present scale and orientation.
[[gnu::noinline]] void make_mapping(std::uint64_t bits) {
    const DeviceScale& s = device_scale;
    mapping.made = true;
    mapping.scale_bits = bits;
    mapping.turned = plot_space.turned;
    ++mapping.number;
    mapping.x = AxisScale(s.x_mul, s.x_div);
    mapping.y = AxisScale(s.y_mul, s.y_div);
}

// The mapping for the present scale and orientation, made again where they changed.
inline const Mapping& current_mapping() {
    const std::uint64_t bits = scale_bits(device_scale);
    if (!mapping.made || mapping.scale_bits != bits || mapping.turned != plot_space.turned)
        [[unlikely]]
        make_mapping(bits);
    return mapping;
}

// The device point of the last line's end, for the mapping numbered `mapping_number`; a text
// moves the current point without a line, which makes the kept point a different one.
struct MappedPoint {
    bool valid;
    std::uint32_t mapping_number;
    Point point;
    std::uint16_t device_x, device_y;
};

MappedPoint last_end{};

bool same_point(Point a, Point b) {
    return a.x == b.x && a.y == b.y;
}

}  // namespace

void reset_plot_space() {
    plot_space = PlotSpace{
        false, 10000, 7000, 0, 10000, 0, 7000, {0, 0}, BackendSelector::SCREEN_HIGH, nullptr};
    device_scale = DeviceScale{0, 0, 0, 0};
    last_end = MappedPoint{};
    mapping = Mapping{};
}

namespace {

// map_to_device, inline for plot_to.
inline void device_point(const Mapping& m, Point p, std::uint16_t& device_x,
                         std::uint16_t& device_y) {
    if (m.turned) {
        auto reversed = static_cast<std::uint16_t>(plot_space.y_extent - p.y);
        device_x = m.x(reversed);
        device_y = m.y(static_cast<std::uint16_t>(p.x));
    } else {
        device_x = m.x(static_cast<std::uint16_t>(p.x));
        device_y = m.y(static_cast<std::uint16_t>(p.y));
    }
}

}  // namespace

void map_to_device(Point p, std::uint16_t& device_x, std::uint16_t& device_y) {
    device_point(current_mapping(), p, device_x, device_y);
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

namespace {

// The device point of the current point where the kept one is not it.
[[gnu::noinline]] std::uint32_t start_point() {
    std::uint16_t x, y;
    device_point(mapping, plot_space.current, x, y);
    return std::uint32_t{x} | std::uint32_t{y} << 16;
}

}  // namespace

void plot_to(std::int16_t x, std::int16_t y, PenAction action) {
    const Point to{clamp(x, plot_space.x_min, plot_space.x_max),
                   clamp(y, plot_space.y_min, plot_space.y_max)};
    const Mapping& m = current_mapping();
    std::uint16_t fx = last_end.device_x, fy = last_end.device_y, tx, ty;
    // As a rule the line starts where the last one ended.
    if (!last_end.valid || last_end.mapping_number != m.number ||
        !same_point(last_end.point, plot_space.current)) [[unlikely]] {
        const std::uint32_t from = start_point();
        fx = static_cast<std::uint16_t>(from);
        fy = static_cast<std::uint16_t>(from >> 16);
    }
    device_point(m, to, tx, ty);
    last_end = MappedPoint{true, m.number, to, tx, ty};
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
