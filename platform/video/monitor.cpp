// Scan-out of each adapter layout.
#include "platform/video/monitor.h"

#include <algorithm>

namespace zv::video {

namespace {

// Turns adapter memory into RGB pixels, with one renderer for each graphics layout. render_picture
// picks the renderer from the active display and the colour layout; the renderer sizes the picture
// first, which also blacks it, then builds a colour table and looks up every pixel's value in it.
// Returning right after the sizing therefore gives a black picture of the right size. The machine
// is only read, so rendering does not disturb the program that draws.
void set_size(Picture& p, unsigned width, unsigned height) {
    // Registers that describe no area at all still leave the monitor showing black.
    p.width = std::clamp(width, 1u, MAX_PICTURE_SIDE);
    p.height = std::clamp(height, 1u, MAX_PICTURE_SIDE);
    p.scale_x = p.scale_y = 1;
    if (p.height <= 200) {
        p.scale_y = 2;
        if (p.width <= 320) p.scale_x = 2;
    }
    // Sized from the clamped sides, so loops must stay within p.width and p.height, not the raw
    // register values. Refilling with 0 also wipes the last frame when a Picture is reused.
    p.pixels.assign(static_cast<std::size_t>(p.width) * p.height, 0);
}

// CGA graphics: two bytes a character, scan line bit 0 selecting the upper 8 KB.
void render_cga(const ColourCard& c, Picture& p) {
    const CrtcGeometry g = crtc_geometry(c.crtc);
    const bool high_res = c.cga.mode_control & CGA_HIGH_RES;
    const unsigned bytes_per_row = 2 * g.chars_per_row;
    set_size(p, bytes_per_row * (high_res ? 8 : 4), g.char_rows * g.scan_lines);
    if (!(c.cga.mode_control & CGA_VIDEO_ON)) return;
    const auto& mem = c.memory.planes[0];
    Rgb colours[4];
    for (unsigned v = 0; v < 4; ++v) {
        colours[v] =
            cga_colour(high_res ? cga_high_res_colour(c.cga, v) : cga_low_res_colour(c.cga, v));
    }
    for (unsigned y = 0; y < p.height; ++y) {
        const unsigned row = y / g.scan_lines, line = y % g.scan_lines;
        const unsigned base = (g.start_words + row * g.chars_per_row) * 2;
        Rgb* out = &p.pixels[static_cast<std::size_t>(y) * p.width];
        for (unsigned x = 0; x < p.width; ++x) {
            const unsigned byte_x = high_res ? x >> 3 : x >> 2;
            const unsigned address = ((base + byte_x) & 0x1FFF) | ((line & 1) << 13);
            const unsigned byte = mem[address];
            const unsigned v =
                high_res ? (byte >> (7 - (x & 7))) & 1 : (byte >> (6 - 2 * (x & 3))) & 3;
            out[x] = colours[v];
        }
    }
}

void render_planar(const ColourCard& c, Picture& p) {
    set_size(p, c.width, c.height);
    Rgb colours[16];
    for (unsigned i = 0; i < 16; ++i) {
        const unsigned a = c.attributes[i];
        // An RGBI monitor takes its intensity from attribute bit 4, moved here to bit 3. Attribute
        // 14h thus becomes colour 12, light red (FF5555h), while the EGA decoding gives brown
        // (AA5500h).
        colours[i] = c.rgbi_monitor ? cga_colour((a & 7) | ((a & 0x10) >> 1)) : ega_colour(a);
    }
    const auto& planes = c.memory.planes;
    for (unsigned y = 0; y < p.height; ++y) {
        Rgb* out = &p.pixels[static_cast<std::size_t>(y) * p.width];
        for (unsigned bx = 0; bx < c.bytes_per_row; ++bx) {
            const unsigned a = (y * c.bytes_per_row + bx) & 0xFFFF;
            const unsigned b0 = planes[0][a], b1 = planes[1][a], b2 = planes[2][a],
                           b3 = planes[3][a];
            for (unsigned bit = 0; bit < 8; ++bit) {
                const unsigned s = 7 - bit;
                // Plane n supplies bit n of the colour number, and bit 7 of each byte is the
                // leftmost pixel. If only planes 0 and 2 have bit 7 set, the first pixel has
                // colour 5.
                const unsigned v = ((b0 >> s) & 1) | (((b1 >> s) & 1) << 1) |
                                   (((b2 >> s) & 1) << 2) | (((b3 >> s) & 1) << 3);
                // Needs bytes_per_row * 8 to be no more than p.width, as with 80 bytes for 640
                // pixels, or the writes leave the row.
                out[bx * 8 + bit] = colours[v];
            }
        }
    }
}

void render_linear(const ColourCard& c, Picture& p) {
    set_size(p, c.width, c.height);
    Rgb colours[256];
    for (unsigned i = 0; i < 256; ++i) {
        // The mask is applied to the index while the table is built, so the pixel loop needs no
        // masking: with mask 0Fh, a memory byte of 1Fh shows entry 0Fh.
        const auto& e = c.dac.entries[i & c.dac.pel_mask];
        colours[i] =
            (Rgb{dac_to_8bit(e[0])} << 16) | (Rgb{dac_to_8bit(e[1])} << 8) | dac_to_8bit(e[2]);
    }
    const auto& mem = c.memory.planes[0];
    for (unsigned y = 0; y < p.height; ++y) {
        for (unsigned x = 0; x < p.width; ++x) {
            p.pixels[static_cast<std::size_t>(y) * p.width + x] =
                colours[mem[(y * c.bytes_per_row + x) & 0xFFFF]];
        }
    }
}

// Hercules graphics: two bytes of 16 pixels a character, scan line bits 0-1 choosing one
// of four 8 KB banks, page 1 at B8000h when shown.
void render_hercules(const HerculesCard& h, Picture& p) {
    const CrtcGeometry g = crtc_geometry(h.crtc);
    set_size(p, g.chars_per_row * 16, g.char_rows * g.scan_lines);
    if (!(h.mode_control & HERC_VIDEO_ON)) return;
    // Page 1 needs both bits; with the upper half disabled, the page bit alone still shows page 0.
    const unsigned page =
        ((h.mode_control & HERC_PAGE1) && (h.configuration & HERC_UPPER_HALF)) ? 0x8000 : 0;
    const unsigned shown = h.crtc.registers[HERC_PLANE_MASK] & 0x0F;
    Rgb colours[16];
    // A plane that is not shown counts as 0 in the colour number: with shown = 7, value 9 takes
    // palette entry 1.
    for (unsigned i = 0; i < 16; ++i) colours[i] = ega_colour(h.palette[i & shown]);
    const auto& planes = h.memory.planes;
    for (unsigned y = 0; y < p.height; ++y) {
        const unsigned row = y / g.scan_lines, line = y % g.scan_lines;
        const unsigned base = (g.start_words + row * g.chars_per_row) * 2;
        Rgb* out = &p.pixels[static_cast<std::size_t>(y) * p.width];
        // Counting from the clamped width keeps the writes inside the row; a width of 1, from zero
        // characters, gives no bytes and stays black.
        for (unsigned bx = 0; bx < p.width / 8; ++bx) {
            const unsigned a = page | ((line & 3) << 13) | ((base + bx) & 0x1FFF);
            const unsigned b0 = planes[0][a], b1 = planes[1][a], b2 = planes[2][a],
                           b3 = planes[3][a];
            for (unsigned bit = 0; bit < 8; ++bit) {
                const unsigned s = 7 - bit;
                const unsigned v = ((b0 >> s) & 1) | (((b1 >> s) & 1) << 1) |
                                   (((b2 >> s) & 1) << 2) | (((b3 >> s) & 1) << 3);
                out[bx * 8 + bit] = colours[v];
            }
        }
    }
}

}  // namespace

// Makes the same choices as render_picture without drawing; change both together, or a caller may
// expect a picture that comes out empty.
bool shows_graphics(const VideoMachine& m) {
    if (m.active == ActiveDisplay::MONO) return hercules_in_graphics(m.mono);
    switch (m.colour.layout) {
        case ColourLayout::CGA_GRAPHICS:
            // The layout alone does not settle it: a write to port 3D8h changes mode_control and
            // leaves the layout as it was.
            return (m.colour.cga.mode_control & CGA_MODE_GRAPHICS) != 0;
        case ColourLayout::PLANAR:
        case ColourLayout::LINEAR_256:
            return true;
        case ColourLayout::TEXT:
            break;
    }
    return false;
}

void render_picture(const VideoMachine& m, Picture& p) {
    if (m.active == ActiveDisplay::MONO) {
        if (hercules_in_graphics(m.mono)) {
            render_hercules(m.mono, p);
            return;
        }
    } else {
        switch (m.colour.layout) {
            case ColourLayout::CGA_GRAPHICS:
                if (m.colour.cga.mode_control & CGA_MODE_GRAPHICS) {
                    render_cga(m.colour, p);
                    return;
                }
                break;
            case ColourLayout::PLANAR:
                render_planar(m.colour, p);
                return;
            case ColourLayout::LINEAR_256:
                render_linear(m.colour, p);
                return;
            case ColourLayout::TEXT:
                break;
        }
    }
    // Reached when the active adapter shows no graphics; a reused Picture must lose its old size
    // and pixels here.
    p.width = p.height = 0;
    p.scale_x = p.scale_y = 1;
    p.pixels.clear();
}

Picture render_picture(const VideoMachine& m) {
    Picture p;
    render_picture(m, p);
    return p;
}

}  // namespace zv::video
