// A temporary directory that the test makes the current one, as PREPARO works in the
// current directory, and the ZV.CFG that PREPARO writes when it has nothing to keep.
#pragma once

#include <string>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace zv::setup::testing {

using zv::test::crlf;

struct CurrentTempDir : zv::test::TempDir {
    CurrentTempDir() : TempDir("zvsetup"), current_(path()) {}
    // The current directory from before the test.
    const std::filesystem::path& previous() const { return current_.previous(); }

  private:
    zv::test::CurrentDirectory current_;
};

// ZV.CFG with every attribute at its default and no device chosen.
inline const std::string DEFAULT_FILE = crlf(
    "\" Zandrel configuration file\n"
    "Use Color:                   Yes\n"
    "Slow Redisplay:              Yes\n"
    "Solid Line Headings:         Yes\n"
    "Bottom Prompt Line:          Yes\n"
    "Display Options:             \n"
    "Output Devices:              \n");

}  // namespace zv::setup::testing
