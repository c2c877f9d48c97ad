// Window refresh driven by the machine's observer calls.
#include "platform/video/live_view.h"

#include <SDL.h>

namespace zv::video {

namespace {

// Hooks a window to the machine through two observer callbacks: a mode set redraws at once, a tick
// only when 40 ms have passed since the last show. Both render the machine into the view's picture
// and hand it to the window. Ticks that redraw also count input in pending_keys, which
// live_view_take_key uses up later. A failed show clears reachable, and from then on showing does
// nothing.
constexpr std::uint64_t SHOW_INTERVAL_MS = 40;

std::uint64_t now_ms() {
    return SDL_GetTicks64();
}

void take_input(LiveView& view) {
    if (window_poll(view.window) != WindowInput::NONE) ++view.pending_keys;
}

void on_mode_set(VideoMachine& machine, void* context) {
    auto& view = *static_cast<LiveView*>(context);
    live_view_show(view, machine);
}

void on_tick(VideoMachine& machine, void* context) {
    auto& view = *static_cast<LiveView*>(context);
    if (!view.reachable) return;
    // A card switched to graphics through its own registers opens the window here.
    if (!window_is_open(view.window) && !shows_graphics(machine)) return;
    if (now_ms() - view.last_show_ms < SHOW_INTERVAL_MS) return;
    live_view_show(view, machine);
    take_input(view);
}

}  // namespace

bool live_view_attach(LiveView& view, VideoMachine& machine) {
    view.reachable = window_display_reachable(view.window);
    view.pending_keys = 0;
    if (!view.reachable) return false;
    // The machine keeps a raw pointer to the view, so the view must not move or be destroyed
    // before live_view_detach.
    machine.observer = {on_mode_set, on_tick, &view};
    return true;
}

void live_view_detach(LiveView& view, VideoMachine& machine) {
    // If another view has attached since, its observer stays in place.
    if (machine.observer.context == &view) machine.observer = {};
    window_close(view.window);
}

void live_view_show(LiveView& view, const VideoMachine& machine) {
    if (!view.reachable) return;
    render_picture(machine, view.picture);
    if (!window_show(view.window, view.picture)) {
        // A window that cannot be opened leaves the run as one without a display.
        window_close(view.window);
        view.reachable = false;
    }
    view.last_show_ms = now_ms();
}

bool live_view_window_open(const LiveView& view) {
    return window_is_open(view.window);
}

bool live_view_take_key(LiveView& view, const VideoMachine& machine, unsigned timeout_ms) {
    const std::uint64_t end = now_ms() + timeout_ms;
    for (;;) {
        // Input is polled before the deadline test, so a timeout of 0 still takes a waiting key.
        take_input(view);
        if (view.pending_keys > 0) {
            --view.pending_keys;
            return true;
        }
        if (now_ms() - view.last_show_ms >= 200) live_view_show(view, machine);
        if (now_ms() >= end || !window_is_open(view.window)) return false;
        SDL_Delay(10);
    }
}

}  // namespace zv::video
