// An SDL2 window that shows a monitor picture on this machine's desktop. It opens at a whole
// multiple of the picture's monitor shape that suits the desktop (picture_fit.h), can be
// resized, keeps the picture at its shape with black bars, and toggles full screen on F11
// or Alt+Enter. It draws in the display's physical pixels (HiDPI included). A display is
// reachable when DISPLAY or WAYLAND_DISPLAY names one and SDL's video starts there; without
// one no window is ever opened.
#pragma once

#include <string>
#include <vector>

#include "platform/video/monitor.h"
#include "platform/video/picture_fit.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace zv::video {

struct ScreenWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    Extent texture_size;  // the drawable the texture was made for
    Extent shape;         // the monitor shape the window was sized for
    Picture shown;        // the picture on view, drawn again after a resize
    std::vector<Rgb> frame;
    bool stale = true;  // the window's pixels must be drawn again
    bool video_started = false;
    ViewOptions options;
    std::string title = "KARTOS";
};

enum class WindowInput { NONE, KEY, CLOSED };

// Starts SDL's video (once) if a display is reachable; false otherwise.
bool window_display_reachable(ScreenWindow& w);
// Shows the picture, opening the window as needed (and sizing it again when the picture's
// shape changes); an empty picture closes it. False if the window cannot be opened.
bool window_show(ScreenWindow& w, const Picture& picture);
bool window_is_open(const ScreenWindow& w);
// Sets the title, at once if the window is open.
void window_set_title(ScreenWindow& w, const std::string& title);
// Takes the window's pending events: redraws after a resize or exposure, toggles full screen
// on F11 or Alt+Enter, and reports a key press (a key that is neither of those nor a
// modifier alone) or a close request.
WindowInput window_poll(ScreenWindow& w);
// Closes the window and stops SDL's video.
void window_close(ScreenWindow& w);

}  // namespace zv::video
