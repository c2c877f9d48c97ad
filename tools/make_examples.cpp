// make_examples DIR: writes the example graph files into DIR: CHART.GRF, a chart with axes,
// ticks, labels in several sizes, several pens, curves that leave the plot space (and are
// clamped by KARTOS) and a text drawn and then partly erased with a negative size; PORTRAIT.GRF, a
// turned page with a bar chart.
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/graph_writer.h"

using zv::tools::GraphHeader;
using zv::tools::GraphWriter;

namespace {

// Writes two sample graph files that exercise the records of the graph writer. Each drawing
// function fills one writer with pens, moves, lines and text in page units, and main gives each
// writer its header, then saves both into the given directory. The chart maps time and value to
// the page through two small functions; the portrait page uses fixed positions.
constexpr double PI = 3.14159265358979323846;

// Rounds to the nearest unit, halves away from zero. The result must fit 16 bits, which the curves
// below do even at their extremes.
std::int16_t to16(double v) {
    return static_cast<std::int16_t>(std::lround(v));
}

void chart(GraphWriter& g) {
    const int x0 = 1200, x1 = 9400, y0 = 1000, y1 = 6000;
    g.remark(" axes and frame");
    g.pen(1);
    g.move(x0, y1);
    g.draw(x0, y0);
    g.draw(x1, y0);
    // Ticks and labels along x (0 to 8) and y (-1.0 to 1.0).
    for (int i = 0; i <= 8; ++i) {
        // Multiplying before dividing keeps the integer steps exact; here a tick falls every 1025
        // units.
        int x = x0 + i * (x1 - x0) / 8;
        g.move(to16(x), y0);
        g.draw(to16(x), y0 - 120);
        g.text(2, to16(x - 40), y0 - 330, std::to_string(i));
    }
    for (int j = 0; j <= 4; ++j) {
        int y = y0 + j * (y1 - y0) / 4;
        g.move(x0, to16(y));
        g.draw(x0 - 120, to16(y));
        const char* labels[] = {"-1.0", "-0.5", "0.0", "0.5", "1.0"};
        g.text(2, x0 - 700, to16(y - 60), labels[j]);
    }
    g.text(3, 4600, 250, "time (s)");
    g.text(3, 150, 6400, "amplitude");
    g.text(6, 2600, 6550, "Damped Oscillation");

    auto sx = [&](double t) { return x0 + t / 8.0 * (x1 - x0); };
    // Values -1, 0 and 1 map to y = 1000, 3500 and 6000; larger ones go beyond the frame on
    // purpose.
    auto sy = [&](double v) { return (y0 + y1) / 2.0 + v * (y1 - y0) / 2.0; };

    g.remark(" pen 2: a damped cosine that starts far above the plot space");
    g.pen(2);
    for (int i = 0; i <= 400; ++i) {
        double t = 8.0 * i / 400;
        // At t = 0 the value is 2.2, which gives y = 9000, well above the frame's top at 6000.
        double v = 2.2 * std::exp(-t / 2.5) * std::cos(2 * PI * t / 2.0);
        std::int16_t x = to16(sx(t)), y = to16(sy(v));
        // The first point is a move, so no line joins this curve to whatever was drawn before.
        if (i == 0)
            g.move(x, y);
        else
            g.draw(x, y);
    }
    g.remark(" pen 3: a rising exponential that leaves through the right edge");
    g.pen(3);
    for (int i = 0; i <= 200; ++i) {
        // Time runs to 10 although the axis ends at 8. The last point is (11450, 15841), outside
        // the frame in both directions.
        double t = 10.0 * i / 200;
        double v = -1.0 + 0.04 * std::exp(t / 2.0);
        std::int16_t x = to16(sx(t)), y = to16(sy(v));
        if (i == 0)
            g.move(x, y);
        else
            g.draw(x, y);
    }
    g.remark(" pen 4: a sine that dips below the bottom edge");
    g.pen(4);
    for (int i = 0; i <= 200; ++i) {
        double t = 8.0 * i / 200;
        double v = 1.9 * std::sin(2 * PI * t / 8.0 + PI);
        // The shift of 1500 takes the low point, at t = 2, to y = -2750, so the file also holds
        // negative coordinates.
        std::int16_t x = to16(sx(t)), y = to16(sy(v) - 1500);
        if (i == 0)
            g.move(x, y);
        else
            g.draw(x, y);
    }
    g.remark(" legend");
    const char* names[] = {"damped cosine", "exponential", "shifted sine"};
    for (int k = 0; k < 3; ++k) {
        std::int16_t y = to16(5600 - k * 300);
        // Pens 2 to 4 match the order of the curves above; a reordered curve needs its name moved
        // too.
        g.pen(static_cast<std::uint8_t>(k + 2));
        g.move(7000, y + 60);
        g.draw(7500, y + 60);
        g.text(2, 7600, y, names[k]);
    }
    g.remark(" a marker written with single characters");
    g.pen(1);
    g.text(3, to16(sx(4.0)), to16(sy(0.0) + 100), "");
    // Character records carry no position, so where they land depends on the records before them.
    g.character('*');
    g.character('A');
    g.remark(" a stamp drawn, then its first word erased with a negative size");
    g.pen(5);
    g.text(4, 4300, 4700, "OLD DRAFT");
    // Same place and same size but for the sign, so the erased letters fall on the first three
    // drawn. It must come after the full text.
    g.text(-4, 4300, 4700, "OLD");
}

void portrait(GraphWriter& g) {
    const int left = 900, right = 6500, bottom = 1200, top = 8400;
    g.pen(1);
    g.move(left, bottom);
    g.draw(right, bottom);
    g.draw(right, top);
    g.draw(left, top);
    g.draw(left, bottom);
    g.text(5, 1300, 9100, "Quarterly Totals");
    g.text(2, 1300, 8700, "turned page, 7000 x 10000");
    const int values[] = {3100, 5200, 4400, 6800};
    const char* names[] = {"Q1", "Q2", "Q3", "Q4"};
    for (int i = 0; i < 4; ++i) {
        // Bars start at x = 1300, 2650, 4000 and 5350; the last ends at 6250, inside the right
        // edge at 6500.
        int bx = left + 400 + i * 1350;
        g.pen(static_cast<std::uint8_t>(2 + i));
        // Each bar is 16 vertical lines, 60 units apart, because the writer has no record for a
        // filled area.
        for (int x = bx; x <= bx + 900; x += 60) {
            g.move(to16(x), bottom);
            g.draw(to16(x), to16(bottom + values[i]));
        }
        g.pen(1);
        g.text(3, to16(bx + 250), bottom - 450, names[i]);
    }
    g.pen(2);
    g.text(2, 1000, 400, "bars drawn as hatching");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("Usage: make_examples DIR\n", stderr);
        return 2;
    }
    std::string dir = argv[1];
    GraphHeader ch;
    ch.title = "Example chart";
    ch.device = "EGA";
    GraphWriter c(ch);
    chart(c);
    GraphHeader ph;
    ph.title = "Example portrait page";
    ph.device = "EGA";
    ph.size_x = 7000;
    ph.size_y = 10000;
    // Marks the page as turned; the sizes above are swapped to match.
    ph.orientation = 1;
    GraphWriter p(ph);
    portrait(p);
    // If the chart cannot be saved, the portrait page is not attempted.
    if (!c.save(dir + "/CHART.GRF") || !p.save(dir + "/PORTRAIT.GRF")) {
        std::fputs("make_examples: cannot write the examples\n", stderr);
        return 1;
    }
    return 0;
}
