// Xvfb and Xlib/XTest for the window tests.
#include "tests/screen/x_client.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#if defined(__SANITIZE_ADDRESS__)
#define ZV_HAVE_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature. The test has an #if of its own because a preprocessor
// without that macro could not parse the call in the condition above.
#define ZV_HAVE_LSAN 1
#endif
#endif
#ifdef ZV_HAVE_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace zv::test {

#ifdef ZV_HAVE_LSAN
LeakCheckPause::LeakCheckPause() {
    // Blocks allocated by this thread from here to __lsan_enable are not reported as leaks. The
    // calls count, so pauses may nest, but each disable needs its enable.
    __lsan_disable();
}
LeakCheckPause::~LeakCheckPause() {
    __lsan_enable();
}
#else
LeakCheckPause::LeakCheckPause() {}
LeakCheckPause::~LeakCheckPause() {}
#endif

namespace {

// Windows come and go while the tests look at them (the program closes its window as it
// ends); a request about a vanished window is not a failure of the test.
int ignore_error(Display*, XErrorEvent*) {
    return 0;
}

// Searches depth first and returns the first viewable window with exactly this title. A window
// with the title that is not viewable does not end the search: its children and siblings are still
// tried.
Window find_in(Display* d, Window w, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        const bool match = title == name;
        XFree(name);
        XWindowAttributes a;
        if (match && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    // A window that vanished since its parent was listed ends up here and counts as having no
    // match.
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) found = find_in(d, children[i], title);
    if (children) XFree(children);
    return found;
}

}  // namespace

bool XServer::start() {
    // Xvfb picks a free display number itself and reports it on a pipe (-displayfd), so tests
    // running at the same time can never end up on one server.
    int report[2];
    if (pipe(report) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
        close(report[0]);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 1);
        dup2(devnull, 2);
        const std::string fd = std::to_string(report[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
               "-nolisten", "tcp", static_cast<char*>(nullptr));
        // Reached only if Xvfb could not be executed. The exit closes the pipe, so the parent
        // reads end of file, finds no number and gives up.
        _exit(127);
    }
    // While the parent held this end open, its read would never see end of file if the child died.
    close(report[1]);
    if (pid_ < 0) {
        close(report[0]);
        return false;
    }
    std::string number;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char c;
    while (std::chrono::steady_clock::now() < end && read(report[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(report[0]);
    if (number.empty()) {
        stop();
        return false;
    }
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
    if (!display_) {
        stop();
        return false;
    }
    // Xlib's default handler ends the process on a protocol error. The handler holds for the whole
    // process, not just this connection.
    XSetErrorHandler(ignore_error);
    return true;
}

void XServer::stop() {
    // The connection is closed while the server still runs, since Xlib treats a lost server as
    // fatal.
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
    // A pid of -1 must never reach kill, where it would mean every process. Resetting it also lets
    // stop run twice, as after a failed start and then in the destructor.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

unsigned long XServer::find_window(const std::string& title) {
    return find_in(display_, DefaultRootWindow(display_), title);
}

video::RgbImage XServer::screenshot(unsigned long window) {
    video::RgbImage image;
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, window, &a)) return image;
    XImage* x = XGetImage(display_, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!x) return image;
    image.width = a.width;
    image.height = a.height;
    for (int y = 0; y < a.height; ++y) {
        for (int i = 0; i < a.width; ++i) {
            // Pixels are stored row by row, so (i, y) is at index y * width + i.
            image.pixels.push_back(static_cast<video::Rgb>(XGetPixel(x, i, y) & 0xFFFFFF));
        }
    }
    XDestroyImage(x);
    return image;
}

void XServer::press_key(unsigned long window, const char* keysym_name) {
    XWarpPointer(display_, None, window, 0, 0, 0, 0, 10, 10);
    // Fake key events name no window; the server sends them where the focus is, so the focus is
    // set first.
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    const KeyCode key = XKeysymToKeycode(display_, XStringToKeysym(keysym_name));
    XTestFakeKeyEvent(display_, key, True, CurrentTime);
    XTestFakeKeyEvent(display_, key, False, CurrentTime);
    XFlush(display_);
}

}  // namespace zv::test
