// The CRT controller's register file.
#include "platform/video/crtc.h"

namespace zv::video {

// Fills the register file from a mode table and reads the display geometry back out of it; a load
// leaves registers 16 to 31 zero.
void crtc_load(Crtc& crtc, const std::array<std::uint8_t, 16>& values) {
    crtc.registers = {};
    for (unsigned i = 0; i < values.size(); ++i) crtc.registers[i] = values[i];
    crtc.index = 0;
}

// In CGA graphics R6 = 100 rows of R9 + 1 = 2 scan lines make 200 lines.
CrtcGeometry crtc_geometry(const Crtc& crtc) {
    const auto& r = crtc.registers;
    return {r[CRTC_HORIZONTAL_DISPLAYED], r[CRTC_VERTICAL_DISPLAYED],
            (r[CRTC_MAX_SCAN_LINE] & 0x1Fu) + 1,
            (static_cast<unsigned>(r[CRTC_START_HIGH] & 0x3F) << 8) | r[CRTC_START_LOW]};
}

}  // namespace zv::video
