// Runs PREPARO headless: the text page of a HeadlessPc is the screen, keys come from a
// script, and the program works in a temporary current directory holding the device lists.
// A run goes on until the program returns or the scripted keys are used up.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "setup/attributes_screen.h"
#include "setup/config.h"
#include "setup/device_list.h"
#include "setup/main_menu.h"
#include "setup/screen/headless_pc.h"
#include "setup/screen/text_screen.h"
#include "setup/selection_screen.h"
#include "test_dir.h"

namespace zv::setup::testing {

using textscreen::HeadlessPc;

inline std::string shipped(const std::string& name) {
    return zv::test::read_file(std::string(ZV_SOURCE_DIR) + "/data/" + name);
}

// Rows 1-25 as UTF-8 text with trailing blanks cut, one line each.
inline std::string screen_text(const HeadlessPc& pc) {
    std::string dump = pc.dump_text();
    std::string out;
    std::size_t start = 0;
    while (start < dump.size()) {
        std::size_t end = dump.find('\n', start);
        std::string line = dump.substr(start, end - start);
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
        start = end + 1;
    }
    return out;
}

class PreparoTest : public ::testing::Test {
  protected:
    static constexpr int KEYS_USED_UP = -1;

    void SetUp() override {
        dir.put("DISPLAY.DEV", shipped("DISPLAY.DEV"));
        dir.put("PLOT.DEV", shipped("PLOT.DEV"));
    }
    void TearDown() override { textscreen::use_default_pc(); }

    // A new machine and fresh program state, as at a new start of the program.
    void start_fresh(HeadlessPc::Adapter adapter = HeadlessPc::Adapter::COLOUR) {
        textscreen::use_default_pc();
        machine = std::make_unique<HeadlessPc>(adapter);
        textscreen::use_pc(*machine);
        textscreen::reset_text_screen();
        setup_settings = SetupSettings{};
        main_flow = MainFlow{};
        display_list = DeviceList{};
        output_list = DeviceList{};
        selection_screen = SelectionScreen{};
        attributes_screen = AttributesScreen{};
    }

    // Runs the program from its start with these keys; the exit status, or KEYS_USED_UP when
    // the program was still waiting for a key once they were used up.
    int run(std::initializer_list<int> keys) {
        start_fresh();
        return run_on(keys);
    }
    // Runs the program on the machine as it is (see start_fresh).
    int run_on(std::initializer_list<int> keys) {
        machine->push_keys(keys);
        try {
            return set_up_main();
        } catch (const textscreen::KeysExhausted&) {
            return KEYS_USED_UP;
        }
    }

    std::string text() const { return screen_text(*machine); }
    std::string row(int r) const {
        std::string t = machine->text(r);
        t.erase(t.find_last_not_of(' ') + 1);
        return t;
    }
    std::uint8_t attr(int column, int r) const { return machine->attribute(column, r); }
    // True when every cell of the run has this attribute.
    bool attrs_are(int r, int column, int width, std::uint8_t a) const {
        for (auto v : machine->attributes_of(r, column, width)) {
            if (v != a) return false;
        }
        return true;
    }

    // Compares the screen with a reference file in tests/setup/screens; on a mismatch the
    // screen is written beside the test binary for a person to look at.
    void expect_screen(const std::string& name) const {
        std::string path = std::string(ZV_SOURCE_DIR) + "/tests/setup/screens/" + name;
        const std::string expected = zv::test::read_file(path);
        const std::string actual = text();
        if (actual != expected) zv::test::write_file(dir.previous() / (name + ".actual"), actual);
        EXPECT_EQ(actual, expected)
            << "reference " << path << "; actual written to " << name << ".actual\n"
            << machine->dump_attributes();
    }

    std::unique_ptr<HeadlessPc> machine;
    CurrentTempDir dir;
};

}  // namespace zv::setup::testing
