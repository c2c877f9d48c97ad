// Fixtures for the driver tests: the driver's records reset with the exit hook turned into an
// exception (so a test sees the exit code), a scripted key source, the console captured, and a
// recording back-end put into every slot of the back-end table.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/backend.h"
#include "tests/support/exit_hook.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace zv::test {

struct LineCall {
    std::uint16_t fx, fy, tx, ty;
    driver::PenAction action;
    bool operator==(const LineCall&) const = default;
};

// What the recording back-end saw, in order.
struct Recording {
    std::vector<std::string> events;  // "start 0", "pen 3", "line ...", "finish"
    std::vector<LineCall> lines;
    int starts = 0, finishes = 0;
};

extern Recording recording;
// The recording back-end; its start sets this device scale.
extern driver::DeviceScale recording_scale;
extern const driver::BackendOps recording_backend;

// Resets the driver's records, installs the exit hook, the key script and the console capture,
// and puts the recording back-end into every slot.
void reset_driver_for_test(const std::string& keys = "");
// The console text written since the last reset.
const std::string& console_text();
// Keys still unread from the script.
std::size_t keys_left();

// run_kartos with these arguments (argument 0 is supplied); the exit code of an error or the
// value returned.
int run_kartos_args(const std::vector<std::string>& args);

// The generated font of the repository.
std::string repository_font_path();

// A driver test in a temporary current directory of its own, the driver's records reset
// (reset_driver_for_test) before it; `with_font` puts the repository's font there.
class DriverDirTest : public ::testing::Test {
  protected:
    explicit DriverDirTest(bool with_font = false) : with_font_(with_font) {}
    void SetUp() override {
        reset_driver_for_test();
        if (with_font_) dir.put("draft.fnt", read_file(repository_font_path()));
        in_dir_.emplace(dir.path());
    }
    void TearDown() override { in_dir_.reset(); }

    TempDir dir;

  private:
    bool with_font_;
    std::optional<CurrentDirectory> in_dir_;
};

}  // namespace zv::test
