// Writes the screen benchmark's drawing twice: as a KARTOS graph file and as the same
// polylines for GNU plotutils' graph (binary doubles, -I d, datasets separated by DBL_MAX).
// Usage: make_bench_graph SEGMENTS DEVICE GRAPH_FILE PLOTUTILS_FILE
// The drawing: polylines of 1000 short segments each (10 to 20 plot units), wandering over
// the whole plot space, one pen per polyline in turn.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/graph_writer.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s SEGMENTS DEVICE GRAPH_FILE PLOTUTILS_FILE\n", argv[0]);
        return 2;
    }
    const long segments = std::atol(argv[1]);
    zv::tools::GraphHeader header;
    header.title = "Screen benchmark";
    header.device = argv[2];
    zv::tools::GraphWriter graph(header);
    std::FILE* peer = std::fopen(argv[4], "wb");
    if (!peer) return 1;
    auto put = [peer](double x, double y) {
        std::fwrite(&x, sizeof x, 1, peer);
        std::fwrite(&y, sizeof y, 1, peer);
    };
    const double separator = DBL_MAX;
    unsigned seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    long drawn = 0;
    int line = 0;
    while (drawn < segments) {
        double x = 500 + next() % 9000, y = 500 + next() % 6000;
        double heading = (next() % 628) / 100.0;
        graph.pen(static_cast<std::uint8_t>(line % 8));
        graph.move(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
        if (line > 0) std::fwrite(&separator, sizeof separator, 1, peer);
        put(x, y);
        for (int i = 0; i < 1000 && drawn < segments; ++i, ++drawn) {
            heading += ((next() % 100) - 50) / 200.0;
            const double step = 10 + next() % 11;
            x += step * std::cos(heading);
            y += step * std::sin(heading);
            if (x < 0 || x > 10000) {
                heading = M_PI - heading;
                x = std::fmin(std::fmax(x, 0), 10000);
            }
            if (y < 0 || y > 7000) {
                heading = -heading;
                y = std::fmin(std::fmax(y, 0), 7000);
            }
            const auto ix = static_cast<std::int16_t>(x), iy = static_cast<std::int16_t>(y);
            graph.draw(ix, iy);
            put(ix, iy);
        }
        ++line;
    }
    if (std::fclose(peer) != 0) return 1;
    return graph.save(argv[3]) ? 0 : 1;
}
