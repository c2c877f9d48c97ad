// Pictures that the readers of the tests' output write (pdftoppm, gs, rsvg-convert through
// pngtopnm, hp2xx): binary PBM, PGM or PPM files read into RGB pixels.
#pragma once

#include <filesystem>
#include <vector>

namespace zv::test {

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;  // 3 bytes a pixel, rows from the top
    const unsigned char* at(int x, int y) const { return &rgb[3 * (y * width + x)]; }
    // Darker than a light grey; false outside the picture.
    bool dark(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return false;
        const unsigned char* c = at(x, y);
        return c[0] + c[1] + c[2] < 3 * 160;
    }
};

// The picture of a P4, P5 or P6 file (maximum value 255); an empty one when it is not one.
Picture read_pnm(const std::filesystem::path& path);

// How much of one drawing another shows: the share of the points of a width x height picture
// that `in_a` marks which have a point that `in_b` marks within `reach` points of the same
// place, the second picture shifted by (ox, oy). 0 when `in_a` marks nothing.
template <typename InA, typename InB>
double share_near(int width, int height, InA in_a, InB in_b, int reach, int ox = 0, int oy = 0) {
    long marked = 0, matched = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!in_a(x, y)) continue;
            ++marked;
            bool found = false;
            for (int dy = -reach; dy <= reach && !found; ++dy) {
                for (int dx = -reach; dx <= reach && !found; ++dx) {
                    found = in_b(x + ox + dx, y + oy + dy);
                }
            }
            matched += found;
        }
    }
    return marked ? static_cast<double>(matched) / marked : 0;
}

}  // namespace zv::test
