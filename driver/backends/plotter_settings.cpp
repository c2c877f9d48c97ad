// The plotter record's built-in defaults and the plotter family of the device parameter file:
// its keyword table, searched by index, the apostrophe rule of its string values, and the
// vector module that FILE names, bound at the end.
#include "driver/backends/plotter_settings.h"

#include <cstring>

#include "driver/device_parameters.h"
#include "driver/module_binding.h"

namespace zv::driver {

namespace {

// Holds the plotter record and fills it from keyword lines. A reset puts the defaults back, each
// line is then looked up in this table and stored in its field, and the end step binds the module
// that FILE names by then. Numbers are parsed as they stand, while text values first go through
// the apostrophe rule and are stored up to their field's capacity.
const char* const plotter_keys[] = {"HORRES", "VERRES", "MAXCOL", "PENDWN", "PENUP",
                                    "SELPEN", "CLSPTH", "PTTERM", "INIPLT", "ENDPLT",
                                    "DEVICE", "FILE",   ""};
// The values are indexes into plotter_keys, so both lists must keep the same order: "PENDWN" is
// entry 3 and P_PENDWN is 3. A keyword added to one has to go at the same place in the other.
enum PlotterKey {
    P_HORRES,
    P_VERRES,
    P_MAXCOL,
    P_PENDWN,
    P_PENUP,
    P_SELPEN,
    P_CLSPTH,
    P_PTTERM,
    P_INIPLT,
    P_ENDPLT,
    P_DEVICE,
    P_FILE
};

// A plotter value that begins with an apostrophe loses it and ends before the next one.
const char* strip_apostrophes(char* value) {
    // Works in the caller's buffer and returns a pointer into it. 'PU;' with both apostrophes
    // becomes PU; and anything after the second is dropped; without a second one the value runs to
    // its end.
    if (value[0] != '\'') return value;
    ++value;
    if (char* close = std::strchr(value, '\'')) *close = '\0';
    return value;
}

// Does no bounds check: the text must be shorter than field_size, to leave room for the count
// byte, and at most 255 characters. Clearing the field first gives the zero bytes that
// CountedField promises after the text.
void put_counted_default(std::uint8_t* field, std::size_t field_size, const char* text) {
    std::memset(field, 0, field_size);
    std::size_t n = std::strlen(text);
    field[0] = static_cast<std::uint8_t>(n);
    std::memcpy(field + 1, text, n);
}

}  // namespace

PlotterSettings default_plotter() {
    PlotterSettings p{};
    p.HORRES = 1000;
    p.VERRES = 1000;
    p.MAXCOL = 8;
    put_counted_default(p.PENDWN.bytes, sizeof p.PENDWN.bytes, ";PD");
    put_counted_default(p.PENUP.bytes, sizeof p.PENUP.bytes, ";PU");
    put_counted_default(p.PTTERM.bytes, sizeof p.PTTERM.bytes, ",");
    put_counted_default(p.CLSPTH.bytes, sizeof p.CLSPTH.bytes, "");
    put_counted_default(p.SELPEN.bytes, sizeof p.SELPEN.bytes, ";SP");
    put_counted_default(p.INIPLT.bytes, sizeof p.INIPLT.bytes, "IN;SP1;PA");
    put_counted_default(p.ENDPLT.bytes, sizeof p.ENDPLT.bytes, ";SP0;");
    std::strcpy(p.DEVICE, "COM1");
    std::strcpy(p.FILE, "PENPLOT.VEC");
    return p;
}

// The record holds its defaults from program start.
PlotterSettings plotter_settings = default_plotter();

void reset_plotter_settings() {
    // Replaces the whole record, so a keyword that the next lines leave out has its default and
    // not a value from before.
    plotter_settings = default_plotter();
}

void plotter_parameter_line(const char* key, char* raw_value) {
    PlotterSettings& p = plotter_settings;
    int index = find_keyword(plotter_keys, key);
    switch (index) {
        case P_HORRES:
            p.HORRES = parse_decimal(raw_value);
            return;
        case P_VERRES:
            p.VERRES = parse_decimal(raw_value);
            return;
        case P_MAXCOL:
            p.MAXCOL = parse_decimal(raw_value);
            return;
        // Text keywords and unknown ones both go on from here; the second switch ignores the
        // unknown ones.
        default:
            break;
    }
    const char* value = strip_apostrophes(raw_value);
    switch (index) {
        case P_PENDWN:
            store_counted(p.PENDWN.bytes, value, ShortCounted::CAPACITY);
            return;
        case P_PENUP:
            store_counted(p.PENUP.bytes, value, ShortCounted::CAPACITY);
            return;
        case P_SELPEN:
            store_counted(p.SELPEN.bytes, value, ShortCounted::CAPACITY);
            return;
        case P_CLSPTH:
            store_counted(p.CLSPTH.bytes, value, ShortCounted::CAPACITY);
            return;
        case P_PTTERM:
            store_counted(p.PTTERM.bytes, value, ShortCounted::CAPACITY);
            return;
        case P_INIPLT:
            store_counted(p.INIPLT.bytes, value, LongCounted::CAPACITY);
            return;
        case P_ENDPLT:
            store_counted(p.ENDPLT.bytes, value, LongCounted::CAPACITY);
            return;
        case P_DEVICE:
            // The capacity leaves out the closing zero: 59 characters in a 60-byte array.
            copy_cut(p.DEVICE, value, PLOTTER_NAME_CAPACITY);
            return;
        case P_FILE:
            copy_cut(p.FILE, value, PLOTTER_NAME_CAPACITY);
            return;
        default:
            return;
    }
}

void end_plotter_parameters(UnitKind) {
    // Binding waits for the end because a FILE line may stand anywhere among the others, and the
    // last one counts; done earlier, it could bind the default module instead.
    bind_vector_module(plotter_settings.FILE);
}

}  // namespace zv::driver
