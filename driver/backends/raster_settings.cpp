// The raster record's built-in defaults, its module byte layout, and the raster family of the
// device parameter file: its keyword table, searched by index (with MEMORY, the heap budget),
// and the raster module that FILE names, bound at the end.
#include "driver/backends/raster_settings.h"

#include <cstring>

#include "driver/device_parameters.h"
#include "driver/errors.h"
#include "driver/heap.h"
#include "driver/module_binding.h"

namespace zv::driver {

namespace {

// The position of a keyword here is the case number raster_parameter_line switches on, so a new
// keyword needs the same place in RasterKey, ahead of the closing empty entry.
const char* const raster_keys[] = {"DPIH",   "DPIV",   "WIDTH", "LENGTH", "NPASS",
                                   "MAXCOL", "DEVICE", "FILE",  "MEMORY", ""};
enum RasterKey { R_DPIH, R_DPIV, R_WIDTH, R_LENGTH, R_NPASS, R_MAXCOL, R_DEVICE, R_FILE, R_MEMORY };

// Low byte first whatever the host's byte order: 0x1234 is stored as 0x34, 0x12.
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

std::uint16_t get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

RasterSettings default_raster() {
    // Zeroing the record first also clears the name bytes past each terminator, which
    // raster_settings_to_bytes copies out.
    RasterSettings r{};
    r.DPIH = 120;
    r.DPIV = 72;
    r.dots_across = 0;
    r.dots_down = 0;
    r.NPASS = 0;
    // Agrees with NPASS 0: one pass of 8 dots, rows 0 to 7. An NPASS line in the parameter file
    // changes NPASS alone, not this field.
    r.last_band_row = 7;
    r.current_colour = 1;
    r.MAXCOL = 1;
    r.WIDTH = 8;
    r.LENGTH = 10;
    r.left_offset = 0;
    r.spare_word = 1;
    std::strcpy(r.DEVICE, "LPT1");
    std::strcpy(r.FILE, "EPSIBM.RAS");
    return r;
}

// The record holds its defaults from program start.
RasterSettings raster_settings = default_raster();

// Replaces the whole record, so no value of an earlier parameter file stays. The heap budget set
// by MEMORY lies outside the record and is not reset here.
void reset_raster_settings() {
    raster_settings = default_raster();
}

void raster_parameter_line(const char* key, char* value) {
    RasterSettings& r = raster_settings;
    switch (find_keyword(raster_keys, key)) {
        case R_DPIH:
            r.DPIH = parse_decimal(value);
            return;
        case R_DPIV:
            r.DPIV = parse_decimal(value);
            return;
        case R_WIDTH:
            r.WIDTH = parse_decimal(value);
            return;
        case R_LENGTH:
            r.LENGTH = parse_decimal(value);
            return;
        case R_NPASS:
            // Only the low byte is kept, so 256 becomes 0; MAXCOL is cut the same way.
            r.NPASS = static_cast<std::uint8_t>(parse_decimal(value) & 0xFF);
            return;
        case R_MAXCOL:
            r.MAXCOL = static_cast<std::uint8_t>(parse_decimal(value) & 0xFF);
            return;
        case R_DEVICE:
            copy_cut(r.DEVICE, value, RASTER_NAME_CAPACITY);
            return;
        case R_FILE:
            copy_cut(r.FILE, value, RASTER_NAME_CAPACITY);
            return;
        case R_MEMORY:
            // Goes to the heap, not into the record. create_segment_store sizes its blocks from
            // this budget, so the line must be read before the store is created.
            set_heap_budget_kb(parse_kilobytes(value));
            return;
        // An unknown keyword leaves the record as it was.
        default:
            return;
    }
}

// Binding waits for the end of the parameters, so the last FILE line wins, and without one the
// default name is bound. The unit kind makes no difference.
void end_raster_parameters(UnitKind) {
    bind_raster_module(raster_settings.FILE);
}

// Fields are placed one by one by offset, so the layout does not depend on the compiler's padding.
// FILE starts at 42 and takes 28 bytes, ending exactly at 70; a resized field means new offsets
// and a new total.
std::array<std::uint8_t, RASTER_SETTINGS_BYTES> raster_settings_to_bytes(const RasterSettings& r) {
    namespace o = raster_offset;
    std::array<std::uint8_t, RASTER_SETTINGS_BYTES> b{};
    put16(&b[o::DPIH], r.DPIH);
    put16(&b[o::DPIV], r.DPIV);
    put16(&b[o::dots_across], r.dots_across);
    put16(&b[o::dots_down], r.dots_down);
    b[o::NPASS] = r.NPASS;
    b[o::last_band_row] = r.last_band_row;
    b[o::current_colour] = r.current_colour;
    b[o::MAXCOL] = r.MAXCOL;
    put16(&b[o::WIDTH], r.WIDTH);
    put16(&b[o::LENGTH], r.LENGTH);
    put16(&b[o::left_offset], r.left_offset);
    put16(&b[o::spare_word], r.spare_word);
    std::memcpy(&b[o::DEVICE], r.DEVICE, sizeof r.DEVICE);
    std::memcpy(&b[o::FILE], r.FILE, sizeof r.FILE);
    return b;
}

// The caller must supply all 70 bytes, as no length is passed. Both name arrays are copied whole,
// terminators included.
RasterSettings raster_settings_from_bytes(const std::uint8_t* b) {
    namespace o = raster_offset;
    RasterSettings r{};
    r.DPIH = get16(b + o::DPIH);
    r.DPIV = get16(b + o::DPIV);
    r.dots_across = get16(b + o::dots_across);
    r.dots_down = get16(b + o::dots_down);
    r.NPASS = b[o::NPASS];
    r.last_band_row = b[o::last_band_row];
    r.current_colour = b[o::current_colour];
    r.MAXCOL = b[o::MAXCOL];
    r.WIDTH = get16(b + o::WIDTH);
    r.LENGTH = get16(b + o::LENGTH);
    r.left_offset = get16(b + o::left_offset);
    r.spare_word = get16(b + o::spare_word);
    std::memcpy(r.DEVICE, b + o::DEVICE, sizeof r.DEVICE);
    std::memcpy(r.FILE, b + o::FILE, sizeof r.FILE);
    return r;
}

}  // namespace zv::driver
