// The beep: timer channel 2 programmed as a square wave of about 932 Hz (1,193,182 Hz over
// a divisor of 0500h) and gated onto the speaker for a short counted wait, then the speaker
// port put back as it was.
#include "setup/screen/text_screen.h"

namespace zv::textscreen {

void speaker_tone() {
    PcMachine& machine = pc();
    machine.disable_interrupts();
    // Channel 2, low byte then high byte, mode 3 (square wave), binary count.
    machine.port_out(TIMER_CONTROL_PORT, 0xB6);
    machine.port_out(TIMER_CHANNEL_2_PORT, 0x00);
    machine.port_out(TIMER_CHANNEL_2_PORT, 0x05);
    std::uint8_t kept = machine.port_in(SPEAKER_PORT);
    // Bit 0 gates the timer onto the speaker, bit 1 drives the speaker data.
    machine.port_out(SPEAKER_PORT, static_cast<std::uint8_t>(kept | 0x03));
    machine.enable_interrupts();
    // The counted wait of the tone's length (5 rounds of 4,096); on this machine it is short
    // and the terminal's bell sets the sound's own length.
    [[maybe_unused]] volatile int counter = 0;
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 4096; ++i) {
            counter = i;
        }
    }
    machine.port_out(SPEAKER_PORT, kept);
}

void beep() {
    speaker_tone();
}

}  // namespace zv::textscreen
