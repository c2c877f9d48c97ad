// A fresh layer on a headless colour PC, started as the application starts it, and an
// expected page to compare whole screens against.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "setup/screen/headless_pc.h"
#include "setup/screen/text_screen.h"

namespace zv::textscreen::testing {

// The page as the test expects it: 4,000 bytes, rows 1-25.
struct ExpectedPage {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(4000);

    explicit ExpectedPage(std::uint8_t attribute = 0x07) {
        for (int i = 0; i < 4000; i += 2) {
            bytes[i] = 0x20;
            bytes[i + 1] = attribute;
        }
    }
    void put(int column, int row, const std::string& text, std::uint8_t attribute) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            int at = (row - 1) * 160 + (column + static_cast<int>(i)) * 2;
            bytes[at] = static_cast<std::uint8_t>(text[i]);
            bytes[at + 1] = attribute;
        }
    }
    void set_attribute(int column, int row, std::uint8_t attribute) {
        bytes[(row - 1) * 160 + column * 2 + 1] = attribute;
    }
};

// Names the first differing cell, so a failure shows where the page went wrong.
inline ::testing::AssertionResult same_page(const std::vector<std::uint8_t>& expected,
                                            const HeadlessPc& machine) {
    std::vector<std::uint8_t> actual = machine.page();
    for (int i = 0; i < 4000; ++i) {
        if (actual[i] != expected[i]) {
            int cell = i / 2;
            return ::testing::AssertionFailure()
                   << (i % 2 ? "attribute" : "character") << " of column " << cell % 80 << ", row "
                   << cell / 80 + 1 << " is " << int(actual[i]) << ", expected " << int(expected[i])
                   << "\n"
                   << machine.dump_text() << machine.dump_attributes();
        }
    }
    return ::testing::AssertionSuccess();
}

class TextScreenTest : public ::testing::Test {
  protected:
    explicit TextScreenTest(HeadlessPc::Adapter adapter = HeadlessPc::Adapter::COLOUR)
        : machine(adapter) {}
    void SetUp() override {
        use_pc(machine);
        reset_text_screen();
        init_attributes();
        init_video();
        clear_screen();
    }
    void TearDown() override { use_default_pc(); }

    HeadlessPc machine;
};

}  // namespace zv::textscreen::testing
