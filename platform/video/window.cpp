// The SDL2 window. SDL is told to leave the signal handlers alone, so Ctrl-C keeps reaching
// the program's own break handling. The picture is scaled into a frame of the drawable's
// physical size (picture_fit.h) and shown one to one, so the renderer never scales.
#include "platform/video/window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace zv::video {

namespace {

bool env_set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

void destroy(ScreenWindow& w) {
    if (w.texture) SDL_DestroyTexture(w.texture);
    if (w.renderer) SDL_DestroyRenderer(w.renderer);
    if (w.window) SDL_DestroyWindow(w.window);
    w.texture = nullptr;
    w.renderer = nullptr;
    w.window = nullptr;
    w.texture_size = {};
    w.shape = {};
    w.shown = {};
    w.frame.clear();
    w.stale = true;
}

bool same_picture(const Picture& a, const Picture& b) {
    return a.width == b.width && a.height == b.height && a.scale_x == b.scale_x &&
           a.scale_y == b.scale_y && a.pixels == b.pixels;
}

bool is_full_screen(const ScreenWindow& w) {
    return (SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN) != 0;
}

// Gives the window its opening size for the current shape on the desktop it is on, centred
// in the desktop's usable area. The desktop reports window coordinates; the sizes are worked
// out in physical pixels, which differ on a HiDPI display.
void size_for_desktop(ScreenWindow& w) {
    int points_w = 0, points_h = 0, pixels_w = 0, pixels_h = 0;
    SDL_GetWindowSize(w.window, &points_w, &points_h);
    SDL_GetWindowSizeInPixels(w.window, &pixels_w, &pixels_h);
    const double ratio = points_w > 0 && pixels_w > 0 ? double(pixels_w) / points_w : 1.0;
    const int display = std::max(SDL_GetWindowDisplayIndex(w.window), 0);
    SDL_Rect usable{0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0 || usable.w <= 0 || usable.h <= 0) {
        SDL_GetDisplayBounds(display, &usable);
    }
    const Extent usable_pixels{static_cast<unsigned>(std::max(usable.w, 1) * ratio),
                               static_cast<unsigned>(std::max(usable.h, 1) * ratio)};
    const unsigned multiple = w.options.size == WindowSize::MULTIPLE ? w.options.multiple : 0;
    const Extent open = opening_size(w.shape, usable_pixels, multiple);
    const int width = std::max(1, static_cast<int>(std::lround(open.width / ratio)));
    const int height = std::max(1, static_cast<int>(std::lround(open.height / ratio)));
    SDL_SetWindowSize(w.window, width, height);
    SDL_SetWindowPosition(w.window, usable.x + (usable.w - width) / 2,
                          usable.y + (usable.h - height) / 2);
}

bool open_window(ScreenWindow& w) {
    w.window =
        SDL_CreateWindow(w.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         static_cast<int>(w.shape.width), static_cast<int>(w.shape.height),
                         SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!w.window) return false;
    // The picture changes a few times a second and arrives scaled: software rendering shows
    // it at once, without loading a GL driver.
    w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
    if (!w.renderer) w.renderer = SDL_CreateRenderer(w.window, -1, 0);
    if (!w.renderer) {
        destroy(w);
        return false;
    }
    SDL_SetWindowMinimumSize(w.window, 64, 48);
    size_for_desktop(w);
    if (w.options.size == WindowSize::FULL) {
        SDL_SetWindowFullscreen(w.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    SDL_ShowWindow(w.window);
    return true;
}

bool present(ScreenWindow& w) {
    int dw = 0, dh = 0;
    if (SDL_GetRendererOutputSize(w.renderer, &dw, &dh) != 0 || dw <= 0 || dh <= 0) return true;
    const Extent drawable{static_cast<unsigned>(dw), static_cast<unsigned>(dh)};
    if (!w.texture || w.texture_size != drawable) {
        if (w.texture) SDL_DestroyTexture(w.texture);
        // 0xRRGGBB in 32 bits, the top byte unused: the frame goes in as it is.
        w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_RGB888,
                                      SDL_TEXTUREACCESS_STREAMING, dw, dh);
        if (!w.texture) return false;
        w.texture_size = drawable;
    }
    scale_picture(w.shown, place_picture(w.shape, drawable), drawable, w.frame);
    SDL_UpdateTexture(w.texture, nullptr, w.frame.data(), dw * 4);
    SDL_RenderClear(w.renderer);
    SDL_RenderCopy(w.renderer, w.texture, nullptr, nullptr);
    SDL_RenderPresent(w.renderer);
    w.stale = false;
    return true;
}

void toggle_full_screen(ScreenWindow& w) {
    SDL_SetWindowFullscreen(w.window, is_full_screen(w) ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    w.stale = true;
}

// Keys that do not end a wait, as DOS character input does not return for them.
bool is_modifier(SDL_Keycode key) {
    switch (key) {
        case SDLK_LCTRL:
        case SDLK_RCTRL:
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
        case SDLK_LALT:
        case SDLK_RALT:
        case SDLK_LGUI:
        case SDLK_RGUI:
        case SDLK_MODE:
        case SDLK_CAPSLOCK:
        case SDLK_NUMLOCKCLEAR:
        case SDLK_SCROLLLOCK:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool window_display_reachable(ScreenWindow& w) {
    if (w.video_started) return true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Only a real display counts: SDL would otherwise fall back to drivers that draw where
    // nobody sees it (offscreen, the console's framebuffer) and the key wait would never end.
    const std::pair<const char*, const char*> drivers[] = {{"DISPLAY", "x11"},
                                                           {"WAYLAND_DISPLAY", "wayland"}};
    for (const auto& [variable, driver] : drivers) {
        if (!env_set(variable)) continue;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            w.video_started = true;
            return true;
        }
    }
    return false;
}

bool window_is_open(const ScreenWindow& w) {
    return w.window != nullptr;
}

void window_set_title(ScreenWindow& w, const std::string& title) {
    w.title = title;
    if (w.window) SDL_SetWindowTitle(w.window, title.c_str());
}

bool window_show(ScreenWindow& w, const Picture& p) {
    if (p.width == 0 || p.height == 0) {
        destroy(w);
        return true;
    }
    if (!window_display_reachable(w)) return false;
    const Extent shape = monitor_shape(p, w.options.square);
    if (!w.window) {
        w.shape = shape;
        if (!open_window(w)) return false;
    } else if (shape != w.shape) {
        // A new mode: the window takes the size that suits it, unless it fills the screen.
        w.shape = shape;
        if (!is_full_screen(w)) size_for_desktop(w);
        w.stale = true;
    }
    if (!w.stale && same_picture(w.shown, p)) return true;
    w.shown = p;
    if (!present(w)) {
        destroy(w);
        return false;
    }
    return true;
}

WindowInput window_poll(ScreenWindow& w) {
    if (!w.video_started) return WindowInput::NONE;
    WindowInput result = WindowInput::NONE;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_KEYDOWN) {
            if (event.key.repeat) continue;
            const SDL_Keycode key = event.key.keysym.sym;
            const bool alt = (event.key.keysym.mod & KMOD_ALT) != 0;
            if (key == SDLK_F11 || ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && alt)) {
                if (w.window) toggle_full_screen(w);
            } else if (!is_modifier(key) && result == WindowInput::NONE) {
                result = WindowInput::KEY;
            }
        } else if (event.type == SDL_WINDOWEVENT) {
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    result = WindowInput::CLOSED;
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SHOWN:
                    w.stale = true;
                    break;
                default:
                    break;
            }
        } else if (event.type == SDL_QUIT) {
            result = WindowInput::CLOSED;
        }
    }
    if (w.window && w.stale && w.shown.width != 0 && !present(w)) destroy(w);
    return result;
}

void window_close(ScreenWindow& w) {
    destroy(w);
    if (w.video_started) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        w.video_started = false;
    }
}

}  // namespace zv::video
