// KARTOS, the real program, draws the example graphs on every shipped screen file without a
// display, and plots them into an HP-GL file; each picture must equal its reference PNG pixel
// for pixel, each plot file its reference byte for byte. On a mismatch the actual output is
// written beside the reference (name.actual.png, name.actual.hpgl) for a person to look at.
// ZV_UPDATE_GOLDEN=1 rewrites the references (only after looking at the actual output).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/video/png_file.h"
#include "tests/support/files.h"
#include "tests/support/pty.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using zv::test::read_file;
using zv::test::TempDir;

const fs::path SOURCE = ZV_SOURCE_DIR;
const fs::path STAGE = ZV_STAGE_DIR;
const fs::path GOLDEN = SOURCE / "tests/screen/golden";

// Runs kartos in `dir` without a display (or with the one `display` names) and without a
// keyboard; standard output and error together, as a user sees them.
zv::test::RunResult run_kartos(const TempDir& dir, const std::vector<std::string>& args,
                               const std::string& display = "") {
    zv::test::RunOptions options;
    options.cwd = dir.path();
    options.merge_stderr = true;
    options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
    if (!display.empty()) {
        // SDL's attempt to reach the display leaves D-Bus client blocks to the end of the
        // process, which a sanitizer build's leak check would count against KARTOS.
        options.set_env = {{"DISPLAY", display}, {"ASAN_OPTIONS", "detect_leaks=0"}};
    }
    std::vector<std::string> argv = {zv::test::staged_program("kartos")};
    argv.insert(argv.end(), args.begin(), args.end());
    return zv::test::run(argv, options);
}

// A fresh directory holding a copy of the example graph.
struct ExampleDir : TempDir {
    explicit ExampleDir(const std::string& example) : TempDir("zvg") {
        fs::copy_file(SOURCE / "examples" / example, path() / example);
    }
};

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
    const ExampleDir dir(c.example);
    const auto run = run_kartos(dir, {c.example, c.device});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    const std::string png = std::string(c.example) + ".png";
    EXPECT_EQ(run.out, "kartos: Picture written to " + png + "\n");

    const fs::path reference =
        GOLDEN / (std::string(fs::path(c.example).stem()) + "-" + c.device + ".png");
    if (std::getenv("ZV_UPDATE_GOLDEN"))
        fs::copy_file(dir.path() / png, reference, fs::copy_options::overwrite_existing);
    zv::video::RgbImage actual, expected;
    ASSERT_TRUE(zv::video::read_png((dir.path() / png).string(), actual));
    ASSERT_TRUE(zv::video::read_png(reference.string(), expected)) << reference;
    const fs::path beside = fs::path(reference).replace_extension(".actual.png");
    if (actual == expected) {
        fs::remove(beside);
    } else {
        fs::copy_file(dir.path() / png, beside, fs::copy_options::overwrite_existing);
        ADD_FAILURE() << "picture differs from " << reference << "; actual written to " << beside;
    }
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

// The same examples through the shipped HP-GL file device.
class ExampleAsHpgl : public ::testing::TestWithParam<const char*> {};

TEST_P(ExampleAsHpgl, MatchesTheReferencePlotFile) {
    const std::string example = GetParam();
    const ExampleDir dir(example);
    const auto run = run_kartos(dir, {example, "HPGLFILE"});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    const std::string actual = dir.get("plot.hpgl");
    ASSERT_FALSE(actual.empty()) << "no plot.hpgl written; " << run.out;
    const fs::path reference = GOLDEN / (fs::path(example).stem().string() + "-HPGLFILE.hpgl");
    if (std::getenv("ZV_UPDATE_GOLDEN")) zv::test::write_file(reference, actual);
    const fs::path beside = fs::path(reference).replace_extension(".actual.hpgl");
    if (actual == read_file(reference)) {
        fs::remove(beside);
    } else {
        zv::test::write_file(beside, actual);
        ADD_FAILURE() << "plot file differs from " << reference << "; actual written to " << beside;
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleAsHpgl, ::testing::Values("CHART.GRF", "PORTRAIT.GRF"),
                         [](const auto& info) {
                             const std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

// Every pen draws on the colour Hercules-type card: it lights exactly the pixels that the
// monochrome card of the same geometry lights, only in colour.
class ColourHercules : public ::testing::TestWithParam<const char*> {};

TEST_P(ColourHercules, LightsThePixelsTheMonochromeCardLights) {
    const std::string example = GetParam();
    const ExampleDir dir(example);
    zv::video::RgbImage pictures[2];
    const char* devices[2] = {"HERC", "HERCCOL"};
    for (int i = 0; i < 2; ++i) {
        const auto run = run_kartos(dir, {example, devices[i]});
        ASSERT_EQ(run.exit_code, 0) << run.out;
        ASSERT_TRUE(zv::video::read_png(dir.file(example + ".png"), pictures[i]));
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
}

INSTANTIATE_TEST_SUITE_P(Examples, ColourHercules, ::testing::Values("CHART.GRF", "PORTRAIT.GRF"),
                         [](const auto& info) {
                             const std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

TEST(Snapshot, KeyInTheDeviceFileNamesThePictureAndNothingIsWrittenBesideTheGraph) {
    const ExampleDir dir("CHART.GRF");
    // A device file in the current directory comes before the shipped ones.
    dir.put("MYEGA.CFG", read_file(STAGE / "EGA.CFG") + "SNAPSHOT = my picture.png\r\n");
    const auto run = run_kartos(dir, {"CHART.GRF", "MYEGA"});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(run.out, "kartos: Picture written to my picture.png\n");
    EXPECT_FALSE(dir.has("CHART.GRF.png"));
    zv::video::RgbImage snapshot, reference;
    ASSERT_TRUE(zv::video::read_png(dir.file("my picture.png"), snapshot));
    ASSERT_TRUE(zv::video::read_png((GOLDEN / "CHART-EGA.png").string(), reference));
    EXPECT_EQ(snapshot, reference);
}

TEST(Display, OneThatCannotBeReachedCountsAsNone) {
    const ExampleDir dir("CHART.GRF");
    const auto run = run_kartos(dir, {"CHART.GRF", "HERC"}, ":4711");
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(run.out, "kartos: Picture written to CHART.GRF.png\n");
    zv::video::RgbImage picture, reference;
    ASSERT_TRUE(zv::video::read_png(dir.file("CHART.GRF.png"), picture));
    ASSERT_TRUE(zv::video::read_png((GOLDEN / "CHART-HERC.png").string(), reference));
    EXPECT_EQ(picture, reference);
}

// Without a display the drawing ends as a PNG and the program ends with it, even with a
// terminal (a pty) on standard input that never gives a key.
TEST(Display, WithoutOneTheProgramEndsWithoutWaitingForAKeyOnTheTerminal) {
    const ExampleDir dir("CHART.GRF");
    zv::test::Pty terminal;
    zv::test::RunOptions options;
    options.cwd = dir.path();
    options.terminal = &terminal;
    options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
    options.timeout = std::chrono::seconds(60);
    const auto run =
        zv::test::run({zv::test::staged_program("kartos"), "CHART.GRF", "EGA"}, options);
    terminal.close_slave();
    const std::string out = terminal.read(std::chrono::seconds(5));
    EXPECT_FALSE(run.timed_out) << "still waiting after: " << out;
    EXPECT_EQ(run.exit_code, 0) << out;
    EXPECT_NE(out.find("Picture written to CHART.GRF.png"), std::string::npos) << out;
    EXPECT_TRUE(dir.has("CHART.GRF.png"));
}

TEST(Snapshot, UnwritablePictureEndsWithExitCode110) {
    const ExampleDir dir("CHART.GRF");
    dir.put("BAD.CFG", read_file(STAGE / "CGA.CFG") + "SNAPSHOT = nodir/x.png\n");
    const auto run = run_kartos(dir, {"CHART.GRF", "BAD"});
    EXPECT_EQ(run.exit_code, 110);
    EXPECT_EQ(run.out,
              "kartos: Unable to open file nodir/x.png\n"
              "kartos: nodir/x.png: No such file or directory\n");
}

}  // namespace
