// Key reading and console output through the DOS console services of the machine. An
// extended key arrives from function 08h as 0 and then its scan code; read_key returns the
// bare scan code, so F1 (3Bh) and ';' read alike.
#include "setup/screen/text_screen.h"

namespace zv::textscreen {

std::uint8_t read_console_char() {
    return pc().console_read_char();
}

bool console_key_waiting() {
    return pc().console_input_waiting();
}

void wait_for_key() {
    pc().console_wait_for_key();
}

std::uint8_t read_key() {
    std::uint8_t code = read_console_char();
    if (code == 0) {
        code = read_console_char();
    }
    return code;
}

void console_write(const char* text) {
    PcMachine& machine = pc();
    for (; *text; ++text) {
        // Standard output in text mode: LF goes out as CR LF.
        if (*text == '\n') {
            machine.console_output('\r');
        }
        machine.console_output(static_cast<std::uint8_t>(*text));
    }
}

}  // namespace zv::textscreen
