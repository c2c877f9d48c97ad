// KARTOS with a display: a real X server (Xvfb) and the real program. The window must show
// the drawing pixel for pixel, stay until a key is pressed in it or on the terminal, and
// then close as the program ends; no PNG is written beside the graph file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
#include "tests/screen/x_client.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kSource = ZV_SOURCE_DIR;
const fs::path kStage = ZV_STAGE_DIR;

// In a sanitizer build the X and D-Bus client libraries that SDL loads keep a few blocks to
// the end of the process, which the leak checker would count against KARTOS; the headless
// runs of the same program keep the leak check.
const std::string kNoLeakCheck = "detect_leaks=0";

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

template <typename F>
bool wait_until(F done, double seconds) {
    const auto end = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

class KartosWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.start()) << "Xvfb did not start";
        dir = fs::path(::testing::TempDir()) / ("zvw" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::copy_file(kSource / "examples/CHART.GRF", dir / "CHART.GRF");
    }
    void TearDown() override {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        if (key_pipe >= 0) close(key_pipe);
        fs::remove_all(dir);
    }

    // Starts kartos on the graph with the device, standard input a pipe that stays open.
    void start(const std::string& device) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        child = fork();
        if (child == 0) {
            dup2(fds[0], 0);
            close(fds[0]);
            close(fds[1]);
            int out = open((dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(out, 2);
            if (chdir(dir.c_str()) != 0) _exit(127);
            setenv("DISPLAY", server.name().c_str(), 1);
            setenv("ASAN_OPTIONS", kNoLeakCheck.c_str(), 1);
            execl((kStage / "kartos").c_str(), "kartos", "CHART.GRF", device.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[0]);
        key_pipe = fds[1];
    }

    // The exit code once the program has ended within the time, else nullopt.
    std::optional<int> exit_within(double seconds) {
        int status = 0;
        if (!wait_until([&] { return waitpid(child, &status, WNOHANG) == child; }, seconds)) {
            return std::nullopt;
        }
        child = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Generous limits: under a fully loaded machine (the whole suite in parallel, sanitizers)
    // the window can take many seconds to appear; a run that works returns at once.
    unsigned long wait_for_picture(const zv::video::RgbImage& expected) {
        unsigned long w = 0;
        EXPECT_TRUE(wait_until([&] { return (w = server.find_window("KARTOS")) != 0; }, 40))
            << "no window";
        if (!w) return 0;
        zv::video::RgbImage shot;
        // The program may close its first window and open another while it starts: the window
        // is looked up again each time, else a stale one would be watched to the end.
        const bool same = wait_until(
            [&] {
                if (const unsigned long now = server.find_window("KARTOS")) w = now;
                return (shot = server.screenshot(w)) == expected;
            },
            40);
        EXPECT_TRUE(same) << "window shows " << shot.width << "x" << shot.height << ", expected "
                          << expected.width << "x" << expected.height;
        return w;
    }

    zv::video::RgbImage reference(const std::string& name) {
        zv::video::RgbImage image;
        EXPECT_TRUE(zv::video::read_png((kSource / "tests/screen/golden" / name).string(), image));
        return image;
    }

    zv::test::XServer server;
    fs::path dir;
    pid_t child = -1;
    int key_pipe = -1;
};

TEST_F(KartosWindow, ShowsTheDrawingUntilAKeyIsPressedInTheWindow) {
    start("EGA");
    const unsigned long w = wait_for_picture(reference("CHART-EGA.png"));
    ASSERT_NE(w, 0u);
    // Still waiting for its key.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(exit_within(0), std::nullopt);
    server.press_key(w, "space");
    EXPECT_EQ(exit_within(40), std::optional<int>(0));
    EXPECT_EQ(server.find_window("KARTOS"), 0u);
    EXPECT_FALSE(fs::exists(dir / "CHART.GRF.png"));
    EXPECT_EQ(slurp(dir / "out.txt"), "");
}

TEST_F(KartosWindow, AKeyOnStandardInputEndsTheWaitToo) {
    start("CGA4");
    ASSERT_NE(wait_for_picture(reference("CHART-CGA4.png")), 0u);
    ASSERT_EQ(write(key_pipe, "k", 1), 1);
    EXPECT_EQ(exit_within(40), std::optional<int>(0));
}

// A real terminal (tmux): one key, without Enter, ends the wait; the terminal is left in
// its normal (canonical, echoing) mode.
TEST_F(KartosWindow, OneKeyOnTheTerminalEndsTheWait) {
    // The server's socket lies in the test's directory, which goes with the test: a socket
    // under /tmp/tmux-UID would outlive the server.
    const std::string socket = (dir / "tmux.sock").string();
    const std::string script = "cd '" + dir.string() + "' && ASAN_OPTIONS=" + kNoLeakCheck +
                               " DISPLAY=" + server.name() + " '" + (kStage / "kartos").string() +
                               "' CHART.GRF VGA; echo $? > rc.txt; stty -a > stty.txt; sleep 30";
    const std::string start =
        "tmux -S '" + socket + "' new-session -d -x 80 -y 24 \"" + script + "\"";
    ASSERT_EQ(std::system(start.c_str()), 0);
    const unsigned long w = wait_for_picture(reference("CHART-VGA.png"));
    EXPECT_NE(w, 0u);
    EXPECT_FALSE(fs::exists(dir / "rc.txt"));
    std::system(("tmux -S '" + socket + "' send-keys z").c_str());
    EXPECT_TRUE(wait_until(
        [&] { return fs::exists(dir / "stty.txt") && !slurp(dir / "stty.txt").empty(); }, 40));
    EXPECT_EQ(slurp(dir / "rc.txt"), "0\n");
    const std::string modes = slurp(dir / "stty.txt");
    EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
    EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
    EXPECT_EQ(server.find_window("KARTOS"), 0u);
    std::system(("tmux -S '" + socket + "' kill-server 2>/dev/null").c_str());
}

TEST_F(KartosWindow, SnapshotIsWrittenWhileTheWindowStillWaits) {
    std::ofstream(dir / "SNAP.CFG") << slurp(kStage / "HERCCOL.CFG") << "SNAPSHOT = snap.png\n";
    start("SNAP");
    ASSERT_NE(wait_for_picture(reference("CHART-HERCCOL.png")), 0u);
    zv::video::RgbImage snap;
    ASSERT_TRUE(
        wait_until([&] { return zv::video::read_png((dir / "snap.png").string(), snap); }, 5));
    EXPECT_EQ(snap, reference("CHART-HERCCOL.png"));
    ASSERT_EQ(exit_within(0), std::nullopt);
    close(key_pipe);  // the end of input: only the window can give the key now
    key_pipe = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(exit_within(0), std::nullopt);
    server.press_key(server.find_window("KARTOS"), "Return");
    EXPECT_EQ(exit_within(40), std::optional<int>(0));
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
    ASSERT_TRUE(wait_until([&] { return (w = server.find_window("KARTOS")) != 0; }, 40));
    EXPECT_TRUE(wait_until(
        [&] {
            const auto shot = server.screenshot(w);
            return shot.width == 640 && shot.height == 400 && shot.pixels[0] == 0;
        },
        5));
    zv::video::memory_write(*machine, 0xA000, 0, 0x0F);                // top left, white
    zv::video::memory_write(*machine, 0xA000, 320 * 199 + 319, 0x0E);  // bottom right, yellow
    // The monitor looks again after some thousands of accesses, at most 25 times a second.
    const bool followed = wait_until(
        [&] {
            for (unsigned i = 0; i < zv::video::kAccessesPerTick; ++i) {
                zv::video::memory_read(*machine, 0xA000, 1);
            }
            const auto shot = server.screenshot(w);
            return shot.width == 640 && shot.pixels[0] == 0xFFFFFF &&
                   shot.pixels[641] == 0xFFFFFF && shot.pixels[2] == 0 &&
                   shot.pixels[640 * 400 - 1] == 0xFFFF55;
        },
        5);
    EXPECT_TRUE(followed);
    zv::video::bios_set_mode(*machine, 0x03);
    EXPECT_TRUE(wait_until([&] { return server.find_window("KARTOS") == 0; }, 5));
    zv::video::live_view_detach(view, *machine);
    unsetenv("DISPLAY");
}

}  // namespace
