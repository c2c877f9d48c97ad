// Fixtures for the driver tests: a temporary directory, the exit hook turned into an exception
// so a test sees the exit code, a scripted key source, the console captured, and a recording
// back-end put into every slot of the back-end table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/backend.h"

namespace zv::test {

struct ProgramExit {
    int code;
};

struct TempDir {
    std::filesystem::path path;
    TempDir();
    ~TempDir();
    std::string put(const std::string& name, const std::string& bytes) const;
    std::string file(const std::string& name) const { return (path / name).string(); }
};

// Changes the current directory for the lifetime of the object.
struct InDirectory {
    std::filesystem::path saved;
    explicit InDirectory(const std::filesystem::path& dir);
    ~InDirectory();
};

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

// Runs fn and returns the exit code it ended with, or -1 when it returned normally.
template <typename Fn>
int exit_code_of(Fn&& fn) {
    try {
        fn();
    } catch (const ProgramExit& e) {
        return e.code;
    }
    return -1;
}

// run_kartos with these arguments (argument 0 is supplied); the exit code of an error or the
// value returned.
int run_kartos_args(const std::vector<std::string>& args);

// The generated font of the repository.
std::string repository_font_path();

std::string read_file(const std::string& path);

}  // namespace zv::test
