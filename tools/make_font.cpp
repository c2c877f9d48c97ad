// make_font JHF OUT: writes the stroke font file OUT (data/draft.fnt) from a Hershey .jhf font
// (Debian's hershey-fonts-data: /usr/share/hershey-fonts/rowmans.jhf, simplex roman).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/hershey_font.h"

// Reads a whole font file into memory, parses it, builds the stroke font and writes the result.
// Wrong arguments return 2; a failed read, parse or write prints a message and returns 1.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("Usage: make_font FONT.jhf OUT.fnt\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "make_font: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::vector<zv::tools::HersheyGlyph> glyphs;
    std::string error;
    if (!zv::tools::parse_jhf(text, glyphs, error)) {
        std::fprintf(stderr, "make_font: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    auto bytes = zv::tools::build_stroke_font(glyphs);
    // Opening the output empties an existing file, so this waits until parsing has succeeded and a
    // malformed font leaves the old output untouched.
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "make_font: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
