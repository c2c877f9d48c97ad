// A test's own X server (Xvfb on a free display number, of a given size), a window manager on
// it (openbox), and the little the window tests ask of them: find a mapped window by title,
// read its title and pixels back, press keys in it, resize it (xdotool). Kept apart from the
// tests because Xlib's macros clash with GoogleTest's names.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/video/png_file.h"

struct _XDisplay;

namespace zv::test {

// Suspends the leak checker of a sanitizer build for its lifetime (no-op otherwise): blocks
// that the X and D-Bus client libraries keep to the end of the process are not our leaks.
class LeakCheckPause {
  public:
    LeakCheckPause();
    ~LeakCheckPause();
};

class XServer {
  public:
    // Starts Xvfb on a display number of its own choice and connects to it; false if that fails.
    bool start(unsigned width = 1024, unsigned height = 768);
    // Starts openbox on the server and waits until it manages windows; false if it does not.
    bool start_window_manager();
    void stop();
    ~XServer() { stop(); }
    const std::string& name() const { return name_; }
    // The mapped window whose title begins with this, or 0.
    unsigned long find_window(const std::string& title);
    // The window's pixels (0xRRGGBB) as the server holds them.
    video::RgbImage screenshot(unsigned long window);
    // The window's title (UTF-8 _NET_WM_NAME, else WM_NAME); "" for none.
    std::string title(unsigned long window);
    // Moves the pointer into the window, gives it the focus, presses and releases the key.
    void press_key(unsigned long window, const char* keysym_name);
    // The same with a modifier held down (for instance "Alt_L" and "Return").
    void press_chord(unsigned long window, const char* modifier, const char* keysym_name);
    // Asks the window to close, as the window manager does for its close button.
    void close_window(unsigned long window);
    // Moves the window to the top left and asks for a new size through xdotool, as a user
    // dragging its frame would.
    bool resize(unsigned long window, unsigned width, unsigned height);

  private:
    std::string name_;
    pid_t pid_ = -1;
    pid_t wm_pid_ = -1;
    _XDisplay* display_ = nullptr;
};

}  // namespace zv::test
