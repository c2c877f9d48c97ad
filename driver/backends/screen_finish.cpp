// Screen back-end: the finish. The picture is written as a PNG file where the SNAPSHOT key
// names one, or beside the graph file when no window shows it; then one key is awaited, in
// the window or on the terminal, and the video mode of before the start is set again, which
// closes the window.
#include <string>

#include "driver/backends/screen.h"
#include "driver/errors.h"
#include "driver/graph_file.h"
#include "driver/messages.h"
#include "platform/dos/console.h"
#include "platform/video/bios.h"
#include "platform/video/png_file.h"

namespace zv::driver {

namespace {

constexpr int kTerminalPollMs = 30;

void tell(const std::string& text) {
    if (host_message_block.segment == 0 && host_message_block.offset == 0) {
        dos::console_write_line(text.c_str());
    } else {
        show_message(text.c_str(), MessageMode::PROGRESS);
    }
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
        report_error(path.c_str(), ERR_OPEN_OUTPUT);
        return;
    }
    if (announce) tell("Picture written to " + path);
}

void wait_for_key(video::LiveView& view, const video::VideoMachine& m) {
    bool terminal_open = true;
    for (;;) {
        if (!video::live_view_window_open(view)) {
            if (terminal_open) dos::read_key();
            return;
        }
        if (video::live_view_take_key(view, m, terminal_open ? 0 : kTerminalPollMs)) return;
        if (terminal_open) {
            const int key = dos::read_key_within(kTerminalPollMs);
            if (key >= 0) return;
            // At the end of input only the window can still give the key.
            if (key != dos::KEY_TIMEOUT) terminal_open = false;
        }
    }
}

}  // namespace

void screen_finish() {
    video::VideoMachine& m = screen_machine();
    video::LiveView& view = screen_environment.view;
    if (view.reachable) video::live_view_show(view, m);
    const bool window = video::live_view_window_open(view);
    const video::Picture picture = video::render_picture(m);
    if (screen_settings.snapshot[0] != '\0') {
        write_snapshot(picture, screen_settings.snapshot, false);
    } else if (!window) {
        write_snapshot(picture, graph_file_name + ".png", true);
    }
    wait_for_key(view, m);
    restore_video_mode();
}

}  // namespace zv::driver
