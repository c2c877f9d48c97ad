// KARTOS, the graph output driver: draws a graph file on the device its header names. Options
// in the usual GNU form come before the positional arguments the host passes.
#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/data_file.h"
#include "driver/device_catalog.h"
#include "driver/graph_file.h"
#include "platform/dos/console.h"

namespace {

// Turns the command line into a RunOptions record and a shortened argument vector, and passes both
// to run_kartos, whose return value becomes the exit status. Help, version and faulty options
// return from inside the parsing loop, while -l is only remembered there, so that the options
// after it are still checked and the positional arguments can be counted. What was asked for
// (help, version, device list) goes to standard output; usage errors go to standard error with
// status 2. The program directory must be set before the help or the device catalog reads it.
constexpr const char* SHORT_USAGE =
    "Usage: kartos [-q] [-o FILE] GRAPHFILE [DEVICE [SEGMENT:OFFSET]]\n"
    "       kartos -l | -h | -V\n";

// This is a printf format whose single %s receives the program directory, so a literal percent
// sign added to the text must be written twice.
constexpr const char* HELP_TEXT =
    "Draws GRAPHFILE on the device named by its header line 2, or by DEVICE.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE    write the drawing to FILE in place of the device file's DEVICE\n"
    "                       (plotters, printers) or SNAPSHOT (screens); - is standard output\n"
    "  -l, --list-devices   list the device parameter files that can be used as DEVICE\n"
    "  -q, --quiet          no banner, progress or notices; errors are still shown\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "  --                   end of options\n"
    "\n"
    "The graph file is found without regard to case. The device parameter file DEVICE.CFG,\n"
    "the font draft.fnt and device modules are looked for in the current directory, then\n"
    "in the program directory:\n"
    "  %s\n"
    "SEGMENT:OFFSET (hexadecimal) names the host's message pipe: SEGMENT is the number of an\n"
    "inherited descriptor open for writing; 0:0 sends messages to the console.\n"
    "Messages go to standard error. After an error that ends the run, KARTOS waits for a\n"
    "key only when standard input is a terminal.\n"
    "\n"
    "Exit codes: 0 done (also after Ctrl-C), 100 to 113 error 0 to 13, 2 usage,\n"
    "129, 131, 143 ended by SIGHUP, SIGQUIT, SIGTERM.\n"
    "See kartos(1) and zv-devices(5).\n";

// A null problem prints the usage lines alone. The status is returned instead of exiting here, so
// each caller must return it from main.
int usage_error(const char* problem) {
    if (problem) std::fprintf(stderr, "kartos: %s\n", problem);
    std::fputs(SHORT_USAGE, stderr);
    std::fputs("Try 'kartos --help' for more information.\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // With a null flag pointer getopt_long returns the entry's letter, so a long option and its
    // short form share one case below. The all-null entry ends the table and must stay last.
    static const option long_options[] = {
        {"help", no_argument, nullptr, 'h'},         {"version", no_argument, nullptr, 'V'},
        {"output", required_argument, nullptr, 'o'}, {"list-devices", no_argument, nullptr, 'l'},
        {"quiet", no_argument, nullptr, 'q'},        {nullptr, 0, nullptr, 0},
    };
    zv::driver::RunOptions options;
    bool list = false;
    // "+": options end at the first positional argument, as the host's arguments follow.
    // ":" first: a missing option argument is told apart from an unknown option.
    opterr = 0;
    // An int, because the end of the options is reported as -1, which a plain char cannot hold on
    // platforms where it is unsigned.
    int c;
    while ((c = getopt_long(argc, argv, "+:hVo:lq", long_options, nullptr)) != -1) {
        switch (c) {
            case 'h':
                // The directory is worked out just before the text that prints it. Options after
                // -h are not looked at.
                zv::driver::set_program_directory(argv[0]);
                std::fputs(SHORT_USAGE, stdout);
                std::printf(HELP_TEXT, zv::driver::program_directory.empty()
                                           ? "(unknown)"
                                           : zv::driver::program_directory.c_str());
                return 0;
            case 'V':
                std::puts("kartos " ZV_VERSION);
                return 0;
            case 'o':
                options.output = optarg;
                // An empty name can arrive as a separate empty argument or as "--output=", both of
                // which getopt_long accepts as a given argument.
                if (options.output.empty()) return usage_error("-o needs a file name");
                break;
            case 'l':
                list = true;
                break;
            case 'q':
                options.quiet = true;
                break;
            case ':': {
                // The option lacking its argument is the last word, and optind has already moved
                // past it, so it stands at optind - 1.
                std::string problem =
                    std::string("option '") + argv[optind - 1] + "' needs an argument";
                return usage_error(problem.c_str());
            }
            default: {
                std::string problem = "unknown option '";
                // An unknown short option leaves its letter in optopt, which matters in a cluster
                // such as -qx, where the whole word would not tell which letter failed. An unknown
                // long option leaves 0 there, and its word is shown instead.
                problem += optopt ? std::string("-") + static_cast<char>(optopt)
                                  : std::string(argv[optind - 1]);
                return usage_error((problem + "'").c_str());
            }
        }
    }
    // optind is now the index of the first positional argument: for "kartos -q graph dev 5:0",
    // argc is 5 and optind is 2, which leaves 3.
    const int positionals = argc - optind;
    if (list) {
        if (positionals > 0) return usage_error("-l takes no graph file");
        zv::driver::set_program_directory(argv[0]);
        zv::driver::print_device_catalog(stdout,
                                         zv::driver::device_catalog(zv::driver::program_directory));
        return 0;
    }
    if (positionals < 1) return usage_error(nullptr);
    if (positionals > 3) return usage_error("too many arguments");
    // Messages and errors go to standard error; standard output carries only a drawing
    // that -o - sends there.
    zv::dos::set_console_stream(stderr);
    // The options are dropped but argv[0] stays, so the graph file is argument 1, the device 2 and
    // the message address 3 whatever options came before. There is no closing null pointer as in
    // argv; the count alone bounds the array.
    std::vector<const char*> run_argv = {argv[0]};
    for (int i = optind; i < argc; ++i) run_argv.push_back(argv[i]);
    return zv::driver::run_kartos(static_cast<int>(run_argv.size()), run_argv.data(), options);
}
