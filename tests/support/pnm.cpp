// Binary netpbm pictures for the tests. See pnm.h.
#include "tests/support/pnm.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

namespace zv::test {

Picture read_pnm(const std::filesystem::path& path) {
    Picture p;
    std::ifstream in(path, std::ios::binary);
    // Header fields, with '#' comment lines (Ghostscript writes one) passed over.
    auto field = [&in]() {
        // Only the '#' token has been taken at this point, so getline drops the rest of that line.
        // A file that did not open gives empty fields, which atoi turns into 0, and the size check
        // then returns an empty picture.
        std::string token;
        while (in >> token && token[0] == '#') std::getline(in, token);
        return token;
    };
    std::string magic = field();
    p.width = std::atoi(field().c_str());
    p.height = std::atoi(field().c_str());
    // P4 has no maximum value field; asking for one would eat into the pixels.
    int maxval = magic == "P4" ? 1 : std::atoi(field().c_str());
    // Exactly one whitespace byte parts the header from the pixels, and the field reader leaves it
    // unread.
    in.get();
    if (p.width <= 0 || p.height <= 0 || (magic != "P4" && maxval != 255)) return Picture{};
    p.rgb.assign(3u * p.width * p.height, 255);
    for (int y = 0; y < p.height; ++y) {
        if (magic == "P4") {
            std::vector<unsigned char> row((p.width + 7) / 8);
            in.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(row.size()));
            for (int x = 0; x < p.width; ++x) {
                // The highest bit is the leftmost pixel and a set bit is black: x = 10 tests byte
                // 1 with 0x80 >> 2 = 0x20. Clear bits keep the white fill.
                if (row[x / 8] & (0x80 >> (x % 8)))
                    std::fill_n(&p.rgb[3 * (y * p.width + x)], 3, 0);
            }
        } else {
            for (int x = 0; x < p.width; ++x) {
                unsigned char* c = &p.rgb[3 * (y * p.width + x)];
                if (magic == "P6") {
                    in.read(reinterpret_cast<char*>(c), 3);
                } else {
                    c[0] = c[1] = c[2] = static_cast<unsigned char>(in.get());
                }
            }
        }
    }
    return p;
}

}  // namespace zv::test
