// A small program for the console tests: "keys N" reads N keys and prints their codes and
// the terminal's echo and canonical flags after the reads; "dir" prints the program directory.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos/console.h"
#include "platform/dos/program_path.h"

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "dir") == 0) {
        std::printf("%s\n", zv::dos::executable_directory(argv[0]).c_str());
        return 0;
    }
    int count = argc >= 3 ? std::atoi(argv[2]) : 1;
    std::string out;
    for (int i = 0; i < count; ++i) out += "key=" + std::to_string(zv::dos::read_key()) + " ";
    struct termios t;
    if (tcgetattr(STDIN_FILENO, &t) == 0) {
        out += "echo=" + std::to_string((t.c_lflag & ECHO) != 0) +
               " icanon=" + std::to_string((t.c_lflag & ICANON) != 0);
    }
    zv::dos::console_write_line(out.c_str());
    return 0;
}
