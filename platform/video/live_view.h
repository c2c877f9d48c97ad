// The monitor on this machine's display: follows a video machine and shows its picture in
// a window while it is drawn, about 25 times a second. The window opens when the active
// adapter shows graphics and closes when a mode set leaves no picture (a text mode).
// Keys pressed in the window while the drawing goes on are kept, as the PC's keyboard
// buffer keeps them, for the next key wait.
#pragma once

#include <cstdint>

#include "platform/video/machine.h"
#include "platform/video/monitor.h"
#include "platform/video/window.h"

namespace zv::video {

struct LiveView {
    ScreenWindow window;
    Picture picture;
    std::uint64_t last_show_ms = 0;
    unsigned pending_keys = 0;
    bool reachable = false;
};

// Starts following the machine; returns whether a display is reachable.
bool live_view_attach(LiveView& view, VideoMachine& machine);
// Stops following it and closes the window.
void live_view_detach(LiveView& view, VideoMachine& machine);
// Shows the machine's picture now.
void live_view_show(LiveView& view, const VideoMachine& machine);
bool live_view_window_open(const LiveView& view);
// Takes one key pressed in the window (or a request to close it), waiting at most
// timeout_ms; keeps the window's picture fresh meanwhile.
bool live_view_take_key(LiveView& view, const VideoMachine& machine, unsigned timeout_ms);

}  // namespace zv::video
