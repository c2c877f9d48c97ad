// In-process fixture for the module and output-channel code of KARTOS: a fresh temporary
// current directory, the console captured, scripted keys, and the program exit turned into
// an exception that carries the exit code, so a test sees the message and code of an error.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "driver/backend.h"
#include "driver/backends/device_module.h"
#include "driver/backends/output_channel.h"
#include "driver/data_file.h"
#include "driver/device_error.h"
#include "driver/errors.h"
#include "driver/heap.h"
#include "platform/dos/console.h"
#include "platform/dos/exit_cleanup.h"
#include "tests/support/exit_hook.h"
#include "tests/support/temp_dir.h"

namespace zv::test {

class DriverFixture : public ::testing::Test {
  public:
    static inline std::string console;
    static inline std::deque<int> keys;
    // Runs before each key is handed out (a test resumes a device there).
    static inline std::function<void()> on_key;
    static inline int keys_read = 0;

  protected:
    void SetUp() override {
        in_dir.emplace(dir.path());
        console.clear();
        keys.clear();
        on_key = nullptr;
        keys_read = 0;
        dos::set_console_sink([](const char* data, std::size_t n) { console.append(data, n); });
        dos::set_key_source([]() {
            ++keys_read;
            if (on_key) on_key();
            if (keys.empty()) return -1;
            int k = keys.front();
            keys.pop_front();
            return k;
        });
        driver::reset_settings();
        driver::reset_heap();
        driver::reset_device_module();
        driver::clear_device_error();
        driver::output_stream = nullptr;
        driver::program_directory = std::string(ZV_STAGE_DIR) + "/";
    }
    void TearDown() override {
        // What a test left open is forgotten by the exit cleanup as by a program's end.
        dos::run_exit_cleanup();
        driver::forget_unfinished_output();
        if (driver::output_stream) {
            ::close(driver::output_stream->fd);
            delete driver::output_stream;
            driver::output_stream = nullptr;
        }
        dos::set_key_source(nullptr);
        dos::set_console_sink(nullptr);
        driver::reset_device_module();
        in_dir.reset();
    }
    ExitHook exit_hook;
    TempDir dir{"zv-modules"};
    std::optional<CurrentDirectory> in_dir;
};

}  // namespace zv::test
