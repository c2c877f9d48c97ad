// The cairo canvas checked by the readers users have: each format is written to a file,
// rendered by its own reader (pdftoppm, rsvg-convert, Ghostscript; PNG as written) into a PPM,
// and the picture is read back: the page size, where the strokes are, and their colours.
#include "driver/backends/document_canvas.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pnm.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace zv::driver;

namespace {

bool file_sink(void* closure, const unsigned char* data, std::size_t size) {
    return std::fwrite(data, 1, size, static_cast<std::FILE*>(closure)) == size;
}

DocumentPage a4_landscape(DocumentFormat format) {
    DocumentPage page{};
    page.format = format;
    page.width_in = 297 / 25.4;
    page.height_in = 210 / 25.4;
    page.dpi = 72;
    page.extent_x = 10000;
    page.extent_y = 7000;
    for (int i = 0; i < DOCUMENT_PEN_COUNT; ++i) page.pens[i] = default_document_pen(i);
    page.pens[4].width_mm = 2.0;
    return page;
}

// The test drawing: the plot space's border in pen 4 (red, 2 mm), a black diagonal from the
// lower left to the upper right corner, and a part of the diagonal erased near its middle.
void draw_test_picture(DocumentCanvas* c) {
    canvas_select_pen(c, 4);
    canvas_line(c, 0, 0, 10000, 0, false);
    canvas_line(c, 10000, 0, 10000, 7000, false);
    canvas_line(c, 10000, 7000, 0, 7000, false);
    canvas_line(c, 0, 7000, 0, 0, false);
    canvas_select_pen(c, 0);
    canvas_line(c, 0, 0, 10000, 7000, false);
    canvas_line(c, 4000, 2800, 6000, 4200, true);
}

struct Reader {
    const char* name;
    DocumentFormat format;
    const char* extension;
    const char* to_ppm;  // %1 the document, %2 the PPM; at 72 pixels an inch
};

const Reader readers[] = {
    {"Pdf", DocumentFormat::PDF, "pdf",
     "pdftoppm -r 72 -singlefile %1 %2.base && mv %2.base.ppm %2"},
    {"Svg", DocumentFormat::SVG, "svg", "rsvg-convert -d 72 -p 72 %1 | pngtopnm > %2"},
    {"PostScript", DocumentFormat::PS, "ps",
     "gs -q -dSAFER -dBATCH -dNOPAUSE -r72 -sDEVICE=ppmraw -dDEVICEWIDTHPOINTS=842 "
     "-dDEVICEHEIGHTPOINTS=595 -dFIXEDMEDIA -sOutputFile=%2 %1"},
    {"Png", DocumentFormat::PNG, "png", "pngtopnm %1 > %2"},
};

std::string fill(std::string pattern, const fs::path& doc, const fs::path& ppm) {
    for (auto [key, value] : {std::pair{"%1", doc.string()}, std::pair{"%2", ppm.string()}}) {
        for (std::size_t at; (at = pattern.find(key)) != std::string::npos;)
            pattern.replace(at, 2, value);
    }
    return pattern;
}

class DocumentReaders : public ::testing::TestWithParam<Reader> {};

TEST_P(DocumentReaders, ReaderShowsTheStrokesWhereAndInTheColourDrawn) {
    const Reader& r = GetParam();
    const zv::test::TempDir dir("zvdoc");
    fs::path doc = dir.path() / (std::string("page.") + r.extension);
    fs::path ppm = dir.path() / "page.ppm";
    std::FILE* out = std::fopen(doc.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::string error;
    DocumentCanvas* canvas = canvas_open(a4_landscape(r.format), file_sink, out, error);
    ASSERT_NE(canvas, nullptr) << error;
    draw_test_picture(canvas);
    ASSERT_TRUE(canvas_close(canvas, error)) << error;
    ASSERT_EQ(std::fclose(out), 0);
    ASSERT_EQ(zv::test::run_shell(fill(r.to_ppm, doc, ppm)), 0);

    zv::test::Picture p = zv::test::read_pnm(ppm);
    // A4 landscape at 72 pixels an inch: 842 x 595 (readers round the last pixel either way).
    ASSERT_NEAR(p.width, 842, 1);
    ASSERT_NEAR(p.height, 595, 1);
    // 10000 x 7000 onto 842 x 595: the width limits (842/10000 a unit), centred down the page.
    const double scale = 842.0 / 10000.0;
    const double top = (595 - 7000 * scale) / 2;
    auto px = [&](double x, double y) {
        return p.at(static_cast<int>(x * scale), static_cast<int>(595 - top - y * scale));
    };
    auto is_red = [](const unsigned char* c) { return c[0] > 120 && c[1] < 60 && c[2] < 60; };
    auto is_white = [](const unsigned char* c) { return c[0] > 240 && c[1] > 240 && c[2] > 240; };
    auto is_dark = [](const unsigned char* c) { return c[0] < 100 && c[1] < 100 && c[2] < 100; };
    // The red border: 2 mm is about 5.7 pixels, so its middle line is red on every side.
    EXPECT_TRUE(is_red(px(5000, 10))) << "bottom edge";
    EXPECT_TRUE(is_red(px(9990, 3500))) << "right edge";
    EXPECT_TRUE(is_red(px(5000, 6990))) << "top edge";
    EXPECT_TRUE(is_red(px(10, 3500))) << "left edge";
    // Inside the border: white paper, and the black diagonal.
    EXPECT_TRUE(is_white(px(2500, 5000)));
    // A 0.35 mm line is about one pixel wide: look within a pixel of its centre.
    auto dark_near = [&](double x, double y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (is_dark(px(x + dx / scale, y + dy / scale))) return true;
        return false;
    };
    EXPECT_TRUE(dark_near(2000, 1400)) << "the diagonal";
    EXPECT_TRUE(dark_near(8000, 5600)) << "the diagonal";
    // Erased in the page colour in its middle (antialiasing may leave a faint fringe).
    const unsigned char* erased = px(5000, 3500);
    EXPECT_TRUE(erased[0] > 180 && erased[1] > 180 && erased[2] > 180) << "the erased part";
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, DocumentReaders, ::testing::ValuesIn(readers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DocumentCanvas, PdfPageHasTheSizeAsked) {
    const zv::test::TempDir dir("zvdoc");
    fs::path doc = dir.path() / "letter.pdf";
    std::FILE* out = std::fopen(doc.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    DocumentPage page = a4_landscape(DocumentFormat::PDF);
    page.width_in = 8.5;  // letter, portrait, with a turned plot space
    page.height_in = 11;
    page.extent_x = 7000;
    page.extent_y = 10000;
    std::string error;
    DocumentCanvas* canvas = canvas_open(page, file_sink, out, error);
    ASSERT_NE(canvas, nullptr);
    canvas_line(canvas, 0, 0, 7000, 10000, false);
    ASSERT_TRUE(canvas_close(canvas, error)) << error;
    std::fclose(out);
    fs::path info = dir.path() / "info.txt";
    ASSERT_EQ(zv::test::run_shell("pdfinfo " + doc.string() + " > " + info.string()), 0);
    std::ifstream in(info);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("612 x 792 pts (letter)"), std::string::npos) << text.str();
}

TEST(DocumentCanvas, ARefusingSinkIsReportedAsAWriteError) {
    for (DocumentFormat format :
         {DocumentFormat::PDF, DocumentFormat::SVG, DocumentFormat::PS, DocumentFormat::PNG}) {
        std::string error;
        DocumentCanvas* canvas = canvas_open(
            a4_landscape(format), [](void*, const unsigned char*, std::size_t) { return false; },
            nullptr, error);
        ASSERT_NE(canvas, nullptr) << error;
        draw_test_picture(canvas);
        EXPECT_FALSE(canvas_close(canvas, error)) << "format " << static_cast<int>(format);
        EXPECT_EQ(error, "error while writing to output stream");
    }
}

}  // namespace
