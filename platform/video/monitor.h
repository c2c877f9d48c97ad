// The monitor: turns the active adapter's memory and registers into the RGB picture it
// shows. The CGA modes and the Hercules-type card take their geometry from their CRTC
// (R1 characters of two bytes a row, R6 rows of R9 + 1 scan lines, the start address in
// R12/R13), so the picture shows what the programmed registers make of memory; the EGA and
// VGA modes take it from the BIOS mode. A text mode has no picture (width 0). Video turned
// off in the mode control register gives a black picture.
//
// The picture also says how big each emulated pixel is drawn: 640x200 modes double their
// rows and 320x200 modes double both ways, so that the drawing keeps its aspect.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/video/machine.h"
#include "platform/video/palette.h"

namespace zv::video {

struct Picture {
    unsigned width = 0;  // emulated pixels; 0: no graphics picture
    unsigned height = 0;
    unsigned scale_x = 1;  // whole output pixels per emulated pixel
    unsigned scale_y = 1;
    std::vector<Rgb> pixels;  // width x height, row by row from the top

    Rgb at(unsigned x, unsigned y) const { return pixels[y * width + x]; }
};

// The largest picture the monitor forms from CRTC values, each way.
inline constexpr unsigned MAX_PICTURE_SIDE = 2048;

// Whether the active adapter shows graphics at all (a quick test, no rendering).
bool shows_graphics(const VideoMachine& machine);

void render_picture(const VideoMachine& machine, Picture& picture);
Picture render_picture(const VideoMachine& machine);

}  // namespace zv::video
