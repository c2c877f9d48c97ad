// In-process fixture for the module and output-channel code of KARTOS: a fresh temporary
// current directory, the console captured, scripted keys, and the program exit turned into
// an exception that carries the exit code, so a test sees the message and code of an error.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>

#include "driver/backends/device_module.h"
#include "driver/backends/output_channel.h"
#include "driver/data_file.h"
#include "driver/errors.h"
#include "driver/backend.h"
#include "driver/device_error.h"
#include "driver/heap.h"
#include "platform/dos/console.h"
#include "platform/dos/exit_cleanup.h"

namespace zv::test {

struct ProgramExit {
    int code;
};

class DriverFixture : public ::testing::Test {
  public:
    static inline std::string console;
    static inline std::deque<int> keys;
    // Runs before each key is handed out (a test resumes a device there).
    static inline std::function<void()> on_key;
    static inline int keys_read = 0;

  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zv-modules-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir);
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
        driver::set_exit_hook([](int code) { throw ProgramExit{code}; });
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
        driver::set_exit_hook(nullptr);
        dos::set_key_source(nullptr);
        dos::set_console_sink(nullptr);
        driver::reset_device_module();
        std::filesystem::current_path(old_cwd);
        std::filesystem::remove_all(dir);
    }
    // Runs f and returns the exit code it ended the program with, or -1 when it returned.
    template <typename F>
    int exit_code_of(F&& f) {
        try {
            f();
        } catch (const ProgramExit& e) {
            return e.code;
        }
        return -1;
    }
    std::string dir;
    std::filesystem::path old_cwd;
};

}  // namespace zv::test
