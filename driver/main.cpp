// KARTOS, the graph output driver: draws a graph file on the device its header names.
#include <cstdio>
#include <cstring>

#include "driver/graph_file.h"

namespace {

constexpr const char* USAGE =
    "Usage: kartos GRAPHFILE [DEVICE [SEGMENT:OFFSET]]\n"
    "Draws GRAPHFILE on the device named by its header line 2, or by DEVICE.\n"
    "The device parameter file DEVICE.CFG, the font draft.fnt and device modules are looked\n"
    "for in the current directory, then in the program directory.\n"
    "SEGMENT:OFFSET (hexadecimal) names the host's message pipe: SEGMENT is the number of an\n"
    "inherited descriptor open for writing; 0:0 sends messages to the console.\n"
    "Exit codes: 0 done (also after Ctrl-C), 100 to 113 error 0 to 13, 2 usage.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("kartos " ZV_VERSION);
        return 0;
    }
    if (argc < 2) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    return zv::driver::run_kartos(argc, argv);
}
