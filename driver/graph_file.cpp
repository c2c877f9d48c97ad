// The run of one graph file: start-up, the text header (device name on line 2, orientation on
// line 5, left offset on line 6, ".end" from line 8 on, then 1Ah), and the command loop that
// hands pen selections, moves, draws and texts to the plot space. A command whose operands are
// cut off by the end of the file is not carried out. The header is read line by line; the
// command stream after it in large blocks, decoded from memory.
#include "driver/graph_file.h"

#include <strings.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "driver/backends/output_target.h"
#include "driver/backends/raster_settings.h"
#include "driver/data_file.h"
#include "driver/device_error.h"
#include "driver/device_parameters.h"
#include "driver/errors.h"
#include "driver/heap.h"
#include "driver/messages.h"
#include "driver/plot_space.h"
#include "driver/stroke_font.h"

namespace zv::driver {

namespace {

constexpr int TEXT_END = 0x05;
constexpr std::size_t TEXT_CAPACITY = 255;

// The most bytes the header may take up to and including its ".end" line. A host writes 7
// lines of at most 79 bytes and a few remarks, a few hundred bytes; 64 KB, what a 16-bit
// count reaches, is far beyond that, and a file that passes it without ".end" is a stream or
// a file of something else, not a graph file (error 6 then, as for a file that ends first).
constexpr std::size_t HEADER_LIMIT_BYTES = 65536;

// The command stream after the header, read in large blocks and decoded from memory. A
// command whose operands straddle the end of a block reads on into the next one, so records
// may sit anywhere in the file; reading ahead of the command in hand changes nothing that the
// run does, since nothing else reads the graph file while the commands are carried out.
struct StreamReader {
    std::FILE* fp = nullptr;
    long base = 0;  // file position of buffer[0]
    std::size_t pos = 0, end = 0;
    bool drained = false;  // the file gave no more bytes
    std::uint8_t buffer[GRAPH_READ_BLOCK];

    // The next byte, or -1 at the end of the file.
    int next() {
        if (pos < end) return buffer[pos++];
        return refill() ? buffer[pos++] : -1;
    }
    [[gnu::noinline]] bool refill() {
        if (drained) return false;
        base += static_cast<long>(end);
        pos = 0;
        end = std::fread(buffer, 1, sizeof buffer, fp);
        if (end < sizeof buffer) drained = true;
        return end > 0;
    }
    // The file position of the next byte.
    long position() const { return base + static_cast<long>(pos); }
};

struct Interpreter {
    StreamReader* graph;
    std::int8_t text_size;
};

// Commands between two looks at the read position for the progress line.
constexpr unsigned PROGRESS_COMMANDS = 4096;

// Bytes of the header read so far.
std::size_t header_bytes = 0;

// One header line of at most 79 bytes; "" at the end of the file.
std::size_t header_line(dos::DosFile& f, char* line) {
    std::size_t n = dos::read_line(f, line, 80);
    if (n == 0) line[0] = '\0';
    header_bytes += n;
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

[[gnu::always_inline]] inline bool read_word(StreamReader& f, std::int16_t& out) {
    // Both bytes in the block: the common case, without a look at the end between them.
    if (f.end - f.pos >= 2) {
        out = static_cast<std::int16_t>(
            static_cast<std::uint16_t>(f.buffer[f.pos] | (f.buffer[f.pos + 1] << 8)));
        f.pos += 2;
        return true;
    }
    int lo = f.next();
    if (lo < 0) return false;
    int hi = f.next();
    if (hi < 0) return false;
    out = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    return true;
}

void text_command(Interpreter& in) {
    StreamReader& f = *in.graph;
    int size = f.next();
    std::int16_t reserved, x, y;
    if (size < 0 || !read_word(f, reserved)) return;
    int font = f.next();
    if (font < 0 || !read_word(f, x) || !read_word(f, y)) return;
    in.text_size = static_cast<std::int8_t>(size);
    plot_to(x, y, PenAction::MOVE);
    if (font == 0 || font == 1) load_default_font();
    // The text runs to the 05h; a text longer than the buffer keeps its first 255 bytes and
    // the rest is passed over, and a text cut off by the end of the file is drawn as read.
    std::uint8_t text[TEXT_CAPACITY + 1];
    std::size_t n = 0;
    for (;;) {
        int c = f.next();
        if (c < 0 || c == TEXT_END) break;
        if (n < TEXT_CAPACITY) text[n++] = static_cast<std::uint8_t>(c);
    }
    text[n] = 0;
    draw_text(text, in.text_size);
}

// A remark: the rest of the line up to and including its LF, at most 79 bytes.
void skip_remark(StreamReader& f) {
    for (std::size_t n = 0; n < 79; ++n) {
        int c = f.next();
        if (c < 0 || c == '\n') return;
    }
}

void carry_out(Interpreter& in, int command) {
    StreamReader& f = *in.graph;
    std::int16_t x, y;
    switch (command) {
        case '.':
            skip_remark(f);
            return;
        case 'P': {
            int pen = f.next();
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
            int c = f.next();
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
std::optional<ScopedFile> graph_file;

bool is_screen(UnitKind kind) {
    return kind == UnitKind::SCREEN_HIGH || kind == UnitKind::SCREEN_LOW;
}

}  // namespace

std::string graph_file_name;
std::string device_name;

void reset_driver_state() {
    graph_file.reset();
    graph_file_name.clear();
    device_name.clear();
    output_override.clear();
    set_quiet(false);
    reset_settings();
    reset_heap();
    reset_font();
    reset_plot_space();
    clear_device_error();
    host_message_block = {0, 0};
}

int run_kartos(int argc, const char* const* argv, const RunOptions& options) {
    install_handlers();
    set_program_directory(argc > 0 ? argv[0] : "");
    set_quiet(options.quiet);
    output_override = options.output;
    const char* graph_name = argc > 1 ? argv[1] : "";
    graph_file.emplace();
    dos::DosFile& f = graph_file->file;
    if (!open_case_blind(graph_file->file, graph_name, dos::FileMode::BINARY, &graph_file_name))
        report_error(graph_name, ErrorNumber::GRAPH_NOT_FOUND, errno);
    const char* override_name = argc > 2 ? argv[2] : nullptr;
    if (argc > 3) host_message_block = parse_host_message_address(argv[3]);

    char line[80];
    header_bytes = 0;
    header_line(f, line);
    bool have_line2 = header_line(f, line) > 0;
    // Without a line 2 and without an override there is no device to read.
    if (!have_line2 && !override_name) report_error(graph_name, ErrorNumber::NON_CONFORMING);
    std::string device = override_name ? std::string(override_name) : device_name_of(line);
    device_name = device;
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
        if (header_line(f, line) == 0 || header_bytes > HEADER_LIMIT_BYTES)
            report_error(graph_name, ErrorNumber::NON_CONFORMING);
        if (strncasecmp(line, ".end", 4) == 0) break;
    }
    if (dos::read_byte(f) != 0x1A) report_error(graph_name, ErrorNumber::NON_CONFORMING);

    start_plotting(kind, orientation);
    if (kind == UnitKind::RASTER || kind == UnitKind::RASTER_TURNED) {
        // A 16-bit product; the operands are widened first so that C++ does not multiply
        // them as (overflowing) signed ints.
        raster_settings.left_offset = static_cast<std::uint16_t>(
            std::uint32_t{static_cast<std::uint16_t>(left_offset)} * raster_settings.DPIH);
    }
    // Where the drawing goes is known now; a place that cannot take it fails before the
    // drawing, not after it (the plotter's device is already open).
    const UnitEntry* unit = unit_entry(kind);
    const std::string place =
        unit && unit->backend->output_place ? unit->backend->output_place() : std::string();
    if (!place.empty()) check_output(place.c_str());
    show_banner("KARTOS in operation");
    show_progress("Plotting on Device");

    // The reader takes the stream from where the header left the file; its block is too
    // large for the stack of a deep caller, so it lives on the heap for the loop.
    auto reader = std::make_unique_for_overwrite<StreamReader>();
    reader->fp = f.fp;
    reader->base = static_cast<long>(header_bytes) + 1;  // the header and its 1Ah
    Interpreter in{reader.get(), 3};
    const long length = dos::file_length(f);
    begin_progress(("Reading " + graph_file_name).c_str(), length);
    unsigned commands = 0;
    int command = reader->next();
    while (command >= 0) {
        // The bulk of a drawing: a move or draw whose operands are in the block, taken
        // without the reader's look at the block's end before each byte.
        if ((command == 'D' || command == 'U') && reader->end - reader->pos >= 4) [[likely]] {
            const std::uint8_t* p = reader->buffer + reader->pos;
            reader->pos += 4;
            plot_to(static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8)),
                    static_cast<std::int16_t>(static_cast<std::uint16_t>(p[2] | p[3] << 8)),
                    command == 'D' ? PenAction::DRAW : PenAction::MOVE);
        } else {
            carry_out(in, command);
        }
        command = reader->next();
        if (++commands % PROGRESS_COMMANDS == 0) update_progress(reader->position());
        if (take_break_request()) break;
    }
    end_progress();
    finish_plotting();
    graph_file.reset();
    // The screen's finish names the picture file it wrote itself.
    if (!place.empty() && !is_screen(kind))
        show_notice(("Written to " + output_description(place.c_str())).c_str());
    restore_break_vector();
    return 0;
}

}  // namespace zv::driver
