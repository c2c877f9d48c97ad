// The colour adapter: a VGA-class card that also runs the CGA and EGA modes. Its blocks are
// the CRTC at 3D4h/3D5h, the CGA mode control and colour select registers (3D8h/3D9h, used
// in the CGA modes), the sequencer, the graphics controller, the attribute palette (set by
// the BIOS) and the DAC. Its 256 KB of memory are four 64 KB planes.
#pragma once

#include <array>
#include <cstdint>

#include "platform/video/cga_registers.h"
#include "platform/video/crtc.h"
#include "platform/video/graphics_controller.h"
#include "platform/video/memory.h"
#include "platform/video/sequencer.h"
#include "platform/video/vga_dac.h"

namespace zv::video {

// How the card turns its memory into a picture; chosen by the BIOS mode set.
enum class ColourLayout : std::uint8_t {
    TEXT,          // a text mode: no graphics picture
    CGA_GRAPHICS,  // modes 4, 5, 6: geometry from the CRTC, colours from 3D8h/3D9h
    PLANAR,        // modes 0Dh, 0Eh, 10h, 12h: four planes, one bit a pixel in each
    LINEAR_256,    // mode 13h: one byte a pixel, through the DAC
};

struct ColourCard {
    ColourLayout layout = ColourLayout::TEXT;
    unsigned width = 0;   // planar and 256-colour modes: pixels across
    unsigned height = 0;  // and rows
    unsigned bytes_per_row = 0;
    bool rgbi_monitor = false;  // 200-line planar modes: attribute bit 4 is intensity
    Crtc crtc;
    CgaRegisters cga;
    Sequencer sequencer;
    GraphicsController gc;
    VgaDac dac;
    std::array<std::uint8_t, 16> attributes{};
    PlaneMemory memory;
};

// Offsets of the CGA-compatible memory repeat every 16 KB.
inline constexpr std::uint16_t CGA_MEMORY_MASK = 0x3FFF;

}  // namespace zv::video
