// How a window shows a monitor picture on this machine's desktop: the shape the picture has
// on the monitor, the window's opening size, where the picture lies in a window of any size
// (black bars where the window's shape differs), and the scaling of the emulated pixels onto
// the window's pixels. All sizes are physical pixels. Nothing here touches a display.
#pragma once

#include <vector>

#include "platform/video/monitor.h"

namespace zv::video {

struct Extent {
    unsigned width = 0;
    unsigned height = 0;
    bool operator==(const Extent&) const = default;
};

struct Placement {
    unsigned x = 0;
    unsigned y = 0;
    unsigned width = 0;
    unsigned height = 0;
    bool operator==(const Placement&) const = default;
};

// The window's opening size: fit the desktop, a fixed whole multiple, or the full screen.
enum class WindowSize { FIT, MULTIPLE, FULL };

struct ViewOptions {
    WindowSize size = WindowSize::FIT;
    unsigned multiple = 1;  // with WindowSize::MULTIPLE
    bool square = false;    // the PNG's shape (square output pixels) instead of a 4:3 monitor's
};

// The picture at multiple 1 as the monitor shows it. A 4:3 monitor: the smallest 4:3 area
// that gives every emulated pixel at least one pixel each way (640x200, 640x350 and 640x480
// give 640x480, 720x348 gives 720x540, 320x200 gives 320x240). Square: the PNG's size.
Extent monitor_shape(const Picture& picture, bool square);

// Room the window manager's frame (title bar, borders) is given beside the picture.
inline constexpr Extent FRAME_ALLOWANCE = {16, 48};

// The window's opening size on a desktop whose usable area is `usable`: the largest whole
// multiple of the shape that covers at most three quarters of that area and fits inside it
// with the frame allowance. A `multiple` above 0 asks for that multiple instead, as far as
// the area holds it. Where not even the shape itself fits, the largest size of its
// proportions that does.
Extent opening_size(Extent shape, Extent usable, unsigned multiple = 0);

// The largest area of the shape's proportions in a drawable of this size, centred.
Placement place_picture(Extent shape, Extent drawable);

// Draws the picture into `out`, a frame of frame.width x frame.height pixels (0xRRGGBB, row
// by row), with the picture in `area` and black elsewhere. Each pixel of the frame shows the
// emulated pixels it covers in proportion to the part of it they cover: a whole multiple
// gives plain blocks (sharp), another factor above one gives blocks whose one boundary line
// blends the two neighbours, and a factor below one averages (smooth).
void scale_picture(const Picture& picture, Placement area, Extent frame, std::vector<Rgb>& out);

}  // namespace zv::video
