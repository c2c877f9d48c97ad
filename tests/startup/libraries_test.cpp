// kartos opens SDL2 only for a window and cairo only for an SVG or PNG document. Here both
// are unloadable: a directory on LD_LIBRARY_PATH holds empty files under their names, which
// the dynamic loader finds first and refuses. A program that linked them would not start at
// all; kartos must draw everything that needs neither exactly as it does with them, show the
// picture file in place of a window on a real display, and refuse SVG and PNG with a message.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_server.h"

namespace fs = std::filesystem;
using zv::test::read_file;
using zv::test::RunOptions;
using zv::test::RunResult;
using zv::test::TempDir;

namespace {

const fs::path SOURCE = ZV_SOURCE_DIR;

struct UnloadableLibraries : ::testing::Test {
    void SetUp() override {
        dir.put("CHART.GRF", read_file(SOURCE / "examples/CHART.GRF"));
        fs::create_directory(dir.path() / "lib");
        dir.put("lib/libSDL2-2.0.so.0", "");
        dir.put("lib/libcairo.so.2", "");
    }

    // kartos -q -o TARGET CHART.GRF DEVICE, without a display unless one is given, with or
    // without the unloadable libraries in front.
    RunResult draw(const std::string& device, const std::string& target, bool unloadable,
                   const std::string& display = "") {
        RunOptions options;
        options.cwd = dir.path();
        options.input = "";
        options.timeout = std::chrono::seconds(60);
        if (unloadable) options.set_env.emplace_back("LD_LIBRARY_PATH", dir.file("lib"));
        if (display.empty()) {
            options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
        } else {
            options.set_env.emplace_back("DISPLAY", display);
            options.unset_env = {"WAYLAND_DISPLAY"};
        }
        return zv::test::run(
            {zv::test::staged_program("kartos"), "-q", "-o", target, "CHART.GRF", device}, options);
    }

    TempDir dir{"zvlib"};
};

}  // namespace

// The plotter, the PDF document and a screen without a display need neither library.
class WithoutEither : public UnloadableLibraries,
                      public ::testing::WithParamInterface<const char*> {};

TEST_P(WithoutEither, DrawsTheSameBytesAsWithThem) {
    const std::string device = GetParam();
    const RunResult with = draw(device, "with.out", false);
    ASSERT_EQ(with.exit_code, 0) << with.out << with.err;
    const RunResult without = draw(device, "without.out", true);
    EXPECT_EQ(without.exit_code, 0) << without.out << without.err;
    EXPECT_FALSE(dir.get("with.out").empty());
    EXPECT_EQ(dir.get("without.out"), dir.get("with.out"));
}

INSTANTIATE_TEST_SUITE_P(Devices, WithoutEither,
                         ::testing::Values("HPGLFILE", "PDFFILE", "VGA", "HERC"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(UnloadableLibraries, ScreenOnARealDisplayWithoutSdlWritesThePictureInsteadOfAWindow) {
    zv::test::XServer server;
    ASSERT_TRUE(server.start());
    const RunResult headless = draw("VGA", "headless.png", false);
    ASSERT_EQ(headless.exit_code, 0) << headless.out << headless.err;
    // With SDL in reach this run would open a window on the server and wait for a key.
    const RunResult r = draw("VGA", "shown.png", true, server.name());
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(server.find_window("KARTOS"), 0u);
    EXPECT_EQ(dir.get("shown.png"), dir.get("headless.png"));
}

// SVG and PNG documents are drawn by cairo: without it the run ends with the device error and
// says why, and leaves no half-written file.
class WithoutCairo : public UnloadableLibraries,
                     public ::testing::WithParamInterface<const char*> {};

TEST_P(WithoutCairo, DocumentIsRefusedWithTheReason) {
    const RunResult r = draw(GetParam(), "doc.out", true);
    EXPECT_EQ(r.exit_code, 100) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("the cairo library libcairo.so.2 cannot be loaded"),
              std::string::npos)
        << r.out << r.err;
    EXPECT_FALSE(dir.has("doc.out"));
}

INSTANTIATE_TEST_SUITE_P(Documents, WithoutCairo, ::testing::Values("SVGFILE", "PNGFILE"),
                         [](const auto& info) { return std::string(info.param); });
