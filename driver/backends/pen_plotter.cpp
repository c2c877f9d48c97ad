// The pen plotter back-end. See pen_plotter.h.
#include "driver/backends/pen_plotter.h"

#include "driver/backends/device_module.h"
#include "driver/backends/output_channel.h"
#include "driver/backends/output_target.h"
#include "driver/errors.h"

namespace zv::driver {

// Turns moves and drawn segments into plotter strings, with pen_up recording whether a path is
// open. plotter_start has to run first: it opens the stream, sets the scale and places the strings
// that go with points in the module's memory. Pen changes and path ends are sent directly with
// put_counted, points through vec_plot, and plotter_finish ends the output and closes the stream.
PenPlotterState pen_plotter;

std::string plotter_output_place() {
    return output_name(plotter_settings.DEVICE);
}

const Backend pen_plotter_backend = {
    "pen plotter",
    {reset_plotter_settings, nullptr, plotter_parameter_line, end_plotter_parameters},
    {plotter_start, plotter_line, plotter_select_pen, plotter_finish},
    plotter_output_place,
};

namespace {

template <std::size_t capacity>
cpu::FarPtr place(const CountedField<capacity>& field) {
    cpu::FarPtr p = module_cpu().place_counted(field.bytes + 1, field.count());
    // Segment 0 is how the module's memory says it has no room.
    if (p.segment == 0) {
        report_error("loading bin file", ErrorNumber::NO_MEMORY);
    }
    return p;
}

}  // namespace

void plotter_start(UnitKind) {
    const PlotterSettings& s = plotter_settings;
    pen_plotter.pen_up = 1;
    set_output_stream(open_device(s.DEVICE));
    device_scale = {s.HORRES, 1000, s.VERRES, 1000};
    pen_plotter.INIPLT = place(s.INIPLT);
    pen_plotter.PENUP = place(s.PENUP);
    pen_plotter.PENDWN = place(s.PENDWN);
    pen_plotter.PTTERM = place(s.PTTERM);
    // Comes last because it needs both the open stream and the placed string.
    vec_init(pen_plotter.INIPLT);
}

void plotter_select_pen(std::uint8_t pen) {
    const PlotterSettings& s = plotter_settings;
    if (s.MAXCOL == 1) return;
    pen_plotter.pen_up = 1;
    // Pens count down from 15: pen 15 gives p = 0 and plotter pen 1, pen 14 gives plotter pen 2.
    // Pen 8 gives p = 7, which is folded onto plotter pen 1.
    int p = 15 - pen;
    if (p == 7) p = 0;
    int n = p + 1;
    if (n > s.MAXCOL) n = s.MAXCOL;
    // Catches a MAXCOL of 0, which the line above turns into n = 0, and pens above 15, which make
    // p negative.
    if (n < 1) n = 1;
    put_counted(s.SELPEN.bytes);
    const std::uint8_t digit[] = {1, static_cast<std::uint8_t>(48 + n)};
    put_counted(digit);
}

namespace {

// A move, or a line that opens a path.
[[gnu::noinline]] void plotter_line_opening(std::uint16_t x0, std::uint16_t y0, std::uint16_t x1,
                                            std::uint16_t y1, PenAction action) {
    if (action == PenAction::MOVE) {
        if (pen_plotter.pen_up == 0) put_counted(plotter_settings.CLSPTH.bytes);
        pen_plotter.pen_up = 1;
        return;
    }
    if (pen_plotter.pen_up == 1) {
        // A new path needs two points: the start, reached with the pen up, then the end with it
        // down. Later connected segments send only their end.
        vec_plot(x0, y0, pen_plotter.PENUP);
        vec_plot(x1, y1, pen_plotter.PENDWN);
    } else {
        vec_plot(x1, y1, pen_plotter.PTTERM);
    }
    pen_plotter.pen_up = 0;
}

}  // namespace

void plotter_line(std::uint16_t x0, std::uint16_t y0, std::uint16_t x1, std::uint16_t y1,
                  PenAction action) {
    // The common line, one that goes on along an open path (pen_up stays 0): its point alone,
    // with nothing after the call.
    if (action != PenAction::MOVE && pen_plotter.pen_up == 0) [[likely]] {
        vec_plot(x1, y1, pen_plotter.PTTERM);
        return;
    }
    plotter_line_opening(x0, y0, x1, y1, action);
}

void plotter_finish() {
    if (pen_plotter.pen_up == 0) put_counted(plotter_settings.CLSPTH.bytes);
    put_counted(plotter_settings.ENDPLT.bytes);
    close_device(output_stream);
}

}  // namespace zv::driver
