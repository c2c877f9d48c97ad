// The built-in unit table: one line per UNIT number of a device parameter file, with the
// selector of the operations it runs on and its back-end. A back-end adds its header below
// and its line to the table; read_device_parameters and start_plotting take every unit from
// here, and a UNIT number without a line is an invalid device parameter file.
#include "driver/backend.h"
#include "driver/backends/document.h"
#include "driver/backends/pen_plotter.h"
#include "driver/backends/raster_printer.h"
#include "driver/backends/screen.h"

namespace zv::driver {

namespace {

const UnitEntry builtin_unit_entries[] = {
    // UNIT                    selector                       back-end
    {UnitKind::SCREEN_HIGH, BackendSelector::SCREEN_HIGH, &screen_backend},
    {UnitKind::SCREEN_LOW, BackendSelector::SCREEN_LOW, &screen_backend},
    {UnitKind::PEN_PLOTTER, BackendSelector::PEN_PLOTTER, &pen_plotter_backend},
    {UnitKind::RASTER, BackendSelector::RASTER, &raster_printer_backend},
    {UnitKind::RASTER_TURNED, BackendSelector::RASTER, &raster_printer_backend},
    {DOCUMENT_UNIT, DOCUMENT_SELECTOR, &document_backend},
};

}  // namespace

const std::span<const UnitEntry> builtin_units{builtin_unit_entries};

}  // namespace zv::driver
