// Screen back-end: the window's options and title, and the finish. The picture is written as
// a PNG file where the SNAPSHOT key names one, or beside the graph file when no window shows
// it. With a window one key is then awaited, in the window or on the terminal, and the title
// says so; a drawing that ends as a PNG only waits for nothing. Last the video mode of before
// the start is set again, which closes the window.
#include <string>

#include "driver/backends/output_target.h"
#include "driver/backends/screen.h"
#include "driver/errors.h"
#include "driver/graph_file.h"
#include "driver/messages.h"
#include "platform/dos/console.h"
#include "platform/video/bios.h"
#include "platform/video/png_file.h"

namespace zv::driver {

namespace {

constexpr int TERMINAL_POLL_MS = 30;

void tell(const std::string& text) {
    show_notice(text.c_str());
}

void restore_video_mode() {
    video::VideoMachine& m = screen_machine();
    video::Int10Registers regs;
    regs.ah = 0x00;
    regs.al = screen_state.saved_video_mode;
    video::bios_video_service(m, regs);
    video::live_view_detach(screen_environment.view, m);
}

// Writes the picture; a file that cannot be written ends the run with error 10, after the
// screen has been put back.
void write_snapshot(const video::Picture& picture, const std::string& path, bool announce) {
    if (picture.width == 0) {
        tell("No graphics picture to write to " + path);
        return;
    }
    if (!video::write_png(picture, path)) {
        restore_video_mode();
        report_error(path.c_str(), ErrorNumber::OPEN_OUTPUT);
        return;
    }
    if (announce) tell("Picture written to " + path);
}

std::string window_title(bool waiting) {
    std::string title = "KARTOS - " + graph_file_name + " on " + device_name;
    if (waiting) title += " - press any key to close (F11: full screen)";
    return title;
}

// Until a key in the window or on the terminal, or the window's closing. A window closed
// meanwhile ends the wait: it counts as the key.
void wait_for_key(video::LiveView& view, const video::VideoMachine& m) {
    bool terminal_open = true;
    for (;;) {
        if (!video::live_view_window_open(view)) return;
        if (video::live_view_take_key(view, m, terminal_open ? 0 : TERMINAL_POLL_MS)) return;
        if (terminal_open) {
            const int key = dos::read_key_within(TERMINAL_POLL_MS);
            if (key >= 0) return;
            // At the end of input only the window can still give the key.
            if (key != dos::KEY_TIMEOUT) terminal_open = false;
        }
    }
}

}  // namespace

void screen_prepare_window() {
    video::ScreenWindow& w = screen_environment.view.window;
    w.options = {};
    if (screen_settings.window_size == WINDOW_FULL) {
        w.options.size = video::WindowSize::FULL;
    } else if (screen_settings.window_size != WINDOW_FIT) {
        w.options.size = video::WindowSize::MULTIPLE;
        w.options.multiple = screen_settings.window_size;
    }
    w.options.square = screen_settings.square_aspect;
    video::window_set_title(w, window_title(false));
}

void screen_finish() {
    video::VideoMachine& m = screen_machine();
    video::LiveView& view = screen_environment.view;
    if (view.reachable) video::live_view_show(view, m);
    const bool window = video::live_view_window_open(view);
    const video::Picture picture = video::render_picture(m);
    // -o takes the place of SNAPSHOT; "-" is standard output.
    const std::string snapshot = output_name(screen_settings.snapshot);
    if (!snapshot.empty()) {
        write_snapshot(picture, snapshot == STANDARD_OUTPUT_NAME ? "/dev/stdout" : snapshot, true);
    } else if (!window) {
        write_snapshot(picture, graph_file_name + ".png", true);
    }
    if (window) {
        video::window_set_title(view.window, window_title(true));
        wait_for_key(view, m);
    }
    restore_video_mode();
}

}  // namespace zv::driver
