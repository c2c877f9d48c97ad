// Built-in defaults of the settings records and the raster record's module byte layout.
#include "driver/settings.h"

#include <cstring>

namespace zv::driver {

// Holds the global settings record, fills it with defaults during static initialization, and
// converts the raster part to and from its byte layout. reset_settings builds each record with its
// default function and can be called again to discard what a parameter file changed. The two
// conversion functions mirror each other and share the offsets in raster_offset, so a field added
// or moved must be changed in both and in that table.
DeviceSettings settings{};

namespace {

// Writes the count into byte 0 and the characters after it; the zero fill ends the text. ";PD"
// becomes 3, ';', 'P', 'D' and zeros. The text must be shorter than the field, since the copy is
// not bounded by field_size.
void put_counted_default(std::uint8_t* field, std::size_t field_size, const char* text) {
    std::memset(field, 0, field_size);
    std::size_t n = std::strlen(text);
    field[0] = static_cast<std::uint8_t>(n);
    std::memcpy(field + 1, text, n);
}

// Splitting the value by hand fixes the low byte first on any host: 0x1234 is stored as 34 12.
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

std::uint16_t get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

ScreenSettings default_low_screen() {
    ScreenSettings s{};
    s.GRAFBASE = 0xB800;
    s.CRTCREG = 0x3D4;
    s.COLREG = 0x3D9;
    s.MODEREG = 0;
    s.XMODEREG = 0;
    // Counted in 16-byte paragraphs: 0x200 is 8192 bytes a page, so the two pages take 16384.
    s.GRAFPAGESIZE = 0x200;
    s.colour_count = 0;
    s.VERSCRLEN = 199;
    // 8 pixels in each of 80 bytes make a row 640 pixels wide.
    s.PIXELPERBYTE = 8;
    s.BYTEPERROW = 80;
    s.NUMGRAFPAGE = 2;
    const std::uint8_t regs[] = {0x38, 0x28, 0x2D, 0x0A, 0x7F, 0x06,
                                 0x64, 0x70, 0x02, 0x01, 0x06, 0x07};
    // Only 12 registers are listed, and sizeof regs limits the copy to them; the other 13 keep the
    // zeros from s{}.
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
    // In paragraphs again: 0x800 is 32768 bytes, all in one page.
    s.GRAFPAGESIZE = 0x800;
    s.colour_count = 0;
    s.VERSCRLEN = 349;
    s.PIXELPERBYTE = 8;
    s.BYTEPERROW = 80;
    s.NUMGRAFPAGE = 1;
    // Sized by the constant, so the copy below fills the whole register array, and a list with too
    // many values does not compile.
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

PlotterSettings default_plotter() {
    PlotterSettings p{};
    // With 1000 plotter units per 1000 plot space units, both axes start at one to one.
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

RasterSettings default_raster() {
    RasterSettings r{};
    // On the default paper of 8 by 10 inches these densities come to 960 dots across and 720 down.
    r.DPIH = 120;
    r.DPIV = 72;
    r.dots_across = 0;
    r.dots_down = 0;
    // NPASS is one less than the number of 8-dot passes, so 0 means a band of 8 rows, numbered 0
    // to 7. The default of last_band_row has to agree with it.
    r.NPASS = 0;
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

void reset_settings() {
    // Clears the whole record first, because window_size and square_aspect have no default
    // function and rely on zero being their default.
    settings = DeviceSettings{};
    settings.low = default_low_screen();
    settings.high = default_high_screen();
    settings.plotter = default_plotter();
    settings.raster = default_raster();
    settings.snapshot[0] = '\0';
    settings.unit_kind = UnitKind::SCREEN_HIGH;
}

namespace {
// The records hold their defaults from program start.
const bool defaults_set = (reset_settings(), true);
}  // namespace

// Fields are placed one by one instead of copying the struct, whose byte order and padding depend
// on the host.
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
    // The name arrays are copied whole and fill the layout exactly: DEVICE takes bytes 20 to 41
    // and FILE bytes 42 to 69. Changing either array size shifts or overruns the layout.
    std::memcpy(&b[o::DEVICE], r.DEVICE, sizeof r.DEVICE);
    std::memcpy(&b[o::FILE], r.FILE, sizeof r.FILE);
    return b;
}

// The pointer must give access to all RASTER_SETTINGS_BYTES bytes, as no length is passed.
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
    // Copies the bytes after the text as well, so converting back and forth changes nothing. No
    // closing zero is added; it has to be among the bytes read.
    std::memcpy(r.DEVICE, b + o::DEVICE, sizeof r.DEVICE);
    std::memcpy(r.FILE, b + o::FILE, sizeof r.FILE);
    return r;
}

}  // namespace zv::driver
