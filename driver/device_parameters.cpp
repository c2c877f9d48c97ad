// The device parameter file reader: skips remarks, splits KEY = value lines, checks the UNIT
// line and hands every further line to the screen, plotter or raster family, whose keyword
// tables are searched by index. Every field keeps to its capacity.
#include "driver/device_parameters.h"

#include <cstring>

#include "driver/data_file.h"
#include "driver/errors.h"
#include "driver/heap.h"
#include "driver/module_binding.h"

namespace zv::driver {

namespace {

const char* const screen_keys[] = {"HIGH",
                                   "LOW",
                                   "BIOSMODE",
                                   "CRTCREG",
                                   "COLREG",
                                   "MODEREG",
                                   "XMODEREG",
                                   "COLOR",
                                   "MODE",
                                   "XMODE",
                                   "GRAFBASE",
                                   "PIXELPERBYTE",
                                   "BYTEPERROW",
                                   "NUMGRAFPAGE",
                                   "GRAFPAGESIZE",
                                   "VERSCRLEN",
                                   "EGAMODE",
                                   "SNAPSHOT",
                                   ""};
enum ScreenKey {
    S_HIGH,
    S_LOW,
    S_BIOSMODE,
    S_CRTCREG,
    S_COLREG,
    S_MODEREG,
    S_XMODEREG,
    S_COLOR,
    S_MODE,
    S_XMODE,
    S_GRAFBASE,
    S_PIXELPERBYTE,
    S_BYTEPERROW,
    S_NUMGRAFPAGE,
    S_GRAFPAGESIZE,
    S_VERSCRLEN,
    S_EGAMODE,
    S_SNAPSHOT
};

const char* const plotter_keys[] = {"HORRES", "VERRES", "MAXCOL", "PENDWN", "PENUP",
                                    "SELPEN", "CLSPTH", "PTTERM", "INIPLT", "ENDPLT",
                                    "DEVICE", "FILE",   ""};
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

const char* const raster_keys[] = {"DPIH",   "DPIV",   "WIDTH", "LENGTH", "NPASS",
                                   "MAXCOL", "DEVICE", "FILE",  "MEMORY", ""};
enum RasterKey { R_DPIH, R_DPIV, R_WIDTH, R_LENGTH, R_NPASS, R_MAXCOL, R_DEVICE, R_FILE, R_MEMORY };

bool is_blank_or_tab(char c) {
    return c == ' ' || c == '\t';
}

// Digits up to the first other character, modulo 65536; the sign already read.
std::uint16_t read_digits(const char* p, int base, bool negative) {
    std::uint16_t value = 0;
    for (;; ++p) {
        int d;
        char c = *p;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        value = static_cast<std::uint16_t>(value * base + d);
    }
    return negative ? static_cast<std::uint16_t>(-value) : value;
}

const char* skip_sign(const char* p, bool& negative) {
    while (is_blank_or_tab(*p)) ++p;
    negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    return p;
}

std::uint16_t parse_hex(const char* text) {
    bool negative;
    const char* p = skip_sign(text, negative);
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    return read_digits(p, 16, negative);
}

// The KB of the MEMORY key: decimal, saturating instead of wrapping, since a budget that
// wrapped round to a small one would make a large setting fail.
std::uint32_t parse_kilobytes(const char* text) {
    bool negative;
    const char* p = skip_sign(text, negative);
    std::uint64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<unsigned>(*p - '0');
        if (value > 0xFFFFFFFFu) value = 0xFFFFFFFFu;
    }
    return negative ? 0 : static_cast<std::uint32_t>(value);
}

void copy_cut(char* field, const char* value, std::size_t capacity) {
    std::size_t n = std::strlen(value);
    if (n > capacity) n = capacity;
    std::memcpy(field, value, n);
    field[n] = '\0';
}

// A plotter value that begins with an apostrophe loses it and ends before the next one.
const char* strip_apostrophes(char* value) {
    if (value[0] != '\'') return value;
    ++value;
    if (char* close = std::strchr(value, '\'')) *close = '\0';
    return value;
}

struct ScreenFamily {
    ScreenSettings* current;
};

void screen_line(ScreenFamily& family, const char* key, const char* value) {
    ScreenSettings& s = *family.current;
    int index = find_keyword(screen_keys, key);
    auto number = [&] { return parse_screen_number(value); };
    auto byte = [&] { return static_cast<std::uint8_t>(parse_screen_number(value) & 0xFF); };
    switch (index) {
        case S_HIGH:
            family.current = &settings.high;
            return;
        case S_LOW:
            family.current = &settings.low;
            return;
        case S_BIOSMODE:
            s.BIOSMODE = byte();
            return;
        case S_CRTCREG:
            s.CRTCREG = number();
            return;
        case S_COLREG:
            s.COLREG = number();
            return;
        case S_MODEREG:
            s.MODEREG = number();
            return;
        case S_XMODEREG:
            s.XMODEREG = number();
            return;
        case S_COLOR:
            s.COLOR = byte();
            return;
        case S_MODE:
            s.MODE = byte();
            return;
        case S_XMODE:
            s.XMODE = byte();
            return;
        case S_GRAFBASE:
            s.GRAFBASE = number();
            return;
        case S_PIXELPERBYTE:
            s.PIXELPERBYTE = number();
            return;
        case S_BYTEPERROW:
            s.BYTEPERROW = number();
            return;
        case S_NUMGRAFPAGE:
            s.NUMGRAFPAGE = number();
            return;
        case S_GRAFPAGESIZE:
            s.GRAFPAGESIZE = number();
            return;
        case S_VERSCRLEN:
            s.VERSCRLEN = number();
            return;
        case S_EGAMODE:
            s.EGAMODE = (value[0] == 'T' || value[0] == 't')   ? 1
                        : (value[0] == 'H' || value[0] == 'h') ? 2
                                                               : 0;
            return;
        case S_SNAPSHOT:
            copy_cut(settings.snapshot, value, sizeof settings.snapshot - 1);
            return;
        default:
            break;
    }
    if (std::strncmp(key, "REG", 3) == 0) {
        std::uint16_t n = parse_screen_number(key + 3);
        // The record has registers 0 to 24 only; a line naming another is ignored.
        if (n < CRTC_REGISTER_COUNT) s.crtc_registers[n] = byte();
    }
}

void plotter_line(const char* key, char* raw_value) {
    PlotterSettings& p = settings.plotter;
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
            copy_cut(p.DEVICE, value, PLOTTER_NAME_CAPACITY);
            return;
        case P_FILE:
            copy_cut(p.FILE, value, PLOTTER_NAME_CAPACITY);
            return;
        default:
            return;
    }
}

void raster_line(const char* key, const char* value) {
    RasterSettings& r = settings.raster;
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
            set_heap_budget_kb(parse_kilobytes(value));
            return;
        default:
            return;
    }
}

// 16 colours for the planar and colour-register methods; else one per bit combination of a
// pixel. A PIXELPERBYTE of 0 cannot be divided by and counts as 8 (two colours).
std::uint16_t colour_count_of(const ScreenSettings& s) {
    if (s.EGAMODE != 0) return 16;
    unsigned per_byte = s.PIXELPERBYTE == 0 ? 8 : s.PIXELPERBYTE;
    unsigned bits = 8 / per_byte;
    return static_cast<std::uint16_t>(1u << bits);
}

}  // namespace

std::uint16_t parse_decimal(const char* text) {
    bool negative;
    const char* p = skip_sign(text, negative);
    return read_digits(p, 10, negative);
}

std::uint16_t parse_screen_number(const char* text) {
    if (const char* dollar = std::strchr(text, '$')) return parse_hex(dollar + 1);
    return parse_decimal(text);
}

int find_keyword(const char* const* table, const char* key) {
    for (int i = 0; table[i][0] != '\0'; ++i) {
        if (std::strcmp(table[i], key) == 0) return i;
    }
    return -1;
}

bool next_parameter_line(char* buffer, dos::DosFile& stream) {
    for (;;) {
        if (dos::read_line(stream, buffer, 79) == 0) return false;
        char c = buffer[0];
        if (c == '\t' || c == '\n' || c == ' ' || c == '!') continue;
        return true;
    }
}

void split_parameter(char* line, char*& key, char*& value) {
    key = line;
    char* equals = std::strchr(line, '=');
    if (equals) {
        *equals = '\0';
        value = equals + 1;
        while (*value == ' ') ++value;
        if (char* lf = std::strchr(value, '\n')) *lf = '\0';
    } else {
        value = line + std::strlen(line);
    }
    char* out = key;
    for (char* in = key; *in; ++in) {
        if (*in == ' ') continue;
        *out++ = (*in >= 'a' && *in <= 'z') ? static_cast<char>(*in - 'a' + 'A') : *in;
    }
    *out = '\0';
}

void store_counted(std::uint8_t* field, const char* value, std::size_t capacity) {
    // field: count byte, `capacity` text bytes, one spare byte.
    std::uint8_t* text = field + 1;
    std::memset(text, 0, capacity + 1);
    std::size_t n = std::strlen(value);
    if (n > capacity) n = capacity;
    std::memcpy(text, value, n);
    for (std::size_t i = 0; i < n; ++i) {
        if (text[i] == 0xFF) {
            text[i] = '\r';
            // i + 1 is at most capacity: the spare byte takes the LF of a final FFh.
            text[i + 1] = '\n';
            break;
        }
    }
    std::size_t count = 0;
    while (count < capacity + 1 && text[count] != 0) ++count;
    field[0] = static_cast<std::uint8_t>(count);
}

UnitKind read_device_parameters(const char* name) {
    ScopedFile f;
    if (!open_data_file(f.file, name, dos::FileMode::TEXT)) {
        report_error(name, ErrorNumber::FILE_NOT_FOUND, data_file_error());
    }
    char line[80];
    char* key;
    char* value;
    if (!next_parameter_line(line, f.file)) {
        report_error(name, ErrorNumber::INVALID_PARAMETERS);
    }
    split_parameter(line, key, value);
    auto unit = static_cast<std::int16_t>(parse_decimal(value));
    if (std::strcmp(key, "UNIT") != 0 || unit < 0 || unit > 4) {
        report_error(name, ErrorNumber::INVALID_PARAMETERS);
    }
    auto kind = static_cast<UnitKind>(unit);
    settings.unit_kind = kind;
    ScreenFamily screen{&settings.high};
    while (next_parameter_line(line, f.file)) {
        split_parameter(line, key, value);
        switch (kind) {
            case UnitKind::SCREEN_HIGH:
            case UnitKind::SCREEN_LOW:
                screen_line(screen, key, value);
                break;
            case UnitKind::PEN_PLOTTER:
                plotter_line(key, value);
                break;
            default:
                raster_line(key, value);
                break;
        }
    }
    switch (kind) {
        case UnitKind::SCREEN_HIGH:
        case UnitKind::SCREEN_LOW:
            settings.high.colour_count = colour_count_of(settings.high);
            settings.low.colour_count = colour_count_of(settings.low);
            break;
        case UnitKind::PEN_PLOTTER:
            bind_vector_module(settings.plotter.FILE);
            break;
        default:
            bind_raster_module(settings.raster.FILE);
            break;
    }
    return kind;
}

}  // namespace zv::driver
