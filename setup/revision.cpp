// The end of the program when a device list file has the wrong revision line.
#include <cstdio>
#include <cstdlib>

#include "setup/device_list.h"

namespace zv::setup {

void revision_mismatch(const char* first_line) {
    std::printf("PREPARO 1.0 - Zandrel Vuvu configuration set-up\n");
    std::printf("Text file revision (%s)\n", first_line);
    std::printf("Program revision (%s)\n", REVISION_TAG);
    std::printf("Program aborted ...");
    std::fflush(stdout);
    std::exit(1);
}

}  // namespace zv::setup
