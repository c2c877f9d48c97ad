// NOVAFORM: upgrades every model file of the current directory to the new layout. A plain
// run takes no arguments; --help and --version answer and change nothing.
#include <cstdio>
#include <cstring>

#include "upgrade/model_file.h"
#include "upgrade/upgrader.h"
#include "upgrade/version.h"

namespace {

void print_usage() {
    std::fprintf(stdout,
                 "Usage: %s\n"
                 "Upgrades every ZV model file (*.zv) of the current directory to the layout of\n"
                 "Zandrel plus 1.1. Each model file is first renamed to a backup (MODEL.ZV to\n"
                 "MODEL.ZVO), then written anew under its own name. No existing file is ever\n"
                 "replaced; files already in the new layout are left as they are.\n"
                 "To get an old file back, delete the new MODEL.ZV and rename MODEL.ZVO to\n"
                 "MODEL.ZV.\n\n"
                 "  -h, --help  show this text\n"
                 "  --version   show the version\n",
                 zv::upgrade::PROGRAM_NAME);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        print_usage();
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", zv::upgrade::PROGRAM_NAME, zv::upgrade::PROGRAM_VERSION);
        return 0;
    }
    if (argc > 1) {
        // Refused before anything is touched: the program always works on the whole
        // current directory, which a user naming a file would not expect.
        std::fprintf(stderr,
                     "%s: takes no arguments: it upgrades the current directory\n"
                     "Try '%s --help'.\n",
                     zv::upgrade::PROGRAM_NAME, zv::upgrade::PROGRAM_NAME);
        return 2;
    }
    zv::upgrade::install_signal_cleanup();
    return zv::upgrade::run_upgrade(".", stdout);
}
