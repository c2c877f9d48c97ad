// Drawing a plot onto a document page with cairo: PDF, SVG, PostScript or an antialiased PNG.
// The canvas takes lines in plot space units (x to the right, y upward), maps the plot space
// onto the page keeping its shape, centred, and strokes every run of connected segments drawn
// with one pen as one path with round joins and caps. The bytes of the document go to a sink
// the caller gives, so they can travel through the device output channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zv::driver {

enum class DocumentFormat { PDF, SVG, PS, PNG };

constexpr int DOCUMENT_PEN_COUNT = 16;

struct DocumentPen {
    std::uint8_t red, green, blue;
    double width_mm;  // line width on the page
};

struct DocumentPage {
    DocumentFormat format;
    double width_in;  // page size as the paper stands, portrait or landscape
    double height_in;
    int dpi;          // PNG only: pixels per inch
    double extent_x;  // plot space size in plot units (10000 x 7000, or 7000 x 10000 turned)
    double extent_y;
    DocumentPen pens[DOCUMENT_PEN_COUNT];
};

// Receives the document's bytes as cairo produces them. False means the bytes were not taken;
// the canvas then stops and reports a write error.
using DocumentSink = bool (*)(void* closure, const unsigned char* data, std::size_t size);

struct DocumentCanvas;

// Starts a page. Null, with `error` set, when cairo cannot make the surface.
DocumentCanvas* canvas_open(const DocumentPage& page, DocumentSink sink, void* closure,
                            std::string& error);
// A line from (x0, y0) to (x1, y1), plot units. `erase` draws in the page colour. A segment that
// does not start where the last one ended begins a new path.
void canvas_line(DocumentCanvas* canvas, double x0, double y0, double x1, double y1, bool erase);
// The pen goes up: the open path is stroked, and the next line begins a new one.
void canvas_pen_up(DocumentCanvas* canvas);
// Selects the pen; numbers beyond the pens wrap around them.
void canvas_select_pen(DocumentCanvas* canvas, unsigned pen);
// Strokes what is open, ends the page and the document, frees the canvas. False, with `error`
// naming cairo's reason, when any step failed (the sink refused bytes, memory ran out).
bool canvas_close(DocumentCanvas* canvas, std::string& error);

// The default pens: pen 0 black, then the 16 colours of the PC palette from blue on
// (pen 15 is white); width 0.35 mm.
DocumentPen default_document_pen(int number);

}  // namespace zv::driver
