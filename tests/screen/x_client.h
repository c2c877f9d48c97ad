// A test's own X server (Xvfb on a free display number) and the little the window tests ask
// of it: find a mapped window by title, read its pixels back, press a key in it. Kept apart
// from the tests because Xlib's macros clash with GoogleTest's names.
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
    bool start();
    void stop();
    ~XServer() { stop(); }
    const std::string& name() const { return name_; }
    // The mapped window with this title, or 0.
    unsigned long find_window(const std::string& title);
    // The window's pixels (0xRRGGBB) as the server holds them.
    video::RgbImage screenshot(unsigned long window);
    // Moves the pointer into the window, gives it the focus, presses and releases the key.
    void press_key(unsigned long window, const char* keysym_name);

  private:
    std::string name_;
    pid_t pid_ = -1;
    _XDisplay* display_ = nullptr;
};

}  // namespace zv::test
