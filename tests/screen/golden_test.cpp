// KARTOS, the real program, draws the example graphs on every shipped screen file without a
// display; each picture must equal its reference PNG pixel for pixel. On a mismatch the
// actual picture is written beside the reference (name.actual.png) for a person to look at.
// ZV_UPDATE_GOLDEN=1 rewrites the references (only after looking at the actual pictures).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/video/png_file.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = ZV_SOURCE_DIR;
const fs::path kStage = ZV_STAGE_DIR;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct KartosRun {
    int exit_code;
    std::string out;
};

// Runs kartos in `dir` without a display (or with the one `environment` names) and without
// a keyboard.
KartosRun run_kartos(const fs::path& dir, const std::string& args,
                     const std::string& environment = "") {
    const std::string command = "cd '" + dir.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY " +
                                environment + " '" + (kStage / "kartos").string() + "' " + args +
                                " </dev/null >out.txt 2>&1";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir / "out.txt")};
}

fs::path fresh_dir(const std::string& name) {
    fs::path dir = fs::path(::testing::TempDir()) / ("zvg" + std::to_string(::getpid()) + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

struct GoldenCase {
    const char* example;
    const char* device;
};

void PrintTo(const GoldenCase& c, std::ostream* os) {
    *os << c.example << " on " << c.device;
}

std::string case_name(const ::testing::TestParamInfo<GoldenCase>& info) {
    std::string example = info.param.example;
    return example.substr(0, example.find('.')) + "_" + info.param.device;
}

class ExampleOnScreen : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(ExampleOnScreen, MatchesTheReferencePicture) {
    const GoldenCase c = GetParam();
    const fs::path dir = fresh_dir(case_name({c, 0}));
    fs::copy_file(kSource / "examples" / c.example, dir / c.example);
    const KartosRun run = run_kartos(dir, std::string(c.example) + " " + c.device);
    ASSERT_EQ(run.exit_code, 0) << run.out;
    const std::string png = std::string(c.example) + ".png";
    EXPECT_EQ(run.out, "kartos: Picture written to " + png + "\n");

    const fs::path reference = kSource / "tests/screen/golden" /
                               (std::string(fs::path(c.example).stem()) + "-" + c.device + ".png");
    if (std::getenv("ZV_UPDATE_GOLDEN"))
        fs::copy_file(dir / png, reference, fs::copy_options::overwrite_existing);
    zv::video::RgbImage actual, expected;
    ASSERT_TRUE(zv::video::read_png((dir / png).string(), actual));
    ASSERT_TRUE(zv::video::read_png(reference.string(), expected)) << reference;
    const fs::path beside = fs::path(reference).replace_extension(".actual.png");
    if (actual == expected) {
        fs::remove(beside);
    } else {
        fs::copy_file(dir / png, beside, fs::copy_options::overwrite_existing);
        ADD_FAILURE() << "picture differs from " << reference << "; actual written to " << beside;
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Shipped, ExampleOnScreen,
    ::testing::Values(GoldenCase{"CHART.GRF", "CGA"}, GoldenCase{"CHART.GRF", "CGA4"},
                      GoldenCase{"CHART.GRF", "EGA"}, GoldenCase{"CHART.GRF", "VGA"},
                      GoldenCase{"CHART.GRF", "VGA256"}, GoldenCase{"CHART.GRF", "HERC"},
                      GoldenCase{"CHART.GRF", "HERCCOL"}, GoldenCase{"PORTRAIT.GRF", "CGA"},
                      GoldenCase{"PORTRAIT.GRF", "CGA4"}, GoldenCase{"PORTRAIT.GRF", "EGA"},
                      GoldenCase{"PORTRAIT.GRF", "VGA"}, GoldenCase{"PORTRAIT.GRF", "VGA256"},
                      GoldenCase{"PORTRAIT.GRF", "HERC"}, GoldenCase{"PORTRAIT.GRF", "HERCCOL"}),
    case_name);

// Every pen draws on the colour Hercules-type card: it lights exactly the pixels that the
// monochrome card of the same geometry lights, only in colour.
class ColourHercules : public ::testing::TestWithParam<const char*> {};

TEST_P(ColourHercules, LightsThePixelsTheMonochromeCardLights) {
    const std::string example = GetParam();
    const fs::path dir = fresh_dir("hc" + example.substr(0, example.find('.')));
    fs::copy_file(kSource / "examples" / example, dir / example);
    zv::video::RgbImage pictures[2];
    const char* devices[2] = {"HERC", "HERCCOL"};
    for (int i = 0; i < 2; ++i) {
        const KartosRun run = run_kartos(dir, example + " " + devices[i]);
        ASSERT_EQ(run.exit_code, 0) << run.out;
        ASSERT_TRUE(zv::video::read_png((dir / (example + ".png")).string(), pictures[i]));
    }
    ASSERT_EQ(pictures[0].width, pictures[1].width);
    ASSERT_EQ(pictures[0].height, pictures[1].height);
    std::size_t lit = 0, differing = 0;
    for (std::size_t i = 0; i < pictures[0].pixels.size(); ++i) {
        const bool mono = pictures[0].pixels[i] != 0, colour = pictures[1].pixels[i] != 0;
        lit += mono;
        differing += mono != colour;
    }
    EXPECT_GT(lit, 1000u);
    EXPECT_EQ(differing, 0u);
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Examples, ColourHercules, ::testing::Values("CHART.GRF", "PORTRAIT.GRF"),
                         [](const auto& info) {
                             const std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

TEST(Snapshot, KeyInTheDeviceFileNamesThePictureAndNothingIsWrittenBesideTheGraph) {
    const fs::path dir = fresh_dir("snap");
    fs::copy_file(kSource / "examples/CHART.GRF", dir / "CHART.GRF");
    // A device file in the current directory comes before the shipped ones.
    std::ofstream(dir / "MYEGA.CFG")
        << slurp(kStage / "EGA.CFG") << "SNAPSHOT = my picture.png\r\n";
    const KartosRun run = run_kartos(dir, "CHART.GRF MYEGA");
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(run.out, "kartos: Picture written to my picture.png\n");
    EXPECT_FALSE(fs::exists(dir / "CHART.GRF.png"));
    zv::video::RgbImage snapshot, reference;
    ASSERT_TRUE(zv::video::read_png((dir / "my picture.png").string(), snapshot));
    ASSERT_TRUE(
        zv::video::read_png((kSource / "tests/screen/golden/CHART-EGA.png").string(), reference));
    EXPECT_EQ(snapshot, reference);
    fs::remove_all(dir);
}

TEST(Display, OneThatCannotBeReachedCountsAsNone) {
    const fs::path dir = fresh_dir("nodisplay");
    fs::copy_file(kSource / "examples/CHART.GRF", dir / "CHART.GRF");
    // SDL's attempt to reach the display leaves D-Bus client blocks to the end of the
    // process, which a sanitizer build's leak check would count against KARTOS.
    const KartosRun run =
        run_kartos(dir, "CHART.GRF HERC", "DISPLAY=:4711 ASAN_OPTIONS=detect_leaks=0");
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(run.out, "kartos: Picture written to CHART.GRF.png\n");
    zv::video::RgbImage picture, reference;
    ASSERT_TRUE(zv::video::read_png((dir / "CHART.GRF.png").string(), picture));
    ASSERT_TRUE(
        zv::video::read_png((kSource / "tests/screen/golden/CHART-HERC.png").string(), reference));
    EXPECT_EQ(picture, reference);
    fs::remove_all(dir);
}

// Without a display the drawing ends as a PNG and the program ends with it, even with a
// terminal (a pty) on standard input that never gives a key.
TEST(Display, WithoutOneTheProgramEndsWithoutWaitingForAKeyOnTheTerminal) {
    const fs::path dir = fresh_dir("pty");
    fs::copy_file(kSource / "examples/CHART.GRF", dir / "CHART.GRF");
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        if (chdir(dir.c_str()) != 0) _exit(127);
        execl((kStage / "kartos").c_str(), "kartos", "CHART.GRF", "EGA",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    fcntl(master, F_SETFL, O_NONBLOCK);
    std::string out;
    int status = 0;
    bool ended = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended && std::chrono::steady_clock::now() < end) {
        char buffer[256];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
        ended = waitpid(child, &status, WNOHANG) == child;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    close(master);
    EXPECT_TRUE(ended) << "still waiting after: " << out;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_NE(out.find("Picture written to CHART.GRF.png"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(dir / "CHART.GRF.png"));
    fs::remove_all(dir);
}

TEST(Snapshot, UnwritablePictureEndsWithExitCode110) {
    const fs::path dir = fresh_dir("bad");
    fs::copy_file(kSource / "examples/CHART.GRF", dir / "CHART.GRF");
    std::ofstream(dir / "BAD.CFG") << slurp(kStage / "CGA.CFG") << "SNAPSHOT = nodir/x.png\n";
    const KartosRun run = run_kartos(dir, "CHART.GRF BAD");
    EXPECT_EQ(run.exit_code, 110);
    EXPECT_EQ(run.out,
              "kartos: Unable to open file nodir/x.png\n"
              "kartos: nodir/x.png: No such file or directory\n");
    fs::remove_all(dir);
}

}  // namespace
