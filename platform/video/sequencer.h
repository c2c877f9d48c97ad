// The EGA/VGA sequencer at 3C4h (index) and 3C5h (data). Of its registers the screen needs
// the Map Mask (index 2): bits 0-3 enable CPU writes to planes 0-3.
#pragma once

#include <array>
#include <cstdint>

namespace zv::video {

struct Sequencer {
    std::uint8_t index = 0;
    std::array<std::uint8_t, 8> registers{};
};

inline constexpr unsigned SEQ_MAP_MASK = 2;
inline constexpr unsigned SEQ_MEMORY_MODE = 4;

inline void sequencer_select(Sequencer& seq, std::uint8_t index) {
    seq.index = index;
}
// Indexes above 7 select nothing: writes to them are lost.
inline void sequencer_write(Sequencer& seq, std::uint8_t value) {
    if (seq.index < seq.registers.size()) seq.registers[seq.index] = value;
}
inline std::uint8_t sequencer_read(const Sequencer& seq) {
    return seq.index < seq.registers.size() ? seq.registers[seq.index] : 0xFF;
}
// The state after a BIOS mode set: all four planes writable.
void sequencer_reset(Sequencer& seq);

inline std::uint8_t map_mask(const Sequencer& seq) {
    return seq.registers[SEQ_MAP_MASK] & 0x0F;
}

}  // namespace zv::video
