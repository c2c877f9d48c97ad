// The video BIOS (interrupt 10h) functions the screen needs: 00h sets a mode (AL; bit 7 set
// keeps the memory) and 0Fh returns the current mode in AL, the columns in AH and the page in
// BH. Modes: 0-3 colour text; 4, 5 CGA 320x200 in four colours; 6 CGA 640x200 in two;
// 7 the monochrome card's text mode (a Hercules-type card goes to graphics only through its
// own registers); 0Dh, 0Eh, 10h, 12h the 16-colour planar modes of 320x200, 640x200, 640x350
// and 640x480; 13h 320x200 in 256 colours. A mode the BIOS does not know leaves everything
// as it was.
#pragma once

#include <cstdint>

#include "platform/video/machine.h"

namespace zv::video {

struct Int10Registers {
    std::uint8_t ah = 0;
    std::uint8_t al = 0;
    std::uint8_t bh = 0;
};

// Interrupt 10h: functions 00h and 0Fh; any other function returns with nothing changed.
void bios_video_service(VideoMachine& machine, Int10Registers& regs);

void bios_set_mode(VideoMachine& machine, std::uint8_t mode);
std::uint8_t bios_get_mode(VideoMachine& machine);

}  // namespace zv::video
