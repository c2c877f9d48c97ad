// The document back-end (unit kind 5): the drawing as a PDF, SVG, PostScript or PNG page. Its
// device parameter file sets the format, the output (DEVICE, through the output channel like
// every device, so DOS device names, PORTS.MAP and commands work), the paper, the pens and,
// for PNG, the resolution. Device units are plot space units; the back-end undoes the turn of
// a turned plot space, so that a turned graph stands upright on a portrait page.
#pragma once

#include <cstddef>

#include "driver/backend.h"
#include "driver/backends/document_canvas.h"

namespace zv::driver {

constexpr UnitKind DOCUMENT_UNIT = UnitKind{5};
constexpr BackendSelector DOCUMENT_SELECTOR = BackendSelector{4};

constexpr std::size_t DOCUMENT_NAME_CAPACITY = 59;

struct DocumentSettings {
    DocumentFormat FORMAT;
    double WIDTH;   // paper width in inches, standing upright
    double LENGTH;  // paper length in inches; a graph that is not turned lies across it
    int DPI;        // PNG pixels per inch
    DocumentPen PEN[DOCUMENT_PEN_COUNT];
    char DEVICE[DOCUMENT_NAME_CAPACITY + 1];  // "" means plot.pdf, plot.svg, plot.ps or plot.png
};

extern DocumentSettings document_settings;

// FORMAT PDF, A4 paper, 150 DPI, the default pens, DEVICE "".
DocumentSettings default_document();

// The document family of the device parameter file. Refused values (an unknown FORMAT or
// PAGE, a paper size, DPI or pen that cannot be) end the run with error 13 and the line.
void reset_document_settings();
void document_parameter_line(const char* key, char* value);

// The name the output is opened with: DEVICE, or plot.<format> when it is empty.
const char* document_output_name(const DocumentSettings& settings);

// The page the settings give for a graph, turned or not.
DocumentPage document_page(const DocumentSettings& settings, bool turned);

extern const Backend document_backend;

}  // namespace zv::driver
