// The seam between the device-independent driver and the back-ends. A back-end is one file (or
// folder) under driver/backends/ that fills one Backend record: its name, the keys and records
// it reads from the device parameter file (ParameterFamily), and its four operations
// (BackendOps). One line in the unit table (driver/backend_table.cpp) gives it a UNIT number
// and a back-end selector. This file also holds the device scale that each back-end's start
// sets, scale_coord and the pen action.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zv::driver {

// The number on the UNIT line of a device parameter file. A back-end added later names its
// own number (UnitKind{5}) in its header.
enum class UnitKind : std::uint16_t {
    SCREEN_HIGH = 0,    // graphics screen using the HIGH record
    SCREEN_LOW = 1,     // graphics screen using the LOW record
    PEN_PLOTTER = 2,    // pen plotter
    RASTER = 3,         // dot-matrix raster printer
    RASTER_TURNED = 4,  // raster printer, picture turned a quarter turn
};

// The third argument of plot_to and the fifth of backend_line.
enum class PenAction : int { MOVE = 0, DRAW = 1, ERASE = -1 };

// The slot of a back-end's operations. A back-end added later takes the next free number
// (BackendSelector{4}) in its unit table line.
enum class BackendSelector : std::uint16_t {
    SCREEN_LOW = 0,   // unit kind 1
    SCREEN_HIGH = 1,  // unit kind 0
    PEN_PLOTTER = 2,  // unit kind 2
    RASTER = 3,       // unit kinds 3 and 4
};
// Selector values 0 to BACKEND_SELECTORS - 1 have a slot.
constexpr int BACKEND_SELECTORS = 16;

struct BackendOps {
    // Once, from start_plotting; must set the device scale.
    void (*backend_start)(UnitKind kind);
    // Every clamped and scaled point, moves included; coordinates in device units.
    void (*backend_line)(std::uint16_t from_x, std::uint16_t from_y, std::uint16_t to_x,
                         std::uint16_t to_y, PenAction action);
    void (*backend_select_pen)(std::uint8_t pen);
    void (*backend_finish)();
};

// A back-end's part of the device parameter file: its settings records, their built-in
// defaults and its keyword table. read_device_parameters hands it every KEY = value line after
// the UNIT line of a unit kind of this back-end.
struct ParameterFamily {
    // Puts the family's records back to their built-in defaults.
    void (*reset)();
    // Before the first line of a file; null when there is nothing to do.
    void (*begin)(UnitKind kind);
    // One line: the key normalised by split_parameter, the value after its "=" (a family may
    // change the value in place). Keys the family does not know are ignored.
    void (*line)(const char* key, char* value);
    // After the last line: derived fields, the device module. Reports its own errors and does
    // not return on one. Null when there is nothing to do.
    void (*end)(UnitKind kind);
};

struct Backend {
    const char* name;  // in messages: "The <name> back-end is not built into this KARTOS"
    ParameterFamily parameters;
    BackendOps ops;
    // Where the drawing goes when it is a file or a device, with -o applied; "" when nothing
    // is written (a screen that shows its picture in a window). Checked before the drawing
    // starts, so a place that cannot take it fails at once. Null: nothing to check.
    std::string (*output_place)();
};

// One line of the unit table: a UNIT number, the selector of the operations it runs on, and
// the back-end.
struct UnitEntry {
    UnitKind kind;
    BackendSelector selector;
    const Backend* backend;
};

// The built-in unit table (driver/backend_table.cpp).
extern const std::span<const UnitEntry> builtin_units;

// The unit table in use: the built-in one unless a test put its own in.
std::span<const UnitEntry> unit_table();
// Replaces the unit table (tests add their own back-end with it) and puts every selector's
// operations back to those of the table. The table must outlive its use.
void set_unit_table(std::span<const UnitEntry> units);
// The line of a unit kind, or null where the table has none.
const UnitEntry* unit_entry(UnitKind kind);

// The unit kind of the run: SCREEN_HIGH until a device parameter file has been read.
extern UnitKind unit_kind;

// Puts the records of every back-end in the unit table back to their built-in defaults and
// the unit kind back to SCREEN_HIGH. The records hold their defaults from program start.
void reset_settings();

// Device scale: a device coordinate is scale_coord(v, mul, div). 0 until a back-end starts.
struct DeviceScale {
    std::uint16_t x_mul, x_div, y_mul, y_div;
};
extern DeviceScale device_scale;

// v * m / d on unsigned 16-bit values with a 32-bit product; the product's high word is held
// below d so the quotient fits in 16 bits. d must not be 0 (0 gives 0). Inline: every point
// of every segment passes here twice.
inline std::uint16_t scale_coord(std::uint16_t v, std::uint16_t m, std::uint16_t d) {
    if (d == 0) return 0;
    std::uint32_t product = static_cast<std::uint32_t>(v) * m;
    std::uint32_t high = product >> 16;
    if (high >= d) product = (static_cast<std::uint32_t>(d - 1) << 16) | (product & 0xFFFF);
    return static_cast<std::uint16_t>(product / d);
}

// The selector of a unit kind's line; for a kind without one, a selector without a slot.
BackendSelector selector_for(UnitKind kind);

// The operations of a selector, or null where none are built in.
const BackendOps* backend_for(BackendSelector selector);
// Replaces the operations of a selector (tests put their own back-end here); null clears it.
void set_backend(BackendSelector selector, const BackendOps* ops);
// Puts the built-in unit table and its operations back.
void reset_backends();

}  // namespace zv::driver
