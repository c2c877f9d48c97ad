// The seam between the device-independent plot space and the back-ends: the four back-end
// operations, the device scale that each back-end's start sets, scale_coord, the pen action,
// and the dispatch table indexed by the back-end selector. A back-end is one unit that fills
// one BackendOps record and takes one line in the table (driver/backend_table.cpp).
#pragma once

#include <cstdint>

#include "driver/settings.h"

namespace zv::driver {

// The third argument of plot_to and the fifth of backend_line.
enum class PenAction : int { MOVE = 0, DRAW = 1, ERASE = -1 };

enum class BackendSelector : std::uint16_t {
    SCREEN_LOW = 0,   // unit kind 1
    SCREEN_HIGH = 1,  // unit kind 0
    PEN_PLOTTER = 2,  // unit kind 2
    RASTER = 3,       // unit kinds 3 and 4
};
constexpr int BACKEND_COUNT = 4;

struct BackendOps {
    // Once, from start_plotting; must set the device scale.
    void (*backend_start)(UnitKind kind);
    // Every clamped and scaled point, moves included; coordinates in device units.
    void (*backend_line)(std::uint16_t from_x, std::uint16_t from_y, std::uint16_t to_x,
                         std::uint16_t to_y, PenAction action);
    void (*backend_select_pen)(std::uint8_t pen);
    void (*backend_finish)();
};

// Device scale: a device coordinate is scale_coord(v, mul, div). 0 until a back-end starts.
struct DeviceScale {
    std::uint16_t x_mul, x_div, y_mul, y_div;
};
extern DeviceScale device_scale;

// v * m / d on unsigned 16-bit values with a 32-bit product; the product's high word is held
// below d so the quotient fits in 16 bits. d must not be 0 (0 gives 0).
std::uint16_t scale_coord(std::uint16_t v, std::uint16_t m, std::uint16_t d);

BackendSelector selector_for(UnitKind kind);

// The built-in back-ends (driver/backend_table.cpp); an empty slot is null.
extern const BackendOps* const builtin_backends[BACKEND_COUNT];

// The back-end of a selector, or null where none is built in.
const BackendOps* backend_for(BackendSelector selector);
// Replaces the back-end of a selector (tests put their own back-end here); null clears it.
void set_backend(BackendSelector selector, const BackendOps* ops);
// Puts the built-in table back.
void reset_backends();

}  // namespace zv::driver
