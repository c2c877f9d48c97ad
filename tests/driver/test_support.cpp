// The driver test fixtures.
#include "tests/driver/test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "driver/errors.h"
#include "driver/graph_file.h"
#include "platform/dos/break.h"
#include "platform/dos/console.h"

namespace zv::test {

Recording recording;
// Copied into device_scale by rec_start, so a change made after the start has no effect on the
// running plot.
driver::DeviceScale recording_scale = {1000, 10000, 1000, 10000};

namespace {

std::string key_script;
std::size_t key_position = 0;
std::string captured;

// Returns -1 once the script is used up. The cast keeps a scripted byte FFh at 255, distinct from
// that end value.
int scripted_key() {
    if (key_position >= key_script.size()) return -1;
    return static_cast<unsigned char>(key_script[key_position++]);
}

void capture(const char* data, std::size_t count) {
    captured.append(data, count);
}

void rec_start(driver::UnitKind kind) {
    ++recording.starts;
    driver::device_scale = recording_scale;
    recording.events.push_back("start " + std::to_string(static_cast<int>(kind)));
}

// Logged twice: lines for comparing coordinates, events for the order relative to starts, pen
// changes and the finish.
void rec_line(std::uint16_t fx, std::uint16_t fy, std::uint16_t tx, std::uint16_t ty,
              driver::PenAction action) {
    recording.lines.push_back({fx, fy, tx, ty, action});
    std::ostringstream s;
    s << "line " << fx << "," << fy << " " << tx << "," << ty << " " << static_cast<int>(action);
    recording.events.push_back(s.str());
}

void rec_pen(std::uint8_t pen) {
    recording.events.push_back("pen " + std::to_string(pen));
}

void rec_finish() {
    ++recording.finishes;
    recording.events.push_back("finish");
}

}  // namespace

const driver::BackendOps recording_backend = {rec_start, rec_line, rec_pen, rec_finish};

// The recorders are installed after reset_backends so that they are what remains in every
// selector. The exit hook throws, which lets exit_code_of return the code to the test instead of
// ending the process.
void reset_driver_for_test(const std::string& keys) {
    driver::reset_driver_state();
    driver::reset_backends();
    for (int i = 0; i < driver::BACKEND_SELECTORS; ++i) {
        driver::set_backend(static_cast<driver::BackendSelector>(i), &recording_backend);
    }
    recording = Recording{};
    recording_scale = {1000, 10000, 1000, 10000};
    driver::set_exit_hook(throw_program_exit);
    driver::set_terminal_input(0);
    key_script = keys;
    key_position = 0;
    captured.clear();
    dos::set_key_source(scripted_key);
    dos::set_console_sink(capture);
    // Takes any break still pending, so that one raised in an earlier test is not seen by the
    // next.
    while (dos::take_break()) {
    }
}

// Refers to the live buffer: later output and the next reset change it, so copy the text to keep
// it.
const std::string& console_text() {
    return captured;
}

std::size_t keys_left() {
    return key_script.size() - key_position;
}

// The argument pointers refer into args, which outlives the call. A negative code means run_kartos
// returned normally, and its own result is given instead.
int run_kartos_args(const std::vector<std::string>& args) {
    std::vector<const char*> argv = {"kartos"};
    for (const auto& a : args) argv.push_back(a.c_str());
    int result = -1;
    int code = exit_code_of(
        [&] { result = driver::run_kartos(static_cast<int>(argv.size()), argv.data()); });
    // The run's end puts the break handling back; an error exit leaves it to the hook.
    driver::restore_break_vector();
    return code >= 0 ? code : result;
}

std::string repository_font_path() {
    return std::string(ZV_SOURCE_DIR) + "/data/draft.fnt";
}

}  // namespace zv::test
