// A small program that draws through the text screen layer on the real terminal, for the
// tmux tests: a title, box characters, every foreground and background colour, a highlight
// bar, and a line that shows the console codes of the last key. Keys:
//   q  exit 0 through exit()        r  return from main with 0
//   e  exit 4 (an error exit)       b  beep
//   c  one cell changes (* and + in turn)            m  a message box over the bar (any key closes
//   it) w  console output of a text     p  waits with the input status until a key is waiting
// The process id goes into the file named by the first argument, if one is given.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/terminal/terminal_pc.h"
#include "setup/screen/text_screen.h"

using namespace zv::textscreen;
using zv::terminal::TerminalPc;
using zv::terminal::TerminalStart;

namespace {

void show_codes(const std::string& codes) {
    fill_area(0, 24, 80, 1, attributes.attr_window);
    put_text_at(0, 24, attributes.attr_window, ("codes: " + codes).c_str());
}

std::string hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

void draw() {
    clear_screen();
    put_centred("Text screen probe", 1, attributes.attr_title);
    std::string state = "mode=" + hex(get_video_mode()) + " mono=" + std::to_string(is_mono()) +
                        " snow=" + std::to_string(screen.snow_check) +
                        " title=" + hex(attributes.attr_title);
    put_text_at(0, 2, 0x07, state.c_str());
    put_text_at(0, 3, attributes.attr_window, "\xC9\xCD\xCD\xCD\xBB \xDA\xC4\xBF \x18\x19\x1A\x1B");
    put_text_at(0, 4, attributes.attr_window, "\xBA\xB0\xB1\xB2\xBA \xB3\xDB\xB3 \x82\xE1\xF8");
    put_text_at(0, 5, attributes.attr_window, "\xC8\xCD\xCD\xCD\xBC \xC0\xC4\xD9");
    // Row 7: foreground colours 0-15 on blue at columns 0-15; row 8: background colours
    // 0-15 with a black foreground at columns 0-15.
    for (int colour = 0; colour < 16; ++colour) {
        put_char_at(colour, 7, static_cast<std::uint8_t>('A' + colour),
                    static_cast<std::uint8_t>(0x10 | colour));
        put_char_at(colour, 8, static_cast<std::uint8_t>('a' + colour),
                    static_cast<std::uint8_t>(colour << 4));
    }
    put_text_at(5, 10, attributes.attr_list, " Entry one ");
    put_text_at(5, 11, attributes.attr_list, " Entry two ");
    set_bar(5, 10, 11);
    show_bar();
    show_codes("");
    put_text_at(0, 25, 0x07, "READY");
}

}  // namespace

int main(int argc, char** argv) {
    TerminalPc terminal;
    if (terminal.open() != TerminalStart::READY) {
        std::fprintf(stderr, "%s\n", terminal.start_message().c_str());
        return 3;
    }
    use_pc(terminal);
    if (argc > 1) {
        if (std::FILE* file = std::fopen(argv[1], "w")) {
            std::fprintf(file, "%d\n", static_cast<int>(getpid()));
            std::fclose(file);
        }
    }
    init_attributes();
    init_video();
    draw();
    std::vector<std::uint8_t> box(save_buffer_bytes(60, 3));
    std::uint8_t marker = '+';
    for (;;) {
        std::uint8_t code = read_console_char();
        if (code == 0) {
            bool waiting = console_key_waiting();
            std::uint8_t scan = read_console_char();
            show_codes("00 " + hex(scan) + (waiting ? " waiting" : " none"));
            continue;
        }
        show_codes(hex(code));
        switch (code) {
            case 'q':
                std::exit(0);
            case 'r':
                return 0;
            case 'e':
                std::exit(4);
            case 'b':
                beep();
                break;
            case 'c':
                marker = marker == '*' ? '+' : '*';
                put_char_at(79, 20, marker, 0x1E);
                break;
            case 'm':
                save_area(box.data(), 10, 10, 60, 3);
                put_centred("\xC9\xCD\xCD ERROR \xCD\xCD\xBB", 10, attributes.attr_message);
                put_centred("\xBA Can't select any more devices \xBA", 11, attributes.attr_message);
                put_centred("\xC8\xCD Press a Key \xCD\xBC", 12, attributes.attr_message);
                read_key();
                restore_area(box.data(), 10, 10, 60, 3);
                break;
            case 'w':
                console_write("Program aborted ...");
                break;
            case 'p':
                put_text_at(0, 23, 0x07, "waiting");
                wait_for_key();
                put_text_at(0, 23, 0x07, "key is waiting");
                break;
            default:
                break;
        }
    }
}
