// The cairo side of document output. One surface per run: a PDF, SVG or PostScript stream
// surface measured in points, or an ARGB image surface for PNG that is encoded when the page
// ends. A path grows while segments chain (each starts where the last ended, same pen, same
// erase state) and is stroked when the chain breaks, so a polyline is one path in the file.
#include "driver/backends/document_canvas.h"

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <cmath>
#include <memory>

namespace zv::driver {

struct DocumentCanvas {
    DocumentPage page;
    DocumentSink sink;
    void* closure;
    bool sink_failed = false;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    unsigned pen = 0;
    bool path_open = false;
    bool path_erase = false;
    std::size_t path_segments = 0;
    double last_x = 0, last_y = 0;
    double units_per_mm = 1;  // device units (points or pixels) per millimetre
};

namespace {

constexpr double POINTS_PER_INCH = 72.0;
constexpr double MM_PER_INCH = 25.4;
constexpr std::size_t SEGMENTS_PER_PATH = 4096;

cairo_status_t write_to_sink(void* closure, const unsigned char* data, unsigned int length) {
    auto* canvas = static_cast<DocumentCanvas*>(closure);
    if (canvas->sink_failed || !canvas->sink(canvas->closure, data, length)) {
        canvas->sink_failed = true;
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

void stroke_open_path(DocumentCanvas& c) {
    if (!c.path_open) return;
    const DocumentPen& pen = c.page.pens[c.pen % DOCUMENT_PEN_COUNT];
    if (c.path_erase) {
        cairo_set_source_rgb(c.cr, 1, 1, 1);
    } else {
        cairo_set_source_rgb(c.cr, pen.red / 255.0, pen.green / 255.0, pen.blue / 255.0);
    }
    cairo_set_line_width(c.cr, pen.width_mm * c.units_per_mm);
    cairo_stroke(c.cr);
    c.path_open = false;
}

}  // namespace

DocumentPen default_document_pen(int number) {
    // Black, then the PC's 16 colours from blue on; pen 15 is bright white as on the screen.
    static const std::uint8_t rgb[DOCUMENT_PEN_COUNT][3] = {
        {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
        {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
        {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
        {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
    };
    const std::uint8_t* c = rgb[number % DOCUMENT_PEN_COUNT];
    return DocumentPen{c[0], c[1], c[2], 0.35};
}

DocumentCanvas* canvas_open(const DocumentPage& page, DocumentSink sink, void* closure,
                            std::string& error) {
    auto canvas = std::make_unique<DocumentCanvas>();
    canvas->page = page;
    canvas->sink = sink;
    canvas->closure = closure;
    double width = page.width_in * POINTS_PER_INCH;
    double height = page.height_in * POINTS_PER_INCH;
    canvas->units_per_mm = POINTS_PER_INCH / MM_PER_INCH;
    switch (page.format) {
        case DocumentFormat::PDF:
            canvas->surface =
                cairo_pdf_surface_create_for_stream(write_to_sink, canvas.get(), width, height);
            break;
        case DocumentFormat::SVG:
            canvas->surface =
                cairo_svg_surface_create_for_stream(write_to_sink, canvas.get(), width, height);
            if (cairo_surface_status(canvas->surface) == CAIRO_STATUS_SUCCESS)
                cairo_svg_surface_set_document_unit(canvas->surface, CAIRO_SVG_UNIT_PT);
            break;
        case DocumentFormat::PS:
            canvas->surface =
                cairo_ps_surface_create_for_stream(write_to_sink, canvas.get(), width, height);
            break;
        case DocumentFormat::PNG: {
            width = std::lround(page.width_in * page.dpi);
            height = std::lround(page.height_in * page.dpi);
            canvas->units_per_mm = page.dpi / MM_PER_INCH;
            canvas->surface = cairo_image_surface_create(
                CAIRO_FORMAT_RGB24, static_cast<int>(width), static_cast<int>(height));
            break;
        }
    }
    cairo_status_t status = cairo_surface_status(canvas->surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = cairo_status_to_string(status);
        cairo_surface_destroy(canvas->surface);
        return nullptr;
    }
    canvas->cr = cairo_create(canvas->surface);
    cairo_t* cr = canvas->cr;
    // A white page (PNG has no paper of its own; the vector formats get it for erasing too).
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Plot space onto the page: the largest scale that fits, centred, y upward.
    double scale = std::min(width / page.extent_x, height / page.extent_y);
    cairo_translate(cr, (width - page.extent_x * scale) / 2,
                    height - (height - page.extent_y * scale) / 2);
    cairo_scale(cr, scale, -scale);
    canvas->units_per_mm /= scale;  // line widths are set in plot units
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    return canvas.release();
}

void canvas_line(DocumentCanvas* c, double x0, double y0, double x1, double y1, bool erase) {
    // A long chain is stroked in pieces so cairo's path stays small; with round caps and joins
    // the seam cannot be seen.
    bool chained = c->path_open && c->path_erase == erase && x0 == c->last_x && y0 == c->last_y &&
                   c->path_segments < SEGMENTS_PER_PATH;
    if (!chained) {
        stroke_open_path(*c);
        cairo_move_to(c->cr, x0, y0);
        c->path_open = true;
        c->path_erase = erase;
        c->path_segments = 0;
    }
    ++c->path_segments;
    cairo_line_to(c->cr, x1, y1);
    c->last_x = x1;
    c->last_y = y1;
}

void canvas_select_pen(DocumentCanvas* c, unsigned pen) {
    if (pen % DOCUMENT_PEN_COUNT == c->pen % DOCUMENT_PEN_COUNT) return;
    stroke_open_path(*c);
    c->pen = pen;
}

bool canvas_close(DocumentCanvas* c, std::string& error) {
    std::unique_ptr<DocumentCanvas> canvas(c);
    stroke_open_path(*c);
    if (c->page.format != DocumentFormat::PNG) cairo_show_page(c->cr);
    cairo_status_t status = cairo_status(c->cr);
    cairo_destroy(c->cr);
    if (status == CAIRO_STATUS_SUCCESS && c->page.format == DocumentFormat::PNG) {
        cairo_surface_flush(c->surface);
        status = cairo_surface_write_to_png_stream(c->surface, write_to_sink, c);
    }
    cairo_surface_finish(c->surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(c->surface);
    cairo_surface_destroy(c->surface);
    if (status == CAIRO_STATUS_SUCCESS && c->sink_failed) status = CAIRO_STATUS_WRITE_ERROR;
    if (status != CAIRO_STATUS_SUCCESS) {
        error = cairo_status_to_string(status);
        return false;
    }
    return true;
}

}  // namespace zv::driver
