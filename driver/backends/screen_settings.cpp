// The screen records' built-in defaults and the screen family of the device parameter file:
// its keyword table, searched by index, and the colour count derived at the end.
#include "driver/backends/screen_settings.h"

#include <strings.h>

#include <cstring>

#include "driver/device_parameters.h"

namespace zv::driver {

namespace {

// An entry's position here is the index that screen_parameter_line switches on through ScreenKey,
// so a new key must go in at the same place in both lists. The REGn keys are not listed; they are
// handled once the table has no match.
const char* const screen_keys[] = {
    "HIGH",      "LOW",          "BIOSMODE",   "CRTCREG",     "COLREG",
    "MODEREG",   "XMODEREG",     "COLOR",      "MODE",        "XMODE",
    "GRAFBASE",  "PIXELPERBYTE", "BYTEPERROW", "NUMGRAFPAGE", "GRAFPAGESIZE",
    "VERSCRLEN", "EGAMODE",      "SNAPSHOT",   "WINDOW",      "ASPECT",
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
    S_SNAPSHOT,
    S_WINDOW,
    S_ASPECT
};

// WINDOW = FIT | FULL | N: a multiple from 1 to 16; anything else fits the desktop.
std::uint16_t parse_window_size(const char* value) {
    // Only the first four characters are compared, in either case. Text that starts with no digit,
    // such as FIT, leaves n at 0, which is WINDOW_FIT.
    if (strncasecmp(value, "FULL", 4) == 0) return WINDOW_FULL;
    unsigned n = 0;
    // The loop stops once n exceeds 16, so a long row of digits cannot overflow: "170" stops at 17
    // and gives WINDOW_FIT. Characters after the digits are ignored.
    for (const char* p = value; *p >= '0' && *p <= '9' && n <= 16; ++p) n = n * 10 + (*p - '0');
    return n <= 16 ? static_cast<std::uint16_t>(n) : WINDOW_FIT;
}

// The record that screen lines go to: HIGH at the start of every file.
ScreenSettings* current = &screen_settings.high;

// 16 colours for the planar and colour-register methods; else one per bit combination of a
// pixel. A PIXELPERBYTE of 0 cannot be divided by and counts as 8 (two colours).
std::uint16_t colour_count_of(const ScreenSettings& s) {
    if (s.EGAMODE != 0) return 16;
    // With 8 pixels per byte a pixel has 1 bit and 2 colours, with 4 it has 2 bits and 4 colours,
    // with 1 it has 8 bits and 256. A value above 8 gives 0 bits and so a count of 1.
    unsigned per_byte = s.PIXELPERBYTE == 0 ? 8 : s.PIXELPERBYTE;
    unsigned bits = 8 / per_byte;
    return static_cast<std::uint16_t>(1u << bits);
}

}  // namespace

ScreenSettings default_low_screen() {
    // Value-initialisation clears the whole record, so the CRTC registers beyond the twelve copied
    // below stay 0.
    ScreenSettings s{};
    s.GRAFBASE = 0xB800;
    s.CRTCREG = 0x3D4;
    s.COLREG = 0x3D9;
    s.MODEREG = 0;
    s.XMODEREG = 0;
    // In paragraphs: 0x200 * 16 is 8192 bytes. Each of the two pages takes half of 200 rows of 80
    // bytes, 8000 bytes, and so fits.
    s.GRAFPAGESIZE = 0x200;
    // A placeholder until end_screen_parameters derives the count.
    s.colour_count = 0;
    s.VERSCRLEN = 199;
    s.PIXELPERBYTE = 8;
    s.BYTEPERROW = 80;
    s.NUMGRAFPAGE = 2;
    const std::uint8_t regs[] = {0x38, 0x28, 0x2D, 0x0A, 0x7F, 0x06,
                                 0x64, 0x70, 0x02, 0x01, 0x06, 0x07};
    std::memcpy(s.crtc_registers, regs, sizeof regs);
    s.COLOR = 0x3F;
    s.MODE = 0x1E;
    s.XMODE = 0;
    s.BIOSMODE = 0x06;
    s.EGAMODE = 1;
    return s;
}

ScreenSettings default_high_screen() {
    ScreenSettings s{};
    s.GRAFBASE = 0xA000;
    s.CRTCREG = 0x3D4;
    s.COLREG = 0x3D9;
    s.MODEREG = 0;
    s.XMODEREG = 0;
    // 0x800 paragraphs are 32768 bytes, enough for 350 rows of 80 bytes (28000) in the single
    // page.
    s.GRAFPAGESIZE = 0x800;
    s.colour_count = 0;
    s.VERSCRLEN = 349;
    s.PIXELPERBYTE = 8;
    s.BYTEPERROW = 80;
    s.NUMGRAFPAGE = 1;
    const std::uint8_t regs[CRTC_REGISTER_COUNT] = {
        0x64, 0x4F, 0x53, 0x21, 0x53, 0x00, 0xF0, 0x1F, 0,    0,    0,    0,   0,
        0,    0,    0,    0xE0, 0x2C, 0xDF, 0x28, 0x0F, 0xE1, 0x0C, 0xE3, 0xFF};
    std::memcpy(s.crtc_registers, regs, sizeof regs);
    s.COLOR = 0x3F;
    s.MODE = 0xAB;
    s.XMODE = 0;
    s.BIOSMODE = 0x10;
    s.EGAMODE = 0;
    return s;
}

ScreenRecords default_screen_records() {
    // Zeroing the record also sets window_size to WINDOW_FIT and square_aspect to false.
    ScreenRecords r{};
    r.low = default_low_screen();
    r.high = default_high_screen();
    r.snapshot[0] = '\0';
    return r;
}

// The records hold their defaults from program start.
ScreenRecords screen_settings = default_screen_records();

void reset_screen_settings() {
    // Assigns in place, so the pointer `current` stays valid, but it keeps pointing at the record
    // chosen last; begin_screen_parameters sets it back to HIGH.
    screen_settings = default_screen_records();
}

void begin_screen_parameters(UnitKind) {
    // Without this, a file that ended in its LOW part would make the next file's first lines go to
    // the LOW record. The unit kind makes no difference here.
    current = &screen_settings.high;
}

void screen_parameter_line(const char* key, char* value) {
    // Bound before the switch, so a HIGH or LOW line takes effect from the next line on.
    ScreenSettings& s = *current;
    int index = find_keyword(screen_keys, key);
    auto number = [&] { return parse_screen_number(value); };
    // Keeps the low 8 bits only: 0x1AB is stored as 0xAB.
    auto byte = [&] { return static_cast<std::uint8_t>(parse_screen_number(value) & 0xFF); };
    switch (index) {
        case S_HIGH:
            current = &screen_settings.high;
            return;
        case S_LOW:
            current = &screen_settings.low;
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
            // Only the first letter counts: T selects method 1, H method 2, and any other value
            // method 0.
            s.EGAMODE = (value[0] == 'T' || value[0] == 't')   ? 1
                        : (value[0] == 'H' || value[0] == 'h') ? 2
                                                               : 0;
            return;
        case S_SNAPSHOT:
            // SNAPSHOT, WINDOW and ASPECT belong to the whole screen, so they are stored outside
            // the two records whichever of them is current. The array has one character more than
            // the capacity passed here, for the closing zero.
            copy_cut(screen_settings.snapshot, value, SNAPSHOT_NAME_CAPACITY);
            return;
        case S_WINDOW:
            screen_settings.window_size = parse_window_size(value);
            return;
        case S_ASPECT:
            screen_settings.square_aspect = value[0] == 'S' || value[0] == 's';
            return;
        default:
            break;
    }
    // Reached only for keys the table does not give an index for. The number follows the prefix
    // directly: for REG7, key + 3 points at "7".
    if (std::strncmp(key, "REG", 3) == 0) {
        std::uint16_t n = parse_screen_number(key + 3);
        // The record has registers 0 to 24 only; a line naming another is ignored.
        if (n < CRTC_REGISTER_COUNT) s.crtc_registers[n] = byte();
    }
}

void end_screen_parameters(UnitKind) {
    // Done after the last line because PIXELPERBYTE and EGAMODE may come in any order. Both
    // records are computed, as a file may have filled either, and one it left alone still needs a
    // count from its defaults.
    screen_settings.high.colour_count = colour_count_of(screen_settings.high);
    screen_settings.low.colour_count = colour_count_of(screen_settings.low);
}

}  // namespace zv::driver
