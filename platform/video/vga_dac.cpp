// The VGA DAC.
#include "platform/video/vga_dac.h"

#include "platform/video/palette.h"

namespace zv::video {

// Resets the DAC and passes colours through it one component at a time. Reading and writing have
// separate indexes but share one component counter, so setting either index restarts the triple
// for both.
void dac_reset(VgaDac& dac) {
    dac.entries = default_vga_dac();
    dac.pel_mask = 0xFF;
    dac.write_index = dac.read_index = dac.component = 0;
}

void dac_set_write_index(VgaDac& dac, std::uint8_t index) {
    dac.write_index = index;
    dac.component = 0;
}

void dac_set_read_index(VgaDac& dac, std::uint8_t index) {
    dac.read_index = index;
    dac.component = 0;
}

void dac_write_data(VgaDac& dac, std::uint8_t value) {
    dac.entries[dac.write_index][dac.component] = value & 0x3F;
    if (++dac.component == 3) {
        dac.component = 0;
        // The 8-bit index wraps from 255 to 0 and so stays inside the table.
        ++dac.write_index;
    }
}

std::uint8_t dac_read_data(VgaDac& dac) {
    std::uint8_t value = dac.entries[dac.read_index][dac.component];
    if (++dac.component == 3) {
        dac.component = 0;
        ++dac.read_index;
    }
    return value;
}

}  // namespace zv::video
