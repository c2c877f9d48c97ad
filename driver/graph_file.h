// KARTOS's run: the command line, the graph file's text header and its binary command stream
// (pen selections, moves, draws and texts), from start-up to the back-end's finish.
#pragma once

#include <string>

namespace zv::driver {

// The graph file of the run as the command line names it ("" before a run).
extern std::string graph_file_name;
// The device of the run, as the command line or the graph header names it ("" before).
extern std::string device_name;

// The whole run of one graph file; returns the exit code of a normal end (0). Errors end the
// program through report_error.
int run_kartos(int argc, const char* const* argv);

// Puts every module record of the driver back to its state at program start.
void reset_driver_state();

}  // namespace zv::driver
