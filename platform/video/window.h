// An SDL2 window that shows a monitor picture, each emulated pixel a block of whole window
// pixels. A display is reachable when DISPLAY or WAYLAND_DISPLAY names one and SDL's video
// starts there; without one no window is ever opened.
#pragma once

#include <string>

#include "platform/video/monitor.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace zv::video {

struct ScreenWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    unsigned texture_width = 0;
    unsigned texture_height = 0;
    bool video_started = false;
    std::string title = "KARTOS";
};

enum class WindowInput { NONE, KEY, CLOSED };

// Starts SDL's video (once) if a display is reachable; false otherwise.
bool window_display_reachable(ScreenWindow& w);
// Shows the picture, opening the window or changing its size as needed; an empty picture
// closes it. False if the window cannot be opened.
bool window_show(ScreenWindow& w, const Picture& picture);
bool window_is_open(const ScreenWindow& w);
// Takes the window's pending events; reports a key press or a close request.
WindowInput window_poll(ScreenWindow& w);
// Closes the window and stops SDL's video.
void window_close(ScreenWindow& w);

}  // namespace zv::video
