// Writes the raster benchmark's drawings: a graph file of `count` short segments and the same
// segments as PostScript for Ghostscript, on a page of 8 by 5.6 inches (the plot space's
// 10000 by 7000 units at EPSON.CFG's 8 inch width).
//   make_raster_bench random|topdown|walk|vertical count out.GRF out.ps
// random: segments anywhere, in random order. topdown: the same kind of segments drawn from
// the top of the page down, so the stored rows arrive in ascending order. walk: random-walk
// polylines of 100 points (99 segments each) anywhere on the page. vertical: lines from the
// bottom to the top of the page, spread across it: every band needs every one of them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "tools/graph_writer.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr,
                     "usage: make_raster_bench random|topdown|walk|vertical count out.GRF "
                     "out.ps\n");
        return 2;
    }
    const std::string order = argv[1];
    const long count = std::atol(argv[2]);
    zv::tools::GraphHeader header;
    header.device = "EPSON";
    zv::tools::GraphWriter graph(header);
    std::FILE* ps = std::fopen(argv[4], "w");
    if (!ps) return 1;
    // 576 x 403.2 points; plot units to points: x * 0.0576, y * 0.0576.
    std::fprintf(ps,
                 "%%!PS-Adobe-3.0\n%%%%BoundingBox: 0 0 576 404\n"
                 "<< /PageSize [576 403.2] >> setpagedevice\n"
                 "0 setlinewidth 0.0576 dup scale\n/s { moveto lineto stroke } bind def\n");
    std::mt19937 rng(2026);
    const auto segment = [&](int x, int y, int x1, int y1) {
        graph.move(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
        graph.draw(static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1));
        std::fprintf(ps, "%d %d %d %d s\n", x1, y1, x, y);
    };
    if (order == "walk") {
        long drawn = 0;
        while (drawn < count) {
            int x = static_cast<int>(rng() % 10000), y = static_cast<int>(rng() % 7000);
            graph.move(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
            std::fprintf(ps, "%d %d moveto\n", x, y);
            for (int k = 0; k < 99 && drawn < count; ++k, ++drawn) {
                x = std::clamp(x + static_cast<int>(rng() % 81) - 40, 0, 10000);
                y = std::clamp(y + static_cast<int>(rng() % 81) - 40, 0, 7000);
                graph.draw(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
                std::fprintf(ps, "%d %d lineto\n", x, y);
            }
            std::fprintf(ps, "stroke\n");
        }
    } else if (order == "vertical") {
        for (long i = 0; i < count; ++i) {
            const int x = static_cast<int>(i * 10000 / count);
            segment(x, 0, x, 6999);
        }
    } else {
        for (long i = 0; i < count; ++i) {
            int x = static_cast<int>(rng() % 9900);
            int y = order == "topdown" ? static_cast<int>(6999 - i * 6900 / count)
                                       : static_cast<int>(rng() % 6900);
            const int x1 = x + static_cast<int>(rng() % 100);
            const int y1 = order == "topdown" ? y - static_cast<int>(rng() % 60)
                                              : y + static_cast<int>(rng() % 100);
            segment(x, y, x1, y1);
        }
    }
    std::fprintf(ps, "showpage\n");
    std::fclose(ps);
    return graph.save(argv[3]) ? 0 : 1;
}
