// KARTOS with a display: a real X server (Xvfb) with a window manager (openbox) and the real
// program. The window opens at a whole multiple of the picture shaped as on a 4:3 monitor,
// keeps that shape when resized and in full screen, shows the drawing sharp where the factor
// is whole, names the graph, the device and the key in its title, and stays until a key is
// pressed in it or on the terminal; then it closes as the program ends and no PNG is written
// beside the graph file. Where the picture lies is measured on screenshots, against the
// reference pictures of the headless runs. ZV_WINDOW_SHOTS=DIR keeps the screenshots there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/video/bios.h"
#include "platform/video/live_view.h"
#include "platform/video/png_file.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_server.h"
#include "tests/support/wait.h"
#include "tests/support/x_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zv::test::read_file;
using zv::test::TempDir;
using zv::test::wait_until;
using zv::video::RgbImage;

const fs::path SOURCE = ZV_SOURCE_DIR;
const fs::path STAGE = ZV_STAGE_DIR;

// In a sanitizer build the X and D-Bus client libraries that SDL loads keep a few blocks to
// the end of the process, which the leak checker would count against KARTOS; the headless
// runs of the same program keep the leak check.
const std::string NO_LEAK_CHECK = "detect_leaks=0";

RgbImage reference(const std::string& name) {
    RgbImage image;
    EXPECT_TRUE(zv::video::read_png((SOURCE / "tests/screen/golden" / name).string(), image));
    return image;
}

void keep_shot(const RgbImage& shot, const std::string& name) {
    const char* dir = std::getenv("ZV_WINDOW_SHOTS");
    if (!dir || !*dir || shot.width == 0) return;
    zv::video::Picture p;
    p.width = shot.width;
    p.height = shot.height;
    p.pixels = shot.pixels;
    fs::create_directories(dir);
    zv::video::write_png(p, (fs::path(dir) / (name + ".png")).string());
}

// Where a window shows a reference picture, in window pixels.
struct Fit {
    double left = 0, top = 0, width = 0, height = 0;
};

struct Box {
    unsigned x0, y0, x1, y1;  // inclusive
};

template <typename Lit>
std::optional<Box> lit_box(const RgbImage& image, Lit lit) {
    Box b{image.width, image.height, 0, 0};
    bool any = false;
    for (unsigned y = 0; y < image.height; ++y) {
        for (unsigned x = 0; x < image.width; ++x) {
            if (!lit(image.pixels[static_cast<std::size_t>(y) * image.width + x])) continue;
            any = true;
            b.x0 = std::min(b.x0, x);
            b.y0 = std::min(b.y0, y);
            b.x1 = std::max(b.x1, x);
            b.y1 = std::max(b.y1, y);
        }
    }
    if (!any) return std::nullopt;
    return b;
}

// The drawing's lit extent in the screenshot against its extent in the reference gives the
// scale and the offset each way, and so the whole picture's place. A window pixel counts as
// lit from a quarter of full brightness, so a boundary line that blends counts about half.
std::optional<Fit> measure(const RgbImage& shot, const RgbImage& ref) {
    const auto r = lit_box(ref, [](zv::video::Rgb v) { return v != 0; });
    const auto s = lit_box(shot, [](zv::video::Rgb v) {
        return ((v >> 16) & 0xFF) >= 0x40 || ((v >> 8) & 0xFF) >= 0x40 || (v & 0xFF) >= 0x40;
    });
    if (!r || !s) return std::nullopt;
    Fit f;
    const double fx = double(s->x1 + 1 - s->x0) / (r->x1 + 1 - r->x0);
    const double fy = double(s->y1 + 1 - s->y0) / (r->y1 + 1 - r->y0);
    f.left = s->x0 - r->x0 * fx;
    f.top = s->y0 - r->y0 * fy;
    f.width = ref.width * fx;
    f.height = ref.height * fy;
    return f;
}

// The reference's settled pixels (their 5x5 neighbourhood of one colour) that the window
// does not show in their colour where the fit puts them. Meant for factors of one and above,
// where a window pixel covers at most one reference pixel.
unsigned misplaced(const RgbImage& shot, const RgbImage& ref, const Fit& f) {
    unsigned wrong = 0;
    const double fx = f.width / ref.width, fy = f.height / ref.height;
    for (unsigned y = 2; y + 2 < ref.height; ++y) {
        for (unsigned x = 2; x + 2 < ref.width; ++x) {
            const zv::video::Rgb v = ref.pixels[static_cast<std::size_t>(y) * ref.width + x];
            bool settled = true;
            for (int dy = -2; dy <= 2 && settled; ++dy) {
                for (int dx = -2; dx <= 2 && settled; ++dx) {
                    settled =
                        ref.pixels[static_cast<std::size_t>(y + dy) * ref.width + x + dx] == v;
                }
            }
            if (!settled) continue;
            const auto sx = static_cast<long>(std::floor(f.left + (x + 0.5) * fx));
            const auto sy = static_cast<long>(std::floor(f.top + (y + 0.5) * fy));
            if (sx < 0 || sy < 0 || sx >= long(shot.width) || sy >= long(shot.height) ||
                shot.pixels[static_cast<std::size_t>(sy) * shot.width + sx] != v) {
                ++wrong;
            }
        }
    }
    return wrong;
}

// Whether everything outside the fit (the bars) is black.
bool bars_black(const RgbImage& shot, const Fit& f) {
    for (unsigned y = 0; y < shot.height; ++y) {
        for (unsigned x = 0; x < shot.width; ++x) {
            // Two pixels of leeway for the measurement and a boundary line that blends.
            const double cx = x + 0.5, cy = y + 0.5;
            const bool inside = cx > f.left - 2 && cx < f.left + f.width + 2 && cy > f.top - 2 &&
                                cy < f.top + f.height + 2;
            if (!inside && shot.pixels[static_cast<std::size_t>(y) * shot.width + x] != 0) {
                return false;
            }
        }
    }
    return true;
}

// The reference enlarged by whole factors, block by block.
RgbImage blocks(const RgbImage& ref, unsigned kx, unsigned ky) {
    RgbImage out;
    out.width = ref.width * kx;
    out.height = ref.height * ky;
    for (unsigned y = 0; y < out.height; ++y) {
        for (unsigned x = 0; x < out.width; ++x) {
            out.pixels.push_back(ref.pixels[static_cast<std::size_t>(y / ky) * ref.width + x / kx]);
        }
    }
    return out;
}

// What a screenshot shows of a reference: its size, the fit and how well it matches.
struct View {
    RgbImage shot;
    Fit fit;
    unsigned wrong = ~0u;
};

View view_of(const RgbImage& shot, const RgbImage& ref) {
    View v;
    v.shot = shot;
    if (const auto f = measure(shot, ref)) {
        v.fit = *f;
        v.wrong = misplaced(shot, ref, *f);
    }
    return v;
}

std::string describe(const View& v) {
    std::ostringstream os;
    os << "window " << v.shot.width << "x" << v.shot.height << ", picture at " << v.fit.left << ","
       << v.fit.top << " size " << v.fit.width << "x" << v.fit.height << ", " << v.wrong
       << " settled pixels wrong";
    return os.str();
}

bool near(double a, double b, double tolerance = 2.5) {
    return std::fabs(a - b) <= tolerance;
}

// The picture fills the window one way, is centred the other way, is 4:3 (or `ratio`) and,
// when `sharp`, shows the reference's settled pixels where they belong.
bool shows_fitted(const View& v, double ratio = 4.0 / 3.0, bool sharp = true) {
    const Fit& f = v.fit;
    if ((sharp && v.wrong != 0) || f.width <= 0 || f.height <= 0) return false;
    const double right = v.shot.width - (f.left + f.width);
    const double bottom = v.shot.height - (f.top + f.height);
    const bool fills = (near(f.left, 0) && near(right, 0)) || (near(f.top, 0) && near(bottom, 0));
    return fills && near(f.left, right) && near(f.top, bottom) &&
           std::fabs(f.width / f.height / ratio - 1) < 0.01;
}

// A desktop of its own (Xvfb of a size, openbox) and KARTOS drawing CHART.GRF on it, its
// standard input a pipe that stays open.
class Desktop {
  public:
    bool open(unsigned width, unsigned height) {
        if (!server.start(width, height) || !server.start_window_manager()) return false;
        fs::copy_file(SOURCE / "examples/CHART.GRF", dir.path() / "CHART.GRF");
        return true;
    }

    // A device file in the current directory: a shipped one with lines added.
    void device_file(const std::string& name, const std::string& shipped,
                     const std::string& lines) {
        dir.put(name + ".CFG", read_file(STAGE / (shipped + ".CFG")) + lines);
    }

    void start(const std::string& device) {
        zv::test::RunOptions options;
        options.cwd = dir.path();
        options.input = "";
        options.keep_input_open = true;
        options.merge_stderr = true;
        options.set_env = {{"DISPLAY", server.name()}, {"ASAN_OPTIONS", NO_LEAK_CHECK}};
        kartos = std::make_unique<zv::test::Process>(
            std::vector<std::string>{zv::test::staged_program("kartos"), "CHART.GRF", device},
            options);
    }

    // The exit code once the program has ended within the time, else nullopt.
    std::optional<int> exit_within(std::chrono::milliseconds within) {
        const auto result = kartos->end_within(within);
        if (!result) return std::nullopt;
        return result->exit_code;
    }

    // Generous limits: under a fully loaded machine (the whole suite in parallel, sanitizers)
    // the window can take many seconds to appear; a run that works returns at once. The
    // program may close its first window and open another while it starts: the window is
    // looked up again each time, else a stale one would be watched to the end.
    unsigned long window(std::chrono::milliseconds within = 40s) {
        unsigned long w = 0;
        wait_until([&] { return (w = server.find_window("KARTOS")) != 0; }, within);
        return w;
    }

    // Waits until the window shows the reference as `good` wants it; the last view either way.
    template <typename Good>
    View wait_for_view(const RgbImage& ref, Good good, std::chrono::milliseconds within = 40s) {
        View v;
        wait_until(
            [&] {
                const unsigned long w = server.find_window("KARTOS");
                if (!w) return false;
                v = view_of(server.screenshot(w), ref);
                return good(v);
            },
            within);
        return v;
    }

    // Waits for the drawing in a window of its opening size, fitted as on the monitor.
    View wait_for_drawing(const RgbImage& ref) {
        return wait_for_view(ref, [](const View& v) { return shows_fitted(v); });
    }

    zv::test::XServer server;
    TempDir dir{"zvw"};
    std::unique_ptr<zv::test::Process> kartos;
};

std::string wait_title(const std::string& device) {
    return "KARTOS - CHART.GRF on " + device + " - press any key to close (F11: full screen)";
}

// Each shipped screen device on two desktops: the window's opening size, the picture's place
// and shape in it, sharp blocks where the multiple is whole, and the title.
struct OpeningCase {
    const char* device;
    unsigned desktop_width, desktop_height;
    unsigned window_width, window_height;
    unsigned whole_x, whole_y;  // whole factors from the reference to the window, 0: none
};

void PrintTo(const OpeningCase& c, std::ostream* os) {
    *os << c.device << " on " << c.desktop_width << "x" << c.desktop_height;
}

class ShippedScreen : public ::testing::TestWithParam<OpeningCase> {};

TEST_P(ShippedScreen, OpensAtAWholeMultipleShapedAsOnA4To3Monitor) {
    const OpeningCase c = GetParam();
    Desktop d;
    ASSERT_TRUE(d.open(c.desktop_width, c.desktop_height)) << "Xvfb or openbox did not start";
    d.start(c.device);
    const RgbImage ref = reference(std::string("CHART-") + c.device + ".png");
    const View v = d.wait_for_drawing(ref);
    keep_shot(v.shot, std::string("open-") + c.device + "-" + std::to_string(c.desktop_width) +
                          "x" + std::to_string(c.desktop_height));
    EXPECT_TRUE(shows_fitted(v)) << describe(v);
    EXPECT_EQ(v.shot.width, c.window_width) << describe(v);
    EXPECT_EQ(v.shot.height, c.window_height) << describe(v);
    EXPECT_TRUE(bars_black(v.shot, v.fit)) << describe(v);
    // Whole factors both ways: the window shows the reference's pixels as plain blocks.
    if (c.whole_x != 0 && c.whole_y != 0) EXPECT_EQ(v.shot, blocks(ref, c.whole_x, c.whole_y));
    const unsigned long w = d.window();
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(wait_until([&] { return d.server.title(w) == wait_title(c.device); }, 20s))
        << d.server.title(w);
    d.server.press_key(w, "space");
    EXPECT_EQ(d.exit_within(40s), std::optional<int>(0));
    EXPECT_EQ(d.server.find_window("KARTOS"), 0u);
    EXPECT_FALSE(d.dir.has("CHART.GRF.png"));
    EXPECT_EQ(d.kartos->out(), "");
}

std::string opening_name(const ::testing::TestParamInfo<OpeningCase>& info) {
    return std::string(info.param.device) + "_" + std::to_string(info.param.desktop_width) + "x" +
           std::to_string(info.param.desktop_height);
}

// On 1024x768 every picture opens at multiple 1 (CGA4 and VGA256, 320x240, at 2): multiple 2
// would cover more than three quarters of the desktop. On 1920x1080 the 640-wide pictures
// open at 1280x960; the Hercules picture's multiple 2, 1440x1080, does not fit.
INSTANTIATE_TEST_SUITE_P(Desktops, ShippedScreen,
                         ::testing::Values(OpeningCase{"CGA", 1024, 768, 640, 480, 1, 0},
                                           OpeningCase{"CGA4", 1024, 768, 640, 480, 1, 0},
                                           OpeningCase{"EGA", 1024, 768, 640, 480, 1, 0},
                                           OpeningCase{"VGA", 1024, 768, 640, 480, 1, 1},
                                           OpeningCase{"VGA256", 1024, 768, 640, 480, 1, 0},
                                           OpeningCase{"HERC", 1024, 768, 720, 540, 1, 0},
                                           OpeningCase{"HERCCOL", 1024, 768, 720, 540, 1, 0},
                                           OpeningCase{"CGA", 1920, 1080, 1280, 960, 2, 0},
                                           OpeningCase{"CGA4", 1920, 1080, 1280, 960, 2, 0},
                                           OpeningCase{"EGA", 1920, 1080, 1280, 960, 2, 0},
                                           OpeningCase{"VGA", 1920, 1080, 1280, 960, 2, 2},
                                           OpeningCase{"VGA256", 1920, 1080, 1280, 960, 2, 0},
                                           OpeningCase{"HERC", 1920, 1080, 720, 540, 1, 0},
                                           OpeningCase{"HERCCOL", 1920, 1080, 720, 540, 1, 0}),
                         opening_name);

class KartosWindow : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(d.open(1024, 768)) << "Xvfb or openbox did not start"; }
    Desktop d;
};

TEST_F(KartosWindow, ResizedByTheUserKeepsThePictureAtItsShapeWithBlackBars) {
    d.start("EGA");
    const RgbImage ref = reference("CHART-EGA.png");
    ASSERT_TRUE(shows_fitted(d.wait_for_drawing(ref)));
    const unsigned long w = d.window();
    // The last size is narrower than the picture: it is shown smaller, averaged.
    struct Size {
        unsigned width, height;
        double left, top;  // where the 4:3 picture lies
        bool sharp;
    } sizes[] = {{1000, 500, (1000 - 500 * 4.0 / 3) / 2, 0, true},
                 {660, 700, 0, (700 - 495) / 2.0, true},
                 {500, 700, 0, (700 - 375) / 2.0, false}};
    for (const Size& size : sizes) {
        ASSERT_TRUE(d.server.resize(w, size.width, size.height));
        auto good = [&](const View& v) {
            return v.shot.width == size.width && v.shot.height == size.height &&
                   shows_fitted(v, 4.0 / 3, size.sharp);
        };
        const View v = d.wait_for_view(ref, good);
        keep_shot(v.shot,
                  "resized-EGA-" + std::to_string(size.width) + "x" + std::to_string(size.height));
        EXPECT_EQ(v.shot.width, size.width) << describe(v);
        EXPECT_EQ(v.shot.height, size.height) << describe(v);
        EXPECT_TRUE(good(v)) << describe(v);
        EXPECT_TRUE(near(v.fit.left, size.left) && near(v.fit.top, size.top)) << describe(v);
        EXPECT_TRUE(bars_black(v.shot, v.fit)) << describe(v);
    }
    ASSERT_EQ(d.exit_within(0s), std::nullopt);
    d.server.press_key(w, "Return");
    EXPECT_EQ(d.exit_within(40s), std::optional<int>(0));
}

// F11 and Alt+Enter toggle full screen and, like a modifier key alone, do not end the wait.
TEST(FullScreen, F11AndAltEnterToggleItWithoutEndingTheWait) {
    Desktop d;
    ASSERT_TRUE(d.open(1920, 1080)) << "Xvfb or openbox did not start";
    d.start("VGA");
    const RgbImage ref = reference("CHART-VGA.png");
    ASSERT_TRUE(shows_fitted(d.wait_for_drawing(ref)));
    const unsigned long w = d.window();
    auto wait_for_size = [&](unsigned width, unsigned height) {
        return d.wait_for_view(ref, [&](const View& v) {
            return v.shot.width == width && v.shot.height == height && shows_fitted(v);
        });
    };
    d.server.press_key(w, "F11");
    View v = wait_for_size(1920, 1080);
    keep_shot(v.shot, "fullscreen-VGA-1920x1080");
    EXPECT_EQ(v.shot.width, 1920u) << describe(v);
    EXPECT_TRUE(shows_fitted(v) && near(v.fit.left, 240) && near(v.fit.width, 1440)) << describe(v);
    EXPECT_TRUE(bars_black(v.shot, v.fit)) << describe(v);
    d.server.press_key(w, "F11");
    v = wait_for_size(1280, 960);
    EXPECT_EQ(v.shot.width, 1280u) << describe(v);
    EXPECT_EQ(v.shot, blocks(ref, 2, 2));  // multiple 2 again, sharp
    d.server.press_chord(w, "Alt_L", "Return");
    v = wait_for_size(1920, 1080);
    EXPECT_EQ(v.shot.height, 1080u) << describe(v);
    d.server.press_key(w, "Shift_L");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(d.exit_within(0s), std::nullopt);
    d.server.press_key(w, "a");
    EXPECT_EQ(d.exit_within(40s), std::optional<int>(0));
}

// The screen keys WINDOW and ASPECT in a device file.
struct KeyCase {
    const char* name;
    const char* shipped;
    const char* lines;
    unsigned desktop_width, desktop_height;
    unsigned window_width, window_height;
    double ratio;  // of the picture
};

class ScreenKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ScreenKeys, ChooseTheOpeningSizeAndTheShape) {
    const KeyCase c = GetParam();
    Desktop d;
    ASSERT_TRUE(d.open(c.desktop_width, c.desktop_height)) << "Xvfb or openbox did not start";
    d.device_file("MINE", c.shipped, c.lines);
    d.start("MINE");
    const RgbImage ref = reference(std::string("CHART-") + c.shipped + ".png");
    const View v = d.wait_for_view(ref, [&](const View& v) {
        return v.shot.width == c.window_width && shows_fitted(v, c.ratio);
    });
    keep_shot(v.shot, std::string("keys-") + c.name);
    EXPECT_EQ(v.shot.width, c.window_width) << describe(v);
    EXPECT_EQ(v.shot.height, c.window_height) << describe(v);
    EXPECT_TRUE(shows_fitted(v, c.ratio)) << describe(v);
    d.server.press_key(d.window(), "q");
    EXPECT_EQ(d.exit_within(40s), std::optional<int>(0));
}

// ASPECT = SQUARE shows the PNG's shape (CGA: 640x400, ratio 1.6) at the largest multiple
// that suits the desktop; WINDOW = 1 keeps multiple 1 on a large desktop; WINDOW = FULL
// opens in full screen.
INSTANTIATE_TEST_SUITE_P(Keys, ScreenKeys,
                         ::testing::Values(KeyCase{"SquareCga", "CGA", "ASPECT = SQUARE\n", 1920,
                                                   1080, 1280, 800, 1.6},
                                           KeyCase{"FixedMultiple", "EGA", "WINDOW = 1\n", 1920,
                                                   1080, 640, 480, 4.0 / 3},
                                           KeyCase{"FullScreen", "VGA", "window = full\n", 1024,
                                                   768, 1024, 768, 4.0 / 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KartosWindow, AKeyOnStandardInputEndsTheWaitToo) {
    d.start("CGA4");
    ASSERT_TRUE(shows_fitted(d.wait_for_drawing(reference("CHART-CGA4.png"))));
    d.kartos->send_input("k");
    EXPECT_EQ(d.exit_within(40s), std::optional<int>(0));
}

// Closing the window counts as the key.
TEST_F(KartosWindow, ClosingTheWindowEndsTheWait) {
    d.start("HERC");
    ASSERT_TRUE(shows_fitted(d.wait_for_drawing(reference("CHART-HERC.png"))));
    ASSERT_EQ(d.exit_within(0s), std::nullopt);
    d.server.close_window(d.window());
    EXPECT_EQ(d.exit_within(40s), std::optional<int>(0));
}

// A real terminal (tmux): one key, without Enter, ends the wait; the terminal is left in
// its normal (canonical, echoing) mode.
TEST_F(KartosWindow, OneKeyOnTheTerminalEndsTheWait) {
    // The server's socket lies in the test's directory, which goes with the test: a socket
    // under /tmp/tmux-UID would outlive the server.
    const TempDir& dir = d.dir;
    zv::test::TmuxServer tmux;
    tmux.use_socket(dir.path() / "tmux.sock");
    tmux.start("cd " + zv::test::shell_quoted(dir.path().string()) +
                   " && ASAN_OPTIONS=" + NO_LEAK_CHECK + " DISPLAY=" + d.server.name() + " " +
                   zv::test::shell_quoted(zv::test::staged_program("kartos")) +
                   " CHART.GRF VGA; echo $? > rc.txt; stty -a > stty.txt; sleep 30",
               80, 24);
    EXPECT_TRUE(shows_fitted(d.wait_for_drawing(reference("CHART-VGA.png"))));
    EXPECT_FALSE(dir.has("rc.txt"));
    tmux.keys("z");
    EXPECT_TRUE(wait_until([&] { return !dir.get("stty.txt").empty(); }, 40s));
    EXPECT_EQ(dir.get("rc.txt"), "0\n");
    const std::string modes = dir.get("stty.txt");
    EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
    EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
    EXPECT_EQ(d.server.find_window("KARTOS"), 0u);
}

TEST_F(KartosWindow, SnapshotIsWrittenWhileTheWindowStillWaits) {
    d.device_file("SNAP", "HERCCOL", "SNAPSHOT = snap.png\n");
    d.start("SNAP");
    ASSERT_TRUE(shows_fitted(d.wait_for_drawing(reference("CHART-HERCCOL.png"))));
    RgbImage snap;
    ASSERT_TRUE(wait_until([&] { return zv::video::read_png(d.dir.file("snap.png"), snap); }, 5s));
    EXPECT_EQ(snap, reference("CHART-HERCCOL.png"));  // the PNG keeps its size
    ASSERT_EQ(d.exit_within(0s), std::nullopt);
    d.kartos->close_input();  // the end of input: only the window can give the key now
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(d.exit_within(0s), std::nullopt);
    d.server.press_key(d.server.find_window("KARTOS"), "Return");
    EXPECT_EQ(d.exit_within(40s), std::optional<int>(0));
}

// The live view in this process: a window opens with a graphics mode, follows the drawing
// without any finish, and closes when a text mode is set.
TEST(LiveView, WindowFollowsTheDrawingAndClosesWithTheTextMode) {
    zv::test::XServer server;
    ASSERT_TRUE(server.start());
    zv::test::LeakCheckPause pause;  // SDL's client libraries keep blocks to the end
    setenv("DISPLAY", server.name().c_str(), 1);
    auto machine = zv::video::make_machine();
    zv::video::LiveView view;
    ASSERT_TRUE(zv::video::live_view_attach(view, *machine));
    zv::video::bios_set_mode(*machine, 0x13);
    unsigned long w = 0;
    ASSERT_TRUE(wait_until([&] { return (w = server.find_window("KARTOS")) != 0; }, 40s));
    EXPECT_TRUE(wait_until(
        [&] {
            const auto shot = server.screenshot(w);
            return shot.width == 640 && shot.height == 480 && shot.pixels[0] == 0;
        },
        5s));
    zv::video::memory_write(*machine, 0xA000, 0, 0x0F);                // top left, white
    zv::video::memory_write(*machine, 0xA000, 320 * 199 + 319, 0x0E);  // bottom right, yellow
    // The monitor looks again after some thousands of accesses, at most 25 times a second.
    const bool followed = wait_until(
        [&] {
            for (unsigned i = 0; i < zv::video::ACCESSES_PER_TICK; ++i) {
                zv::video::memory_read(*machine, 0xA000, 1);
            }
            const auto shot = server.screenshot(w);
            return shot.width == 640 && shot.pixels[0] == 0xFFFFFF &&
                   shot.pixels[641] == 0xFFFFFF && shot.pixels[2] == 0 &&
                   shot.pixels[640 * 480 - 1] == 0xFFFF55;
        },
        5s);
    EXPECT_TRUE(followed);
    zv::video::bios_set_mode(*machine, 0x03);
    EXPECT_TRUE(wait_until([&] { return server.find_window("KARTOS") == 0; }, 5s));
    zv::video::live_view_detach(view, *machine);
    unsetenv("DISPLAY");
}

}  // namespace
