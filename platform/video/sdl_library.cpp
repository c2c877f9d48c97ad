// SDL2, opened when the window code first calls it rather than when the program starts. A run
// that draws to a plotter, a printer, a document or a picture file never opens a window, and
// loading SDL2 with the forty-odd libraries it needs (X11, Wayland, the sound servers and
// their codecs) took some 9 ms of every start. The SDL functions that window.cpp and
// live_view.cpp call are defined here under their own names and forward to the library's.
// Without the library each returns its type's zero: SDL_InitSubSystem fails (as it does
// without a display), so no window opens and the screen writes its picture file.
#include <SDL.h>
#include <dlfcn.h>

namespace {

void* sdl_library() {
    static void* handle = dlopen(ZV_SDL2_SONAME, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

void* sdl_symbol(const char* name) {
    void* handle = sdl_library();
    return handle ? dlsym(handle, name) : nullptr;
}

}  // namespace

// One forwarding function: `name` with its parameter list and the arguments it passes on.
#define ZV_SDL_FORWARD(result, name, parameters, arguments)                         \
    extern "C" result name parameters {                                             \
        using Result = result;                                                      \
        using Function = decltype(&::name);                                         \
        static const auto function = reinterpret_cast<Function>(sdl_symbol(#name)); \
        if (!function) return Result();                                             \
        return function arguments;                                                  \
    }

ZV_SDL_FORWARD(SDL_bool, SDL_SetHint, (const char* name, const char* value), (name, value))
ZV_SDL_FORWARD(int, SDL_InitSubSystem, (Uint32 flags), (flags))
ZV_SDL_FORWARD(void, SDL_QuitSubSystem, (Uint32 flags), (flags))
ZV_SDL_FORWARD(Uint64, SDL_GetTicks64, (void), ())
ZV_SDL_FORWARD(void, SDL_Delay, (Uint32 ms), (ms))
ZV_SDL_FORWARD(int, SDL_PollEvent, (SDL_Event * event), (event))

ZV_SDL_FORWARD(int, SDL_GetDisplayBounds, (int display, SDL_Rect* rect), (display, rect))
ZV_SDL_FORWARD(int, SDL_GetDisplayUsableBounds, (int display, SDL_Rect* rect), (display, rect))

ZV_SDL_FORWARD(SDL_Window*, SDL_CreateWindow,
               (const char* title, int x, int y, int w, int h, Uint32 flags),
               (title, x, y, w, h, flags))
ZV_SDL_FORWARD(void, SDL_DestroyWindow, (SDL_Window * window), (window))
ZV_SDL_FORWARD(void, SDL_ShowWindow, (SDL_Window * window), (window))
ZV_SDL_FORWARD(void, SDL_SetWindowTitle, (SDL_Window * window, const char* title), (window, title))
ZV_SDL_FORWARD(void, SDL_SetWindowSize, (SDL_Window * window, int w, int h), (window, w, h))
ZV_SDL_FORWARD(void, SDL_SetWindowMinimumSize, (SDL_Window * window, int w, int h), (window, w, h))
ZV_SDL_FORWARD(void, SDL_SetWindowPosition, (SDL_Window * window, int x, int y), (window, x, y))
ZV_SDL_FORWARD(int, SDL_SetWindowFullscreen, (SDL_Window * window, Uint32 flags), (window, flags))
ZV_SDL_FORWARD(Uint32, SDL_GetWindowFlags, (SDL_Window * window), (window))
ZV_SDL_FORWARD(int, SDL_GetWindowDisplayIndex, (SDL_Window * window), (window))
ZV_SDL_FORWARD(void, SDL_GetWindowSize, (SDL_Window * window, int* w, int* h), (window, w, h))
ZV_SDL_FORWARD(void, SDL_GetWindowSizeInPixels, (SDL_Window * window, int* w, int* h),
               (window, w, h))

ZV_SDL_FORWARD(SDL_Renderer*, SDL_CreateRenderer, (SDL_Window * window, int index, Uint32 flags),
               (window, index, flags))
ZV_SDL_FORWARD(void, SDL_DestroyRenderer, (SDL_Renderer * renderer), (renderer))
ZV_SDL_FORWARD(int, SDL_GetRendererOutputSize, (SDL_Renderer * renderer, int* w, int* h),
               (renderer, w, h))
ZV_SDL_FORWARD(int, SDL_RenderClear, (SDL_Renderer * renderer), (renderer))
ZV_SDL_FORWARD(int, SDL_RenderCopy,
               (SDL_Renderer * renderer, SDL_Texture* texture, const SDL_Rect* source,
                const SDL_Rect* target),
               (renderer, texture, source, target))
ZV_SDL_FORWARD(void, SDL_RenderPresent, (SDL_Renderer * renderer), (renderer))

ZV_SDL_FORWARD(SDL_Texture*, SDL_CreateTexture,
               (SDL_Renderer * renderer, Uint32 format, int access, int w, int h),
               (renderer, format, access, w, h))
ZV_SDL_FORWARD(void, SDL_DestroyTexture, (SDL_Texture * texture), (texture))
ZV_SDL_FORWARD(int, SDL_UpdateTexture,
               (SDL_Texture * texture, const SDL_Rect* rect, const void* pixels, int pitch),
               (texture, rect, pixels, pitch))
