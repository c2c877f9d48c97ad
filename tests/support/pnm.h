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

}  // namespace zv::test
