// The CRT controller's register file.
#include "platform/video/crtc.h"

namespace zv::video {

void crtc_load(Crtc& crtc, const std::array<std::uint8_t, 16>& values) {
    crtc.registers = {};
    for (unsigned i = 0; i < values.size(); ++i) crtc.registers[i] = values[i];
    crtc.index = 0;
}

CrtcGeometry crtc_geometry(const Crtc& crtc) {
    const auto& r = crtc.registers;
    return {r[kCrtcHorizontalDisplayed], r[kCrtcVerticalDisplayed],
            (r[kCrtcMaxScanLine] & 0x1Fu) + 1,
            (static_cast<unsigned>(r[kCrtcStartHigh] & 0x3F) << 8) | r[kCrtcStartLow]};
}

}  // namespace zv::video
