// The EGA/VGA graphics controller at 3CEh (index) and 3CFh (data), with the four latches.
// A CPU read loads all four latches from the planes at that offset; writes never load them.
// Registers: 0 set/reset, 1 enable set/reset, 3 data rotate (bits 0-2) and function (bits
// 3-4: replace, AND, OR, XOR), 4 read map select, 5 mode (bits 0-1 write mode, bit 3 read
// mode), 6 miscellaneous, 7 colour don't care, 8 Bit Mask (1: the bit comes from the CPU
// side, 0: from the latch). The sequencer's Map Mask chooses the planes a write reaches.
#pragma once

#include <array>
#include <cstdint>

#include "platform/video/memory.h"
#include "platform/video/sequencer.h"

namespace zv::video {

struct GraphicsController {
    std::uint8_t index = 0;
    std::array<std::uint8_t, 9> registers{};
    std::array<std::uint8_t, 4> latches{};
};

inline constexpr unsigned GC_SET_RESET = 0;
inline constexpr unsigned GC_ENABLE_SET_RESET = 1;
inline constexpr unsigned GC_COLOUR_COMPARE = 2;
inline constexpr unsigned GC_DATA_ROTATE = 3;
inline constexpr unsigned GC_READ_MAP_SELECT = 4;
inline constexpr unsigned GC_MODE = 5;
inline constexpr unsigned GC_MISCELLANEOUS = 6;
inline constexpr unsigned GC_COLOUR_DONT_CARE = 7;
inline constexpr unsigned GC_BIT_MASK = 8;

inline void gc_select(GraphicsController& gc, std::uint8_t index) {
    gc.index = index;
}
inline void gc_write(GraphicsController& gc, std::uint8_t value) {
    if (gc.index < gc.registers.size()) gc.registers[gc.index] = value;
}
inline std::uint8_t gc_read(const GraphicsController& gc) {
    return gc.index < gc.registers.size() ? gc.registers[gc.index] : 0xFF;
}
// The state after a BIOS mode set: write mode 0, Bit Mask FFh, latches clear.
void gc_reset(GraphicsController& gc, std::uint8_t miscellaneous);

// A CPU read of planar memory: loads the latches, returns by the read mode.
std::uint8_t colour_compare(const GraphicsController& gc);
inline std::uint8_t planar_read(GraphicsController& gc, const PlaneMemory& memory,
                                std::uint16_t offset) {
    for (unsigned p = 0; p < 4; ++p) gc.latches[p] = memory.planes[p][offset];
    const auto& r = gc.registers;
    if ((r[GC_MODE] & 0x08) == 0) return gc.latches[r[GC_READ_MAP_SELECT] & 3];
    return colour_compare(gc);
}
// A CPU write of planar memory. Write mode 0 without set/reset, rotation or a logical
// function (the BIOS's state, and what the screen uses) takes the short path.
void planar_write_general(const GraphicsController& gc, const Sequencer& seq, PlaneMemory& memory,
                          std::uint16_t offset, std::uint8_t value);
inline void planar_write(const GraphicsController& gc, const Sequencer& seq, PlaneMemory& memory,
                         std::uint16_t offset, std::uint8_t value) {
    const auto& r = gc.registers;
    if ((r[GC_MODE] & 3) != 0 || r[GC_ENABLE_SET_RESET] != 0 || r[GC_DATA_ROTATE] != 0) {
        planar_write_general(gc, seq, memory, offset, value);
        return;
    }
    const std::uint8_t bit_mask = r[GC_BIT_MASK];
    const std::uint8_t planes = map_mask(seq);
    for (unsigned p = 0; p < 4; ++p) {
        if ((planes >> p) & 1) {
            memory.planes[p][offset] =
                static_cast<std::uint8_t>((value & bit_mask) | (gc.latches[p] & ~bit_mask));
        }
    }
}

}  // namespace zv::video
