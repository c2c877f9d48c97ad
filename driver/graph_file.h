// KARTOS's run: the command line, the graph file's text header and its binary command stream
// (pen selections, moves, draws and texts), from start-up to the back-end's finish.
#pragma once

#include <cstddef>
#include <string>

namespace zv::driver {

// The command stream after the header is read in blocks of this many bytes.
constexpr std::size_t GRAPH_READ_BLOCK = 65536;

// What the options before the positional arguments ask of a run.
struct RunOptions {
    std::string output;  // -o: where the drawing goes in place of the device file's choice
    bool quiet = false;  // -q: no banner, progress or notices
};

// The graph file of the run as it was found ("" before a run): the name of the command line,
// or the entry of its directory that equals it without regard to case.
extern std::string graph_file_name;
// The device of the run, as the command line or the graph header names it ("" before).
extern std::string device_name;

// The whole run of one graph file; argv holds the program and the positional arguments
// GRAPHFILE [DEVICE [SEGMENT:OFFSET]]. Returns the exit code of a normal end (0). Errors end
// the program through report_error.
int run_kartos(int argc, const char* const* argv, const RunOptions& options = {});

// Puts every module record of the driver back to its state at program start.
void reset_driver_state();

}  // namespace zv::driver
