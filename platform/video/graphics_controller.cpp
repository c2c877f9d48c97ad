// The graphics controller's register file and its planar read and write paths.
#include "platform/video/graphics_controller.h"

namespace zv::video {

// Handles the reset, the colour compare of read mode 1 and the planar writes that the header's
// short path does not cover. They meet in the latches: planar_read fills them, colour_compare
// tests them, and planar_write_general mixes them with the CPU byte, plane by plane. To keep
// neighbouring pixels, a caller must therefore read an offset before writing it.
void gc_reset(GraphicsController& gc, std::uint8_t miscellaneous) {
    gc.registers = {};
    gc.registers[GC_MISCELLANEOUS] = miscellaneous;
    gc.registers[GC_COLOUR_DONT_CARE] = 0x0F;
    gc.registers[GC_BIT_MASK] = 0xFF;
    gc.latches = {};
    gc.index = 0;
}

std::uint8_t colour_compare(const GraphicsController& gc) {
    const auto& r = gc.registers;
    // Read mode 1: a bit is 1 where the pixel matches the colour compare register in every
    // plane that colour don't care selects.
    std::uint8_t match = 0xFF;
    for (unsigned p = 0; p < 4; ++p) {
        if ((r[GC_COLOUR_DONT_CARE] >> p) & 1) {
            std::uint8_t want = ((r[GC_COLOUR_COMPARE] >> p) & 1) ? 0xFF : 0x00;
            // XOR leaves 0 where the bits agree, so the inversion marks matches: latch F0h with
            // want FFh keeps the left four pixels. With no plane selected, match stays FFh.
            match &= static_cast<std::uint8_t>(~(gc.latches[p] ^ want));
        }
    }
    return match;
}

namespace {

std::uint8_t apply_function(unsigned function, std::uint8_t data, std::uint8_t latch) {
    switch (function) {
        case 1:
            return data & latch;
        case 2:
            return data | latch;
        case 3:
            return data ^ latch;
        default:
            return data;
    }
}

}  // namespace

void planar_write_general(const GraphicsController& gc, const Sequencer& seq, PlaneMemory& memory,
                          std::uint16_t offset, std::uint8_t value) {
    const auto& r = gc.registers;
    const unsigned write_mode = r[GC_MODE] & 3;
    const unsigned function = (r[GC_DATA_ROTATE] >> 3) & 3;
    const unsigned rotate = r[GC_DATA_ROTATE] & 7;
    const std::uint8_t bit_mask = r[GC_BIT_MASK];
    const std::uint8_t planes = map_mask(seq);
    // Mode 3 rotates its byte itself further down; modes 1 and 2 ignore the count. Rotating 81h by
    // 1 gives C0h.
    if (rotate != 0 && write_mode == 0) {
        value = static_cast<std::uint8_t>((value >> rotate) | (value << (8 - rotate)));
    }
    for (unsigned p = 0; p < 4; ++p) {
        if (((planes >> p) & 1) == 0) continue;
        const std::uint8_t latch = gc.latches[p];
        std::uint8_t data;
        switch (write_mode) {
            // The CPU byte, the logical function and the bit mask have no effect here.
            case 1:  // latch copy
                memory.planes[p][offset] = latch;
                continue;
            case 2:  // the CPU byte's low nibble is the colour
                data = ((value >> p) & 1) ? 0xFF : 0x00;
                break;
            case 3: {  // set/reset colour through a mask made of the rotated CPU byte
                std::uint8_t colour = ((r[GC_SET_RESET] >> p) & 1) ? 0xFF : 0x00;
                std::uint8_t rotated = static_cast<std::uint8_t>(
                    rotate ? (value >> rotate) | (value << (8 - rotate)) : value);
                // A pixel takes the colour only where the bit mask and the rotated byte both have
                // a 1; enable set/reset and the function are not consulted.
                std::uint8_t mask = bit_mask & rotated;
                memory.planes[p][offset] =
                    static_cast<std::uint8_t>((colour & mask) | (latch & ~mask));
                continue;
            }
            default:
                data = ((r[GC_ENABLE_SET_RESET] >> p) & 1)
                           ? (((r[GC_SET_RESET] >> p) & 1) ? 0xFF : 0x00)
                           : value;
                break;
        }
        data = apply_function(function, data, latch);
        // Bits masked off come from the latch: data FFh, mask 80h and latch 01h store 81h.
        memory.planes[p][offset] =
            static_cast<std::uint8_t>((data & bit_mask) | (latch & ~bit_mask));
    }
}

}  // namespace zv::video
