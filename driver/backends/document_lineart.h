// A small writer of line art as PDF or PostScript: one page, one content stream of moveto,
// lineto and stroke operators in plot units under one page transform, colour and width set
// only when they change. It exists because cairo's PDF and PostScript surfaces format every
// coordinate as a float and (PDF) compress at zlib's default level, several times slower than
// the rest of a run for a drawing of a million segments; plot coordinates are integers, which
// this writer prints directly. The document canvas uses it for PDF and PS.
#pragma once

#include <cstddef>
#include <string>

#include "driver/backends/document_canvas.h"

namespace zv::driver {

struct LineArtWriter;

// Starts the document: header, page of width x height points, and the transform that maps
// plot units onto it (scale, then the offset of the plot space's origin, in points). Null
// with `error` set when the format is not PDF or PS or memory runs out.
LineArtWriter* lineart_open(DocumentFormat format, double width_pt, double height_pt, double scale,
                            double origin_x_pt, double origin_y_pt, DocumentSink sink,
                            void* closure, std::string& error);
// Stroking colour (0 to 255 per channel) and line width in plot units for what follows.
void lineart_style(LineArtWriter* w, int red, int green, int blue, double width);
void lineart_move(LineArtWriter* w, double x, double y);
void lineart_line(LineArtWriter* w, double x, double y);
void lineart_stroke(LineArtWriter* w);
// Ends the page and the document and frees the writer. False, with `error`, when the sink
// refused bytes or compression failed at any point.
bool lineart_close(LineArtWriter* w, std::string& error);

}  // namespace zv::driver
