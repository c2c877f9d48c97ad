// Where a drawing goes. The device file names it (DEVICE for plotters and printers, SNAPSHOT
// or a PNG beside the graph for screens); the -o option takes its place, "-" meaning standard
// output. The place is checked before the drawing starts, so that a device that is missing or
// a directory that may not be written fails at once instead of after the whole drawing.
#pragma once

#include <string>

namespace zv::driver {

inline constexpr const char* STANDARD_OUTPUT_NAME = "-";

// The -o name of the run; "" when the device file decides.
extern std::string output_override;

// The name the device is opened with: the -o name, or else `device_setting`.
const char* output_name(const char* device_setting);

// Whether `name` can be opened for writing as open_device (or the PNG writer) would open it:
// 0, or the errno value that says why not. A DOS device must exist; a plain file must be a
// writable file or a new name in a directory that may be written.
int output_problem(const char* name);

// Reports error 10 "Unable to open file NAME" with the reason when output_problem finds one.
void check_output(const char* name);

// How the notice names the place: the name, "LPT1 (/dev/lp0)" for a DOS device, or
// "standard output".
std::string output_description(const char* name);

}  // namespace zv::driver
