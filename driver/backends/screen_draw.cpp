// Screen back-end: pixel addressing, the three pixel write methods and the line drawing.
//
// Pixel (x, r): with b bits a pixel, the leftmost pixel of a byte lies in its most
// significant bits; rows are spread over NUMGRAFPAGE pages of GRAFPAGESIZE paragraphs
// (row r in page r AND (NUMGRAFPAGE - 1), at row r shifted right by the page shift within
// it). Arithmetic is 16-bit with arithmetic shifts, as on the PC; a shift by 8 or more of a
// byte mask leaves nothing, as the 8086's shifts by CL do.
#include <cstdint>
#include <cstdlib>

#include "driver/backends/screen.h"
#include "platform/video/machine.h"

namespace zv::driver {

namespace {

// Port numbers of the EGA and of the monochrome CRTC, and the register values that the
// planar and colour-register methods use.
constexpr std::uint16_t GC_INDEX = 0x3CE, GC_DATA = 0x3CF;
constexpr std::uint16_t SEQ_INDEX = 0x3C4, SEQ_DATA = 0x3C5;
constexpr std::uint16_t MONO_CRTC_INDEX = 0x3B4, MONO_CRTC_DATA = 0x3B5;
constexpr std::uint8_t GC_BIT_MASK = 8, SEQ_MAP_MASK = 2;
constexpr std::uint8_t COLOUR_REGISTER = 0x1A, READ_WRITE_CONTROL = 0x19;

struct LineContext {
    video::VideoMachine* m;
    std::uint16_t grafbase;
    std::uint16_t bytes_per_row;
    std::uint16_t ppb_mask;   // PIXELPERBYTE - 1
    std::uint16_t page_mask;  // NUMGRAFPAGE - 1
    unsigned pixel_shift, page_shift, page_size_shift;
    unsigned bits;  // b, bits a pixel
    std::uint8_t top_mask;
    std::uint8_t colour_bits;
    std::uint8_t colour;
    std::uint8_t method;  // EGAMODE
};

std::uint8_t shift_right(std::uint8_t v, unsigned n) {
    return n >= 8 ? 0 : static_cast<std::uint8_t>(v >> n);
}

void write_pixel(const LineContext& c, std::int16_t x, std::int16_t r) {
    const unsigned p = static_cast<std::uint16_t>((x & c.ppb_mask) * c.bits);
    const std::uint8_t m = shift_right(c.top_mask, p);
    const std::uint8_t bits = shift_right(c.colour_bits, p);
    const std::uint16_t offset = static_cast<std::uint16_t>(
        static_cast<std::int16_t>(r >> c.page_shift) * c.bytes_per_row + (x >> c.pixel_shift));
    video::VideoMachine& vm = *c.m;
    if (c.method == 1) {
        video::port_out(vm, GC_INDEX, GC_BIT_MASK);
        video::port_out(vm, GC_DATA, m);
        video::port_out(vm, SEQ_INDEX, SEQ_MAP_MASK);
        video::port_out(vm, SEQ_DATA, 0x0F);
        const std::uint8_t old = video::memory_read(vm, c.grafbase, offset);
        video::memory_write(vm, c.grafbase, offset, old ^ old);
        video::port_out(vm, SEQ_INDEX, SEQ_MAP_MASK);
        video::port_out(vm, SEQ_DATA, c.colour);
        video::memory_write(vm, c.grafbase, offset, 0xFF);
        return;
    }
    const std::uint16_t paragraph =
        static_cast<std::uint16_t>(((r & c.page_mask) << c.page_size_shift) + c.grafbase);
    const std::uint8_t old = video::memory_read(vm, paragraph, offset);
    if (c.method == 2) {
        // The card paints the bits set in the byte in its colour register's colour (set for
        // the line) and keeps the rest, so the byte carries the pixel mask: every colour, and
        // colour 0 for an erase, reaches the pixel. The read loaded the card's latches and
        // marks the pixels that already have the line's colour, which the OR repaints alike.
        video::memory_write(vm, paragraph, offset, old | m);
    } else {
        video::memory_write(vm, paragraph, offset, static_cast<std::uint8_t>((old & ~m) | bits));
    }
}

}  // namespace

void screen_draw_line(std::int16_t x0, std::int16_t r0, std::int16_t x1, std::int16_t r1,
                      std::uint8_t colour) {
    const ScreenState& st = screen_state;
    LineContext c;
    c.m = &screen_machine();
    c.grafbase = st.s.GRAFBASE;
    c.bytes_per_row = st.s.BYTEPERROW;
    c.ppb_mask = static_cast<std::uint16_t>(st.s.PIXELPERBYTE - 1);
    c.page_mask = static_cast<std::uint16_t>(st.s.NUMGRAFPAGE - 1);
    c.pixel_shift = st.pixel_shift;
    c.page_shift = st.page_shift;
    c.page_size_shift = st.page_size_shift;
    // More than 8 pixels a byte has no meaning; it is drawn as 8, one bit a pixel.
    c.bits = 1u << (3 - std::min(st.pixel_shift, 3u));
    c.top_mask = static_cast<std::uint8_t>(0xFF00u >> c.bits);
    c.colour_bits = static_cast<std::uint8_t>((colour << (8 - c.bits)) & c.top_mask);
    c.colour = colour;
    c.method = st.s.EGAMODE;
    video::VideoMachine& vm = *c.m;

    if (c.method == 2) {
        video::port_out(vm, MONO_CRTC_INDEX, COLOUR_REGISTER);
        video::port_out(vm, MONO_CRTC_DATA, static_cast<std::uint8_t>(colour * 0x11));
        video::port_out(vm, MONO_CRTC_INDEX, READ_WRITE_CONTROL);
        video::port_out(vm, MONO_CRTC_DATA, 0x10);
    }

    // The error terms are kept in 32 bits so that far-apart ends cannot wrap them.
    const std::int32_t dx = std::abs(static_cast<std::int32_t>(x1) - x0);
    const std::int32_t dy = std::abs(static_cast<std::int32_t>(r1) - r0);
    const std::int16_t sx = x1 >= x0 ? 1 : -1;
    const std::int16_t sy = r1 >= r0 ? 1 : -1;
    if (dy < dx) {
        std::int32_t e = dx >> 1;
        while (x0 != x1) {
            write_pixel(c, x0, r0);
            x0 = static_cast<std::int16_t>(x0 + sx);
            e += dy;
            if (e > dx) {
                r0 = static_cast<std::int16_t>(r0 + sy);
                e -= dx;
            }
        }
    } else {
        std::int32_t e = dy >> 1;
        while (r0 != r1) {
            write_pixel(c, x0, r0);
            r0 = static_cast<std::int16_t>(r0 + sy);
            e += dx;
            if (e > dy) {
                x0 = static_cast<std::int16_t>(x0 + sx);
                e -= dy;
            }
        }
    }
    write_pixel(c, x1, r1);

    if (c.method == 2) {
        video::port_out(vm, MONO_CRTC_INDEX, COLOUR_REGISTER);
        video::port_out(vm, MONO_CRTC_DATA, 0x0F);
        video::port_out(vm, MONO_CRTC_INDEX, READ_WRITE_CONTROL);
        video::port_out(vm, MONO_CRTC_DATA, 0x40);
    } else if (c.method == 1) {
        video::port_out(vm, SEQ_INDEX, SEQ_MAP_MASK);
        video::port_out(vm, SEQ_DATA, 0x0F);
        video::port_out(vm, GC_INDEX, GC_BIT_MASK);
        video::port_out(vm, GC_DATA, 0xFF);
    }
}

}  // namespace zv::driver
