// The document back-end. See document.h.
//
// The canvas's bytes collect in a buffer of the back-end and go to the output channel in
// blocks (put_block), so a device, a pipe to a command or a file is written in few large
// writes; a write that fails is offered for Retry like any device error.
#include "driver/backends/document.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/backends/output_channel.h"
#include "driver/backends/output_target.h"
#include "driver/device_parameters.h"
#include "driver/errors.h"
#include "driver/plot_space.h"

namespace zv::driver {

DocumentSettings document_settings = default_document();

namespace {

constexpr double MM_PER_INCH = 25.4;

const char* const document_keys[] = {"FORMAT", "DEVICE", "PAGE", "WIDTH", "LENGTH", "DPI", ""};
enum DocumentKey { D_FORMAT, D_DEVICE, D_PAGE, D_WIDTH, D_LENGTH, D_DPI };

struct NamedFormat {
    const char* name;
    DocumentFormat format;
    const char* extension;
};
constexpr NamedFormat FORMATS[] = {
    {"PDF", DocumentFormat::PDF, "pdf"},
    {"SVG", DocumentFormat::SVG, "svg"},
    {"PS", DocumentFormat::PS, "ps"},
    {"PNG", DocumentFormat::PNG, "png"},
};

struct NamedPaper {
    const char* name;
    double width_mm, length_mm;
};
constexpr NamedPaper PAPERS[] = {
    {"A4", 210, 297},
    {"A3", 297, 420},
    {"LETTER", 215.9, 279.4},
};

// Paper sizes and widths outside these are mistakes, not devices.
constexpr double MIN_PAPER_IN = 1, MAX_PAPER_IN = 200;
constexpr int MIN_DPI = 10, MAX_DPI = 2400;
constexpr double MAX_PEN_MM = 20;

// The value without its trailing blanks and tabs, upper case, for the named values.
std::string word_of(const char* value) {
    std::string w = value;
    while (!w.empty() && (w.back() == ' ' || w.back() == '\t')) w.pop_back();
    for (char& c : w) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return w;
}

// A number, then nothing but blanks: true with the value.
bool read_number(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    if (end == text || !std::isfinite(out)) return false;
    while (*end == ' ' || *end == '\t') ++end;
    return *end == '\0';
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "#RRGGBB", optionally followed by blanks or a comma and the width in millimetres.
bool read_pen(const char* text, DocumentPen& pen) {
    if (text[0] != '#') return false;
    std::uint8_t rgb[3];
    for (int i = 0; i < 3; ++i) {
        int hi = hex_digit(text[1 + 2 * i]), lo = hi < 0 ? -1 : hex_digit(text[2 + 2 * i]);
        if (hi < 0 || lo < 0) return false;
        rgb[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    const char* rest = text + 7;
    while (*rest == ' ' || *rest == '\t') ++rest;
    if (*rest == ',') ++rest;
    while (*rest == ' ' || *rest == '\t') ++rest;
    double width = pen.width_mm;
    if (*rest != '\0' && (!read_number(rest, width) || width <= 0 || width > MAX_PEN_MM))
        return false;
    pen = DocumentPen{rgb[0], rgb[1], rgb[2], width};
    return true;
}

// A PEN key: "PEN" and the number 0 to 15; -1 for any other key, -2 for a pen number that
// does not exist.
int pen_of_key(const char* key) {
    if (std::strncmp(key, "PEN", 3) != 0 || key[3] == '\0') return -1;
    int n = 0;
    for (const char* p = key + 3; *p; ++p) {
        if (*p < '0' || *p > '9' || n > 99) return -1;
        n = n * 10 + (*p - '0');
    }
    return n < DOCUMENT_PEN_COUNT ? n : -2;
}

// ---- the run ----

constexpr std::size_t SINK_BUFFER = 1 << 16;

struct DocumentRun {
    DocumentCanvas* canvas = nullptr;
    OutputStream* stream = nullptr;
    bool turned = false;
    unsigned char buffer[SINK_BUFFER];
    std::size_t buffered = 0;
};

DocumentRun run;

void flush_sink() {
    if (run.buffered == 0) return;
    put_block(run.buffer, run.buffered);
    run.buffered = 0;
}

// The canvas's bytes. put_block offers a failed write for Retry and ends the run on Abort,
// so once it returns the bytes have been taken.
bool to_output(void*, const unsigned char* data, std::size_t size) {
    if (size >= SINK_BUFFER) {
        flush_sink();
        put_block(data, size);
        return true;
    }
    if (run.buffered + size > SINK_BUFFER) flush_sink();
    std::memcpy(run.buffer + run.buffered, data, size);
    run.buffered += size;
    return true;
}

// A device point back to the plot space. Normal: the same point. Turned: the core sent
// (Y extent - y, x); the page is portrait, so the drawing is put upright again. Device values
// are 16-bit: a point left outside the window by a text comes back as its signed value.
void to_plot(std::uint16_t dx, std::uint16_t dy, double& x, double& y) {
    double sx = static_cast<std::int16_t>(dx), sy = static_cast<std::int16_t>(dy);
    if (run.turned) {
        x = sy;
        y = plot_space.y_extent - sx;
    } else {
        x = sx;
        y = sy;
    }
}

void document_start(UnitKind) {
    device_scale = {1, 1, 1, 1};
    run.turned = plot_space.turned;
    run.buffered = 0;
    const char* name = document_output_name(document_settings);
    run.stream = open_device(name);
    set_output_stream(run.stream);
    std::string error;
    run.canvas =
        canvas_open(document_page(document_settings, run.turned), to_output, nullptr, error);
    if (!run.canvas) {
        end_output_with_error(*run.stream, "the document could not be started", error.c_str());
    }
}

void document_line(std::uint16_t fx, std::uint16_t fy, std::uint16_t tx, std::uint16_t ty,
                   PenAction action) {
    if (action == PenAction::MOVE) {
        canvas_pen_up(run.canvas);
        return;
    }
    double x0, y0, x1, y1;
    to_plot(fx, fy, x0, y0);
    to_plot(tx, ty, x1, y1);
    canvas_line(run.canvas, x0, y0, x1, y1, action == PenAction::ERASE);
}

void document_select_pen(std::uint8_t pen) {
    canvas_select_pen(run.canvas, pen);
}

void document_finish() {
    std::string error;
    DocumentCanvas* canvas = run.canvas;
    run.canvas = nullptr;
    bool finished = canvas_close(canvas, error);
    if (!finished) {
        end_output_with_error(*run.stream, "the document could not be finished", error.c_str());
    }
    flush_sink();
    close_device(run.stream);
    run.stream = nullptr;
}

std::string document_output_place() {
    return output_name(document_output_name(document_settings));
}

}  // namespace

const Backend document_backend = {
    "document",
    {reset_document_settings, nullptr, document_parameter_line, nullptr},
    {document_start, document_line, document_select_pen, document_finish},
    document_output_place,
};

DocumentSettings default_document() {
    DocumentSettings d{};
    d.FORMAT = DocumentFormat::PDF;
    d.WIDTH = 210 / MM_PER_INCH;
    d.LENGTH = 297 / MM_PER_INCH;
    d.DPI = 150;
    for (int i = 0; i < DOCUMENT_PEN_COUNT; ++i) d.PEN[i] = default_document_pen(i);
    return d;
}

void reset_document_settings() {
    document_settings = default_document();
}

void document_parameter_line(const char* key, char* value) {
    DocumentSettings& d = document_settings;
    int pen = pen_of_key(key);
    if (pen == -2) reject_parameter_line(key, value);
    if (pen >= 0) {
        if (!read_pen(value, d.PEN[pen])) reject_parameter_line(key, value);
        return;
    }
    double number = 0;
    switch (find_keyword(document_keys, key)) {
        case D_FORMAT: {
            std::string w = word_of(value);
            for (const NamedFormat& f : FORMATS) {
                if (w == f.name) {
                    d.FORMAT = f.format;
                    return;
                }
            }
            reject_parameter_line(key, value);
        }
        case D_DEVICE:
            copy_cut(d.DEVICE, value, DOCUMENT_NAME_CAPACITY);
            return;
        case D_PAGE: {
            std::string w = word_of(value);
            for (const NamedPaper& p : PAPERS) {
                if (w == p.name) {
                    d.WIDTH = p.width_mm / MM_PER_INCH;
                    d.LENGTH = p.length_mm / MM_PER_INCH;
                    return;
                }
            }
            reject_parameter_line(key, value);
        }
        case D_WIDTH:
        case D_LENGTH:
            if (!read_number(value, number) || number < MIN_PAPER_IN || number > MAX_PAPER_IN)
                reject_parameter_line(key, value);
            (find_keyword(document_keys, key) == D_WIDTH ? d.WIDTH : d.LENGTH) = number;
            return;
        case D_DPI:
            if (!read_number(value, number) || number != std::floor(number) || number < MIN_DPI ||
                number > MAX_DPI)
                reject_parameter_line(key, value);
            d.DPI = static_cast<int>(number);
            return;
        default:
            return;
    }
}

const char* document_output_name(const DocumentSettings& settings) {
    if (settings.DEVICE[0] != '\0') return settings.DEVICE;
    static std::string name;
    for (const NamedFormat& f : FORMATS) {
        if (f.format == settings.FORMAT) name = std::string("plot.") + f.extension;
    }
    return name.c_str();
}

DocumentPage document_page(const DocumentSettings& s, bool turned) {
    DocumentPage page{};
    page.format = s.FORMAT;
    // A turned graph stands on the paper as it is; the other one lies across it.
    page.width_in = turned ? s.WIDTH : s.LENGTH;
    page.height_in = turned ? s.LENGTH : s.WIDTH;
    page.dpi = s.DPI;
    page.extent_x = turned ? 7000 : 10000;
    page.extent_y = turned ? 10000 : 7000;
    for (int i = 0; i < DOCUMENT_PEN_COUNT; ++i) page.pens[i] = s.PEN[i];
    return page;
}

}  // namespace zv::driver
