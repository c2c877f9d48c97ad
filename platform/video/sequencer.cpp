// The sequencer's register file. Indexes above 7 select nothing: writes to them are lost.
#include "platform/video/sequencer.h"

namespace zv::video {

void sequencer_select(Sequencer& seq, std::uint8_t index) {
    seq.index = index;
}

void sequencer_write(Sequencer& seq, std::uint8_t value) {
    if (seq.index < seq.registers.size()) seq.registers[seq.index] = value;
}

std::uint8_t sequencer_read(const Sequencer& seq) {
    return seq.index < seq.registers.size() ? seq.registers[seq.index] : 0xFF;
}

void sequencer_reset(Sequencer& seq) {
    seq.registers = {0x03, 0x01, 0x0F, 0x00, 0x06, 0, 0, 0};
    seq.index = 0;
}

}  // namespace zv::video
