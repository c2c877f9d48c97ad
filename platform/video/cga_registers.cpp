// Colours of the CGA graphics modes.
#include "platform/video/cga_registers.h"

namespace zv::video {

// Turns a pixel value into a four-bit IRGB colour using the two CGA registers; bits of the pixel
// above its width are masked off.
unsigned cga_low_res_colour(const CgaRegisters& cga, unsigned pixel) {
    pixel &= 3;
    if (pixel == 0) return cga.colour_select & 0x0F;
    static constexpr unsigned GREEN_RED_BROWN[3] = {2, 4, 6};
    static constexpr unsigned CYAN_MAGENTA_WHITE[3] = {3, 5, 7};
    static constexpr unsigned CYAN_RED_WHITE[3] = {3, 4, 7};
    // Burst off takes precedence over bit 5. With mode 4's values 2Ah and 30h, pixel 1 gives 3 | 8
    // = 11.
    const unsigned* set = (cga.mode_control & CGA_BURST_OFF) ? CYAN_RED_WHITE
                          : (cga.colour_select & 0x20)       ? CYAN_MAGENTA_WHITE
                                                             : GREEN_RED_BROWN;
    return set[pixel - 1] | ((cga.colour_select & 0x10) ? 8u : 0u);
}

unsigned cga_high_res_colour(const CgaRegisters& cga, unsigned pixel) {
    return (pixel & 1) ? (cga.colour_select & 0x0Fu) : 0u;
}

}  // namespace zv::video
