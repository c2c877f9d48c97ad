// The built-in back-ends, indexed by the back-end selector. A back-end adds its header below
// its comment and its BackendOps record in its slot; an empty slot ends a run on that device
// with a message that the back-end is not built.
#include "driver/backend.h"

// Screen back-end (selectors 0 and 1):
#include "driver/backends/screen.h"

// Pen plotter back-end (selector 2):
#include "driver/backends/pen_plotter.h"

// Raster printer back-end (selector 3):
#include "driver/backends/raster_printer.h"

namespace zv::driver {

const BackendOps* const builtin_backends[BACKEND_COUNT] = {
    // 0: screen using the LOW record
    &screen_backend,

    // 1: screen using the HIGH record
    &screen_backend,

    // 2: pen plotter
    &pen_plotter_backend,

    // 3: raster printer
    &raster_printer_backend,
};

}  // namespace zv::driver
