// Shared by the driver fuzz targets: a scratch directory, a back-end that checks nothing but
// takes every call, and the driver set up so that an error exit returns to the fuzzer.
#pragma once

#include <string>

namespace zv::fuzz {

struct DriverExit {
    int code;
};

// The scratch directory (created once) with a trailing "/".
const std::string& scratch_dir();
void write_scratch(const std::string& name, const unsigned char* data, std::size_t size);
// Resets the driver, installs the exit hook, an empty key source, a silent console and the
// null back-end in every slot.
void reset_for_fuzz();

}  // namespace zv::fuzz
