// Document output. SVG and PNG are drawn with cairo: an SVG stream surface measured in
// points, or an RGB image surface for PNG that is encoded when the page ends. PDF and
// PostScript go through the line art writer (document_lineart.h), which is several times
// faster than cairo's surfaces for them. A path grows while segments chain (each starts where
// the last ended, same pen, same erase state) and is stroked when the chain breaks, so a
// polyline is one path in the file.
#include "driver/backends/document_canvas.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "driver/backends/document_lineart.h"

namespace zv::driver {

struct DocumentCanvas {
    DocumentPage page;
    DocumentSink sink;
    void* closure;
    bool sink_failed = false;
    cairo_surface_t* surface = nullptr;  // SVG and PNG
    cairo_t* cr = nullptr;
    LineArtWriter* lineart = nullptr;  // PDF and PS
    bool style_set = false;            // the writer's colour and width are those of style_pen
    unsigned style_pen = 0;
    bool style_erase = false;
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
    if (c.lineart) {
        lineart_stroke(c.lineart);
        c.path_open = false;
        return;
    }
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
    if (page.format == DocumentFormat::PNG) {
        width = std::lround(page.width_in * page.dpi);
        height = std::lround(page.height_in * page.dpi);
        canvas->units_per_mm = page.dpi / MM_PER_INCH;
    }
    // Plot space onto the page: the largest scale that fits, centred.
    double scale = std::min(width / page.extent_x, height / page.extent_y);
    double left = (width - page.extent_x * scale) / 2;
    double bottom = (height - page.extent_y * scale) / 2;
    canvas->units_per_mm /= scale;  // line widths are set in plot units
    if (page.format == DocumentFormat::PDF || page.format == DocumentFormat::PS) {
        canvas->lineart =
            lineart_open(page.format, width, height, scale, left, bottom, sink, closure, error);
        if (!canvas->lineart) return nullptr;
        return canvas.release();
    }
    if (page.format == DocumentFormat::SVG) {
        canvas->surface =
            cairo_svg_surface_create_for_stream(write_to_sink, canvas.get(), width, height);
        if (cairo_surface_status(canvas->surface) == CAIRO_STATUS_SUCCESS)
            cairo_svg_surface_set_document_unit(canvas->surface, CAIRO_SVG_UNIT_PT);
    } else {
        canvas->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width),
                                                     static_cast<int>(height));
    }
    cairo_status_t status = cairo_surface_status(canvas->surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = cairo_status_to_string(status);
        cairo_surface_destroy(canvas->surface);
        return nullptr;
    }
    canvas->cr = cairo_create(canvas->surface);
    cairo_t* cr = canvas->cr;
    // A white page (PNG has no paper of its own; SVG gets it for erasing too).
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // y upward.
    cairo_translate(cr, left, height - bottom);
    cairo_scale(cr, scale, -scale);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    return canvas.release();
}

void canvas_line(DocumentCanvas* c, double x0, double y0, double x1, double y1, bool erase) {
    // A long chain is stroked in pieces so cairo's path stays small; with round caps and joins
    // the seam cannot be seen.
    bool chained = c->path_open && c->path_erase == erase && x0 == c->last_x && y0 == c->last_y &&
                   (c->lineart || c->path_segments < SEGMENTS_PER_PATH);
    if (!chained) {
        stroke_open_path(*c);
        if (c->lineart) {
            unsigned pen = c->pen % DOCUMENT_PEN_COUNT;
            if (!c->style_set || c->style_pen != pen || c->style_erase != erase) {
                const DocumentPen& p = c->page.pens[pen];
                if (erase) {
                    lineart_style(c->lineart, 255, 255, 255, p.width_mm * c->units_per_mm);
                } else {
                    lineart_style(c->lineart, p.red, p.green, p.blue, p.width_mm * c->units_per_mm);
                }
                c->style_set = true;
                c->style_pen = pen;
                c->style_erase = erase;
            }
            lineart_move(c->lineart, x0, y0);
        } else {
            cairo_move_to(c->cr, x0, y0);
        }
        c->path_open = true;
        c->path_erase = erase;
        c->path_segments = 0;
    }
    ++c->path_segments;
    if (c->lineart) {
        lineart_line(c->lineart, x1, y1);
    } else {
        cairo_line_to(c->cr, x1, y1);
    }
    c->last_x = x1;
    c->last_y = y1;
}

void canvas_pen_up(DocumentCanvas* c) {
    stroke_open_path(*c);
}

void canvas_select_pen(DocumentCanvas* c, unsigned pen) {
    if (pen % DOCUMENT_PEN_COUNT == c->pen % DOCUMENT_PEN_COUNT) return;
    stroke_open_path(*c);
    c->pen = pen;
}

bool canvas_close(DocumentCanvas* c, std::string& error) {
    std::unique_ptr<DocumentCanvas> canvas(c);
    stroke_open_path(*c);
    if (c->lineart) return lineart_close(c->lineart, error);
    if (c->page.format == DocumentFormat::SVG) cairo_show_page(c->cr);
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
