// The run of one graph file: start-up, the text header (device name on line 2, orientation on
// line 5, left offset on line 6, ".end" from line 8 on, then 1Ah), and the command loop that
// hands pen selections, moves, draws and texts to the plot space. A command whose operands are
// cut off by the end of the file is not carried out.
#include "driver/graph_file.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "driver/backends/raster_settings.h"
#include "driver/data_file.h"
#include "driver/device_parameters.h"
#include "driver/errors.h"
#include "driver/messages.h"
#include "driver/plot_space.h"
#include "driver/stroke_font.h"

namespace zv::driver {

namespace {

constexpr int TEXT_END = 0x05;
constexpr std::size_t TEXT_CAPACITY = 255;

struct Interpreter {
    dos::DosFile* graph;
    std::int8_t text_size;
};

[[noreturn]] void fail(const char* argument, int number) {
    report_error(argument, number);
    end_program(100 + number);
}

// One header line of at most 79 bytes; "" at the end of the file.
std::size_t header_line(dos::DosFile& f, char* line) {
    std::size_t n = dos::read_line(f, line, 80);
    if (n == 0) line[0] = '\0';
    return n;
}

// The device name of header line 2: without its CR LF, or its lone LF.
std::string device_name_of(const char* line) {
    std::string name = line;
    if (!name.empty() && name.back() == '\n') {
        name.pop_back();
        if (!name.empty() && name.back() == '\r') name.pop_back();
    }
    return name;
}

// Decimal, leading blanks and tabs, an optional sign; 16-bit.
std::int16_t header_number(const char* line) {
    return static_cast<std::int16_t>(parse_decimal(line));
}

bool read_word(dos::DosFile& f, std::int16_t& out) {
    int lo = dos::read_byte(f);
    if (lo < 0) return false;
    int hi = dos::read_byte(f);
    if (hi < 0) return false;
    out = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    return true;
}

void text_command(Interpreter& in) {
    dos::DosFile& f = *in.graph;
    int size = dos::read_byte(f);
    std::int16_t reserved, x, y;
    if (size < 0 || !read_word(f, reserved)) return;
    int font = dos::read_byte(f);
    if (font < 0 || !read_word(f, x) || !read_word(f, y)) return;
    in.text_size = static_cast<std::int8_t>(size);
    plot_to(x, y, PenAction::MOVE);
    if (font == 0 || font == 1) load_default_font();
    // The text runs to the 05h; a text longer than the buffer keeps its first 255 bytes and
    // the rest is passed over, and a text cut off by the end of the file is drawn as read.
    std::uint8_t text[TEXT_CAPACITY + 1];
    std::size_t n = 0;
    for (;;) {
        int c = dos::read_byte(f);
        if (c < 0 || c == TEXT_END) break;
        if (n < TEXT_CAPACITY) text[n++] = static_cast<std::uint8_t>(c);
    }
    text[n] = 0;
    draw_text(text, in.text_size);
}

void carry_out(Interpreter& in, int command) {
    dos::DosFile& f = *in.graph;
    std::int16_t x, y;
    switch (command) {
        case '.': {
            char rest[80];
            dos::read_line(f, rest, sizeof rest);
            return;
        }
        case 'P': {
            int pen = dos::read_byte(f);
            if (pen >= 0) select_pen(static_cast<std::uint8_t>(pen));
            return;
        }
        case 'U':
            if (read_word(f, x) && read_word(f, y)) plot_to(x, y, PenAction::MOVE);
            return;
        case 'D':
            if (read_word(f, x) && read_word(f, y)) plot_to(x, y, PenAction::DRAW);
            return;
        case 'S':
            text_command(in);
            return;
        case 'C': {
            int c = dos::read_byte(f);
            if (c < 0 || !read_word(f, x) || !read_word(f, y)) return;
            std::uint8_t text[2] = {static_cast<std::uint8_t>(c), 0};
            draw_text(text, in.text_size);
            return;
        }
        default:
            return;
    }
}

// The open graph file of the run, closed when the run ends or a new one starts.
ScopedFile* graph_file = nullptr;

}  // namespace

std::string graph_file_name;

void reset_driver_state() {
    delete graph_file;
    graph_file = nullptr;
    graph_file_name.clear();
    reset_settings();
    reset_heap();
    reset_font();
    reset_plot_space();
    clear_device_error();
    host_message_block = {0, 0};
}

int run_kartos(int argc, const char* const* argv) {
    install_handlers();
    set_program_directory(argc > 0 ? argv[0] : "");
    const char* graph_name = argc > 1 ? argv[1] : "";
    graph_file_name = graph_name;
    delete graph_file;
    graph_file = new ScopedFile;
    dos::DosFile& f = graph_file->file;
    if (!dos::open_read(f, graph_name, dos::FileMode::BINARY))
        fail(graph_name, ERR_GRAPH_NOT_FOUND);
    const char* override_name = argc > 2 ? argv[2] : nullptr;
    if (argc > 3) host_message_block = parse_host_message_address(argv[3]);

    char line[80];
    header_line(f, line);
    bool have_line2 = header_line(f, line) > 0;
    // Without a line 2 and without an override there is no device to read.
    if (!have_line2 && !override_name) fail(graph_name, ERR_NON_CONFORMING);
    std::string device = override_name ? std::string(override_name) : device_name_of(line);
    std::string parameter_file = device + ".CFG";
    UnitKind kind = read_device_parameters(parameter_file.c_str());

    header_line(f, line);  // 3
    header_line(f, line);  // 4: two numbers, read and not used
    header_line(f, line);  // 5
    std::int16_t orientation = header_number(line);
    header_line(f, line);  // 6
    std::int16_t left_offset = header_number(line);
    header_line(f, line);  // 7
    for (;;) {
        if (header_line(f, line) == 0) fail(graph_name, ERR_NON_CONFORMING);
        if (strncasecmp(line, ".end", 4) == 0) break;
    }
    if (dos::read_byte(f) != 0x1A) fail(graph_name, ERR_NON_CONFORMING);

    start_plotting(kind, orientation);
    if (kind == UnitKind::RASTER || kind == UnitKind::RASTER_TURNED) {
        // A 16-bit product; the operands are widened first so that C++ does not multiply
        // them as (overflowing) signed ints.
        raster_settings.left_offset = static_cast<std::uint16_t>(
            std::uint32_t{static_cast<std::uint16_t>(left_offset)} * raster_settings.DPIH);
    }
    show_banner("KARTOS in operation");
    show_progress("Plotting on Device");

    Interpreter in{&f, 3};
    int command = dos::read_byte(f);
    while (command >= 0) {
        carry_out(in, command);
        command = dos::read_byte(f);
        if (take_break_request()) break;
    }
    finish_plotting();
    delete graph_file;
    graph_file = nullptr;
    restore_break_vector();
    return 0;
}

}  // namespace zv::driver
