// The SDL2 window. SDL is told to leave the signal handlers alone, so Ctrl-C keeps reaching
// the program's own break handling.
#include "platform/video/window.h"

#include <SDL.h>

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
    w.texture_width = w.texture_height = 0;
}

}  // namespace

bool window_display_reachable(ScreenWindow& w) {
    if (w.video_started) return true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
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

bool window_show(ScreenWindow& w, const Picture& p) {
    if (p.width == 0 || p.height == 0) {
        destroy(w);
        return true;
    }
    if (!window_display_reachable(w)) return false;
    const int out_w = static_cast<int>(p.width * p.scale_x);
    const int out_h = static_cast<int>(p.height * p.scale_y);
    if (!w.window) {
        w.window = SDL_CreateWindow(w.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    out_w, out_h, SDL_WINDOW_SHOWN);
        if (!w.window) return false;
        // The picture is small and changes a few times a second: software rendering shows
        // it at once, without loading a GL driver.
        w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
        if (!w.renderer) w.renderer = SDL_CreateRenderer(w.window, -1, 0);
        if (!w.renderer) {
            destroy(w);
            return false;
        }
    } else {
        int cur_w = 0, cur_h = 0;
        SDL_GetWindowSize(w.window, &cur_w, &cur_h);
        if (cur_w != out_w || cur_h != out_h) SDL_SetWindowSize(w.window, out_w, out_h);
    }
    if (!w.texture || w.texture_width != p.width || w.texture_height != p.height) {
        if (w.texture) SDL_DestroyTexture(w.texture);
        w.texture =
            SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                              static_cast<int>(p.width), static_cast<int>(p.height));
        if (!w.texture) {
            destroy(w);
            return false;
        }
        w.texture_width = p.width;
        w.texture_height = p.height;
    }
    // Pixels are 0xRRGGBB; ARGB8888 wants the alpha byte on top.
    void* data = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(w.texture, nullptr, &data, &pitch) == 0) {
        for (unsigned y = 0; y < p.height; ++y) {
            auto* row = reinterpret_cast<Uint32*>(static_cast<unsigned char*>(data) +
                                                  static_cast<std::size_t>(y) * pitch);
            for (unsigned x = 0; x < p.width; ++x) row[x] = 0xFF000000u | p.at(x, y);
        }
        SDL_UnlockTexture(w.texture);
    }
    SDL_RenderClear(w.renderer);
    SDL_RenderCopy(w.renderer, w.texture, nullptr, nullptr);
    SDL_RenderPresent(w.renderer);
    return true;
}

WindowInput window_poll(ScreenWindow& w) {
    if (!w.video_started) return WindowInput::NONE;
    WindowInput result = WindowInput::NONE;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_KEYDOWN && !event.key.repeat && result == WindowInput::NONE) {
            result = WindowInput::KEY;
        } else if (event.type == SDL_QUIT ||
                   (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
            result = WindowInput::CLOSED;
        }
    }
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
