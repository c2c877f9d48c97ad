// The sequencer's state after a mode set.
#include "platform/video/sequencer.h"

namespace zv::video {

void sequencer_reset(Sequencer& seq) {
    seq.registers = {0x03, 0x01, 0x0F, 0x00, 0x06, 0, 0, 0};
    seq.index = 0;
}

}  // namespace zv::video
