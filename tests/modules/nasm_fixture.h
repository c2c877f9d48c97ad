// Test fixtures written in assembly: NASM turns a few lines of 16-bit code into the flat
// image bytes, so a test reads as the instructions it runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace zv::test {

// Assembles `source` (bits 16, org 0 prepended) and returns the image; empty on failure, with
// NASM's messages as a failure of the test.
inline std::vector<std::uint8_t> assemble(const std::string& source) {
    const TempDir dir("zv-nasm");
    const std::string src = dir.put("m.asm", "bits 16\norg 0\n" + source + "\n");
    const std::string out = dir.file("m.bin");
    RunOptions options;
    options.merge_stderr = true;
    const RunResult r = run({"nasm", "-f", "bin", "-o", out, src}, options);
    if (r.exit_code != 0) {
        ADD_FAILURE() << "nasm failed: " << r.out;
        return {};
    }
    return read_bytes(out);
}

}  // namespace zv::test
