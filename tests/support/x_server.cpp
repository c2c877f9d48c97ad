// Xvfb, openbox and Xlib/XTest for the window tests. See x_server.h.
#include "tests/support/x_server.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "tests/support/run.h"

#if defined(__SANITIZE_ADDRESS__)
// Runs an X server and, where wanted, a window manager as child processes, and finds, reads and
// operates windows over one Xlib connection. start() has to succeed first, because the other
// methods work through display_ or name_; start_window_manager() may follow. find_window() yields
// the id that the window methods take. stop() takes everything down in reverse order.
// LeakCheckPause stands apart and switches leak detection off for as long as it lives.
#define ZV_HAVE_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature, GCC through the macro tested above.
#define ZV_HAVE_LSAN 1
#endif
#endif
#ifdef ZV_HAVE_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace zv::test {

#ifdef ZV_HAVE_LSAN
LeakCheckPause::LeakCheckPause() {
    // Until the matching enable, what this thread allocates is not reported as leaked. The calls
    // nest, so the object must end on the thread that made it.
    __lsan_disable();
}
LeakCheckPause::~LeakCheckPause() {
    __lsan_enable();
}
#else
// Without the sanitizer the type does nothing, and its users need no condition of their own.
LeakCheckPause::LeakCheckPause() {}
LeakCheckPause::~LeakCheckPause() {}
#endif

namespace {

// Windows come and go while the tests look at them (the program closes its window as it
// ends); a request about a vanished window is not a failure of the test.
int ignore_error(Display*, XErrorEvent*) {
    // Xlib's default handler would end the whole test process; after a return the failed call just
    // reports its failure.
    return 0;
}

// Searches depth first, since a window manager puts program windows inside frames of its own. The
// title need only begin with `title`: "Map" also finds "Map 2". Windows not yet viewable are
// passed over, and 0 means none was found.
Window find_in(Display* d, Window w, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        const bool match = std::string(name).starts_with(title);
        XFree(name);
        XWindowAttributes a;
        if (match && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) found = find_in(d, children[i], title);
    if (children) XFree(children);
    return found;
}

}  // namespace

bool XServer::start(unsigned width, unsigned height) {
    // Xvfb picks a free display number itself and reports it on a pipe (-displayfd), so tests
    // running at the same time can never end up on one server.
    int report[2];
    // Made without close-on-exec, as Xvfb must inherit the writing end to report on it.
    if (pipe(report) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
        close(report[0]);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 1);
        dup2(devnull, 2);
        const std::string fd = std::to_string(report[1]);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the test's copy closed, the read below sees the end if Xvfb dies before it reports.
    close(report[1]);
    if (pid_ < 0) {
        close(report[0]);
        return false;
    }
    std::string number;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char c;
    // Read up to the newline: "57" and a newline make the display name ":57".
    while (std::chrono::steady_clock::now() < end && read(report[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(report[0]);
    // Xvfb ended without a report, for instance because it is not installed; stop() collects the
    // child.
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
    // The handler holds for the whole process, not just for this connection.
    XSetErrorHandler(ignore_error);
    return true;
}

bool XServer::start_window_manager() {
    wm_pid_ = fork();
    if (wm_pid_ == 0) {
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 1);
        dup2(devnull, 2);
        // Set in the child only; the test's own DISPLAY stays as it was.
        setenv("DISPLAY", name_.c_str(), 1);
        // A configuration of its own: nothing from the user's home, the default theme.
        execlp("openbox", "openbox", "--config-file", "/dev/null", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (wm_pid_ < 0) return false;
    // A window manager announces itself with _NET_SUPPORTING_WM_CHECK on the root window.
    const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        Atom type;
        int format;
        unsigned long items, rest;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False,
                               AnyPropertyType, &type, &format, &items, &rest, &data) == Success) {
            // Xlib may return a buffer even for a property without items, so it is freed before
            // the count is looked at.
            if (data) XFree(data);
            // A missing property is also a Success, with no items; only an item shows that the
            // manager is up.
            if (items > 0) return true;
        }
        usleep(20000);
    }
    return false;
}

void XServer::stop() {
    if (wm_pid_ > 0) {
        kill(wm_pid_, SIGTERM);
        waitpid(wm_pid_, nullptr, 0);
    }
    wm_pid_ = -1;
    // Closed while the server still runs: Xlib ends the process when it finds its connection
    // broken. The window manager, a client too, has gone before. The resets let stop() be called
    // again.
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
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
    // XGetImage fails for a window that is not viewable or lies partly off the screen; the caller
    // then gets an empty image.
    XImage* x = XGetImage(display_, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!x) return image;
    image.width = a.width;
    image.height = a.height;
    for (int y = 0; y < a.height; ++y) {
        for (int i = 0; i < a.width; ++i) {
            // Row by row from the top, so pixel (i, y) stands at y * width + i. The mask keeps the
            // 24 colour bits.
            image.pixels.push_back(static_cast<video::Rgb>(XGetPixel(x, i, y) & 0xFFFFFF));
        }
    }
    XDestroyImage(x);
    return image;
}

std::string XServer::title(unsigned long window) {
    const Atom net_name = XInternAtom(display_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long items, rest;
    unsigned char* data = nullptr;
    std::string text;
    // The UTF-8 title is asked for first. If it is missing, of another type or empty, the older
    // WM_NAME is used below. The length counts 32-bit units, so up to 4096 bytes are read.
    if (XGetWindowProperty(display_, window, net_name, 0, 1024, False, utf8, &type, &format, &items,
                           &rest, &data) == Success &&
        data) {
        text.assign(reinterpret_cast<const char*>(data), items);
        XFree(data);
        if (!text.empty()) return text;
    }
    char* name = nullptr;
    if (XFetchName(display_, window, &name) && name) {
        text = name;
        XFree(name);
    }
    return text;
}

void XServer::press_key(unsigned long window, const char* keysym_name) {
    press_chord(window, nullptr, keysym_name);
}

void XServer::press_chord(unsigned long window, const char* modifier, const char* keysym_name) {
    XWarpPointer(display_, None, window, 0, 0, 0, 0, 10, 10);
    // XTest events enter the server like real key presses and go to the window with the focus, so
    // it is set before them.
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    const KeyCode mod = modifier ? XKeysymToKeycode(display_, XStringToKeysym(modifier)) : 0;
    const KeyCode key = XKeysymToKeycode(display_, XStringToKeysym(keysym_name));
    // The modifier goes down before the key and up after it, so both key events carry it; with no
    // modifier `mod` is 0 and only the key is sent.
    if (mod) XTestFakeKeyEvent(display_, mod, True, CurrentTime);
    XTestFakeKeyEvent(display_, key, True, CurrentTime);
    XTestFakeKeyEvent(display_, key, False, CurrentTime);
    if (mod) XTestFakeKeyEvent(display_, mod, False, CurrentTime);
    // Sends the requests off without waiting for the program to act on them; a test has to wait
    // for the effect itself.
    XFlush(display_);
}

// Sends the message a window manager sends for its close button. The program decides what to do,
// and the window may still be there on return.
void XServer::close_window(unsigned long window) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &e);
    XFlush(display_);
}

bool XServer::resize(unsigned long window, unsigned width, unsigned height) {
    // To the top left first, so that the whole window stays on the screen to be read back.
    RunOptions options;
    options.set_env = {{"DISPLAY", name_}};
    options.timeout = std::chrono::seconds(30);
    const std::string id = std::to_string(window);
    // The size is changed only if the move worked; xdotool finds this server through the DISPLAY
    // set above.
    return run({"xdotool", "windowmove", id, "0", "0"}, options).exit_code == 0 &&
           run({"xdotool", "windowsize", id, std::to_string(width), std::to_string(height)},
               options)
                   .exit_code == 0;
}

}  // namespace zv::test
