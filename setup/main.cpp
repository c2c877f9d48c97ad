// PREPARO, the configuration set-up program: edits ZV.CFG in the current directory from the
// device lists DISPLAY.DEV and PLOT.DEV (taken from the current directory, else from the
// program directory), on the terminal it is started on.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/dos/program_path.h"
#include "platform/terminal/terminal_pc.h"
#include "setup/device_list.h"
#include "setup/main_menu.h"
#include "setup/screen/text_screen.h"

namespace {

// Exit status when the program cannot start: an unknown argument, or no usable terminal (not
// a terminal, too small, or one that cannot move the cursor).
constexpr int EXIT_CANNOT_START = 3;

constexpr const char* USAGE =
    "Usage: preparo\n"
    "Sets up ZV.CFG, the Zandrel Vuvu configuration file, in the current directory.\n"
    "The device lists DISPLAY.DEV and PLOT.DEV are read from the current directory,\n"
    "or else from the program directory %s\n"
    "\n"
    "Keys: main menu A display attributes, D display devices, O output devices,\n"
    "F4 save ZV.CFG, Q quit. Device lists: arrows, Home, End move, Space chooses,\n"
    "F2 unchooses all, F1 help, Esc back. Attributes: Up, Down, Y, N, Esc.\n"
    "\n"
    "Exit status: 0 done, 1 DISPLAY.DEV missing or a device list of the wrong revision,\n"
    "2 PLOT.DEV missing, 3 cannot start (unknown argument, no terminal of 80x25 or more\n"
    "that can move the cursor),\n"
    "4 ZV.CFG could not be written and the set-up was left without saving\n"
    "(the old file is kept).\n";

}  // namespace

int main(int argc, char** argv) {
    zv::setup::program_directory = zv::dos::executable_directory(argv[0]);
    const char* shown_directory =
        zv::setup::program_directory.empty() ? "(unknown)" : zv::setup::program_directory.c_str();
    if (argc >= 2) {
        if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
            std::printf(USAGE, shown_directory);
            return 0;
        }
        if (std::strcmp(argv[1], "--version") == 0) {
            std::puts("preparo " ZV_VERSION);
            return 0;
        }
        std::fprintf(stderr, "preparo: unknown argument '%s'\n", argv[1]);
        std::fprintf(stderr, USAGE, shown_directory);
        return EXIT_CANNOT_START;
    }
    // A file that may not grow any further is a failed write, not the end of the program.
    std::signal(SIGXFSZ, SIG_IGN);
    zv::terminal::TerminalPc terminal;
    if (terminal.open() != zv::terminal::TerminalStart::READY) {
        std::fprintf(stderr, "preparo: %s\n", terminal.start_message().c_str());
        return EXIT_CANNOT_START;
    }
    zv::textscreen::use_pc(terminal);
    return zv::setup::set_up_main();
}
