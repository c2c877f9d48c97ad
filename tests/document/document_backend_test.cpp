// The document back-end as a user meets it: the built kartos draws a graph into a PDF, SVG,
// PostScript or PNG file through a device parameter file of UNIT 5, and the file is read by
// the reader people use for it (pdftoppm and pdfinfo, rsvg-convert, Ghostscript, netpbm).
// Both examples are compared with hp2xx's rendering of the same drawing's HP-GL; pens,
// paper, refused values, unwritable outputs and output commands are checked one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/plotter/kartos_run.h"
#include "tests/support/files.h"
#include "tests/support/pnm.h"

namespace zv::test {
namespace {

struct Format {
    const char* name;  // FORMAT value
    const char* extension;
    // %1 the document, %2 the PNM written, %D the resolution in pixels an inch.
    const char* to_pnm;
};

const Format formats[] = {
    {"PDF", "pdf", "pdftoppm -r %D -singlefile %1 %2.base && mv %2.base.ppm %2"},
    {"SVG", "svg", "rsvg-convert -d %D -p %D %1 | pngtopnm > %2"},
    {"PS", "ps", "gs -q -dSAFER -dBATCH -dNOPAUSE -r%D -sDEVICE=ppmraw -sOutputFile=%2 %1"},
    {"PNG", "png", "pngtopnm %1 > %2"},
};

std::string fill(std::string pattern, const std::string& doc, const std::string& pnm, int dpi) {
    const std::pair<std::string, std::string> keys[] = {
        {"%1", doc}, {"%2", pnm}, {"%D", std::to_string(dpi)}};
    for (const auto& [key, value] : keys) {
        for (std::size_t at; (at = pattern.find(key)) != std::string::npos;)
            pattern.replace(at, key.size(), value);
    }
    return pattern;
}

// Draws `graph` with a document device of `format` and `lines`, renders it at `dpi`.
Picture draw_and_render(const TempDir& dir, const Format& format, const std::string& graph,
                        const std::string& lines, int dpi) {
    std::string doc = std::string("out.") + format.extension;
    dir.put("DOC.CFG", std::string("UNIT = 5\r\nFORMAT = ") + format.name + "\r\nDEVICE = " + doc +
                           "\r\nDPI = " + std::to_string(dpi) + "\r\n" + lines);
    KartosRun run = run_kartos(dir, {graph, "DOC"});
    EXPECT_EQ(run.exit_code, 0) << run.console;
    std::string pnm = dir.file("out.pnm");
    EXPECT_EQ(run_shell(fill(format.to_pnm, dir.file(doc), pnm, dpi)), 0);
    return read_pnm(pnm);
}

// ---- both examples beside the plotter's drawing ----

// A picture turned a quarter turn clockwise: the plotter draws a turned graph along its
// paper, the document stands it upright.
Picture turned_clockwise(const Picture& p) {
    Picture t;
    t.width = p.height;
    t.height = p.width;
    t.rgb.resize(p.rgb.size());
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x)
            std::copy_n(p.at(y, p.height - 1 - x), 3, &t.rgb[3 * (y * t.width + x)]);
    return t;
}

// The share of a's dark pixels that have a dark pixel of b within one pixel of the same
// place, b's picture shifted by (ox, oy).
double share_within_a_pixel(const Picture& a, const Picture& b, int ox, int oy) {
    return share_near(
        a.width, a.height, [&](int x, int y) { return a.dark(x, y); },
        [&](int x, int y) { return b.dark(x, y); }, 1, ox, oy);
}

// Every pen black and thin, so that only the strokes' places count.
std::string black_pens() {
    std::string lines;
    for (int i = 0; i < 16; ++i) lines += "PEN" + std::to_string(i) + " = #000000 0.25\r\n";
    return lines;
}

struct ExampleCase {
    const char* label;
    const char* graph;
    bool turned;
    double erased_share;  // of the plotter's strokes the document erases (the plotter draws them)
    Format format;
};

class ExamplesBesideThePlotter : public ::testing::TestWithParam<ExampleCase> {};

TEST_P(ExamplesBesideThePlotter, ReaderShowsTheStrokesHp2xxShowsWithinAPixel) {
    const ExampleCase& c = GetParam();
    TempDir dir;
    std::filesystem::copy_file(std::string(ZV_SOURCE_DIR) + "/examples/" + c.graph,
                               dir.file(c.graph));
    dir.put("HPGL.CFG", plotter_cfg("out.hpgl"));
    KartosRun plot = run_kartos(dir, {c.graph, "HPGL"});
    ASSERT_EQ(plot.exit_code, 0) << plot.console;
    // 100 dots an inch over the plot space 10000 x 7000 plotter units at 10 inches.
    ASSERT_EQ(run_shell("hp2xx -q -m pbm -d 100 -w 254 -h 177.8 -x 0 -X 10000 -y 0 -Y 7000 -f " +
                        dir.file("hp.pbm") + " " + dir.file("out.hpgl")),
              0);
    Picture plotter = read_pnm(dir.file("hp.pbm"));
    ASSERT_GT(plotter.width, 0);
    if (c.turned) plotter = turned_clockwise(plotter);
    // A page of exactly the plot space's shape: 10 x 7 inches, turned or not.
    Picture doc =
        draw_and_render(dir, c.format, c.graph, "WIDTH = 7\r\nLENGTH = 10\r\n" + black_pens(), 100);
    ASSERT_EQ(doc.width, c.turned ? 700 : 1000);
    ASSERT_EQ(doc.height, c.turned ? 1000 : 700);
    // Both pictures are at 100 pixels an inch of the same plot space; hp2xx leaves a margin of
    // a few pixels, found as the shift that lines the two up best.
    int ox = 0, oy = 0;
    double best = -1;
    for (int y = -4; y <= 4; ++y)
        for (int x = -4; x <= 4; ++x) {
            double share = share_within_a_pixel(doc, plotter, x, y);
            if (share > best) {
                best = share;
                ox = x;
                oy = y;
            }
        }
    double document_in_plotter = best;
    double plotter_in_document = share_within_a_pixel(plotter, doc, -ox, -oy);
    std::printf(
        "%s: %.4f of the document's dark pixels lie within a pixel of hp2xx's, %.4f "
        "the other way\n",
        c.label, document_in_plotter, plotter_in_document);
    EXPECT_GE(document_in_plotter, 0.99);
    EXPECT_GE(plotter_in_document, 0.99 - c.erased_share);
}

std::vector<ExampleCase> example_cases() {
    std::vector<ExampleCase> cases;
    for (const Format& f : formats) {
        // The chart erases its "OLD" label again; the plotter draws the erasing strokes.
        cases.push_back({"", "CHART.GRF", false, 0.06, f});
        cases.push_back({"", "PORTRAIT.GRF", true, 0.0, f});
    }
    static std::vector<std::string> labels;
    labels.clear();
    for (auto& c : cases) labels.push_back(std::string(c.graph).substr(0, 5) + c.format.name);
    for (std::size_t i = 0; i < cases.size(); ++i) cases[i].label = labels[i].c_str();
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, ExamplesBesideThePlotter,
                         ::testing::ValuesIn(example_cases()),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- pens and paper ----

class DocumentPens : public ::testing::TestWithParam<Format> {};

// Four horizontal lines in pens 1 to 4: three set by PEN lines, pen 4 at its default.
TEST_P(DocumentPens, EachPenHasItsColourAndWidth) {
    TempDir dir;
    GraphBuilder graph("DOC");
    const int rows[] = {1500, 3000, 4500, 6000};
    for (int pen = 1; pen <= 4; ++pen) {
        graph.pen(pen).move(1000, rows[pen - 1]).draw(9000, rows[pen - 1]);
    }
    dir.put("G.GRF", graph.bytes());
    Picture p = draw_and_render(dir, GetParam(), "G.GRF",
                                "WIDTH = 7\r\nLENGTH = 10\r\nPEN1 = #FF0000 1.0\r\n"
                                "pen2 = #00a000, 2\r\nPEN3 = #0000FF 0.5\r\n",
                                200);
    ASSERT_EQ(p.width, 2000);
    struct Expect {
        int r, g, b;
        double width_mm;
    };
    const Expect expect[] = {
        {0xFF, 0, 0, 1.0}, {0, 0xA0, 0, 2.0}, {0, 0, 0xFF, 0.5}, {0xAA, 0, 0, 0.35}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("pen " + std::to_string(i + 1));
        int centre = static_cast<int>(std::lround(p.height - rows[i] * 0.2));
        const unsigned char* c = p.at(1000, centre);
        EXPECT_NEAR(c[0], expect[i].r, 12);
        EXPECT_NEAR(c[1], expect[i].g, 12);
        EXPECT_NEAR(c[2], expect[i].b, 12);
        // The width: rows of the column whose colour is more the pen's than the paper's.
        int inked = 0;
        for (int y = centre - 40; y <= centre + 40; ++y) {
            const unsigned char* q = p.at(1000, y);
            int distance = std::abs(q[0] - 255) + std::abs(q[1] - 255) + std::abs(q[2] - 255);
            int full = std::abs(expect[i].r - 255) + std::abs(expect[i].g - 255) +
                       std::abs(expect[i].b - 255);
            inked += 2 * distance > full;
        }
        EXPECT_NEAR(inked, expect[i].width_mm / 25.4 * 200, 1.5);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, DocumentPens, ::testing::ValuesIn(formats),
                         [](const auto& info) { return std::string(info.param.name); });

struct PaperCase {
    const char* label;
    const char* lines;
    int orientation;          // of the graph
    int width_px, height_px;  // at 72 pixels an inch
};

class DocumentPaper : public ::testing::TestWithParam<std::tuple<Format, PaperCase>> {};

TEST_P(DocumentPaper, PageHasThePaperSizeTurnedAsTheGraph) {
    const auto& [format, paper] = GetParam();
    TempDir dir;
    GraphBuilder graph("DOC", paper.orientation);
    graph.move(0, 0).draw(100, 100);
    dir.put("G.GRF", graph.bytes());
    Picture p = draw_and_render(dir, format, "G.GRF", paper.lines, 72);
    EXPECT_NEAR(p.width, paper.width_px, 1);
    EXPECT_NEAR(p.height, paper.height_px, 1);
}

const PaperCase papers[] = {
    {"A4Across", "", 0, 842, 595},
    {"A4Upright", "", 1, 595, 842},
    {"A3Across", "PAGE = a3\r\n", 0, 1191, 842},
    {"LetterUpright", "PAGE = LETTER\r\n", 1, 612, 792},
    {"InchesAcross", "WIDTH = 5\r\nLENGTH = 8.5\r\n", 0, 612, 360},
    {"PageThenWidth", "PAGE = A3\r\nWIDTH = 4\r\n", 1, 288, 1191},
};

INSTANTIATE_TEST_SUITE_P(Papers, DocumentPaper,
                         ::testing::Combine(::testing::ValuesIn(formats),
                                            ::testing::ValuesIn(papers)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    std::get<1>(info.param).label;
                         });

TEST(DocumentPdf, PdfinfoNamesThePaper) {
    TempDir dir;
    GraphBuilder graph("DOC", 1);
    graph.move(0, 0).draw(7000, 10000);
    dir.put("G.GRF", graph.bytes());
    dir.put("DOC.CFG", "UNIT = 5\r\nPAGE = LETTER\r\nDEVICE = out.pdf\r\n");
    ASSERT_EQ(run_kartos(dir, {"G.GRF", "DOC"}).exit_code, 0);
    ASSERT_EQ(run_shell("pdfinfo " + dir.file("out.pdf") + " > " + dir.file("info.txt")), 0);
    EXPECT_NE(dir.get("info.txt").find("612 x 792 pts (letter)"), std::string::npos)
        << dir.get("info.txt");
}

// ---- small cases byte for byte ----

struct GoldenCase {
    const char* label;
    const char* format;
    const char* golden;
};

class DocumentGolden : public ::testing::TestWithParam<GoldenCase> {};

// A square in pen 1, a diagonal in pen 2 partly erased by a text of size -3, on a 4 x 3
// inch page: the line art writer's output stays as it is.
TEST_P(DocumentGolden, SmallDrawingIsTheFileOnRecord) {
    const GoldenCase& c = GetParam();
    TempDir dir;
    GraphBuilder graph("DOC");
    graph.pen(1)
        .move(1000, 1000)
        .draw(9000, 1000)
        .draw(9000, 6000)
        .draw(1000, 6000)
        .draw(1000, 1000);
    graph.pen(2).move(1000, 1000).draw(9000, 6000);
    graph.text(-3, 4000, 3000, "AB");
    dir.put("G.GRF", graph.bytes());
    dir.put("DOC.CFG", std::string("UNIT = 5\r\nFORMAT = ") + c.format +
                           "\r\nWIDTH = 3\r\nLENGTH = 4\r\nPEN2 = #3366CC 0.7\r\n"
                           "DEVICE = out.bin\r\n");
    ASSERT_EQ(run_kartos(dir, {"G.GRF", "DOC"}).exit_code, 0);
    std::string golden_path = std::string(ZV_SOURCE_DIR) + "/tests/document/golden/" + c.golden;
    const std::string golden = read_file(golden_path);
    const std::string made = dir.get("out.bin");
    if (made != golden) write_file(std::string(c.golden) + ".actual", made);
    EXPECT_EQ(made, golden) << "written to " << c.golden << ".actual beside the test";
}

INSTANTIATE_TEST_SUITE_P(LineArt, DocumentGolden,
                         ::testing::Values(GoldenCase{"Pdf", "PDF", "small.pdf"},
                                           GoldenCase{"PostScript", "PS", "small.ps"}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- refused values and outputs ----

struct RefusedCase {
    const char* label;
    const char* line;
    const char* shown;  // after "Invalid Device Parameter file DOC.CFG: "
};

class DocumentRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(DocumentRefused, ValueIsError13WithTheLine) {
    const RefusedCase& c = GetParam();
    TempDir dir;
    GraphBuilder graph("DOC");
    graph.move(0, 0).draw(100, 100);
    dir.put("G.GRF", graph.bytes());
    dir.put("DOC.CFG", std::string("UNIT = 5\r\nDEVICE = out.pdf\r\n") + c.line + "\r\n");
    KartosRun run = run_kartos(dir, {"G.GRF", "DOC"});
    EXPECT_EQ(run.exit_code, 113);
    EXPECT_NE(run.console.find(std::string("Invalid Device Parameter file DOC.CFG: ") + c.shown),
              std::string::npos)
        << run.console;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.pdf")));
}

INSTANTIATE_TEST_SUITE_P(
    Values, DocumentRefused,
    ::testing::Values(RefusedCase{"UnknownFormat", "FORMAT = TIFF", "FORMAT = TIFF"},
                      RefusedCase{"EmptyFormat", "FORMAT =", "FORMAT = "},
                      RefusedCase{"UnknownPage", "PAGE = A5", "PAGE = A5"},
                      RefusedCase{"WidthNotANumber", "WIDTH = wide", "WIDTH = wide"},
                      RefusedCase{"LengthZero", "LENGTH = 0", "LENGTH = 0"},
                      RefusedCase{"DpiFraction", "DPI = 72.5", "DPI = 72.5"},
                      RefusedCase{"DpiTooHigh", "DPI = 100000", "DPI = 100000"},
                      RefusedCase{"PenWithoutHash", "PEN1 = FF0000 0.5", "PEN1 = FF0000 0.5"},
                      RefusedCase{"PenShortColour", "PEN1 = #F00", "PEN1 = #F00"},
                      RefusedCase{"PenBadDigit", "PEN3 = #12345G", "PEN3 = #12345G"},
                      RefusedCase{"PenWidthZero", "PEN0 = #000000 0", "PEN0 = #000000 0"},
                      RefusedCase{"PenWidthWords", "PEN0 = #000000 thick", "PEN0 = #000000 thick"},
                      RefusedCase{"PenSixteen", "PEN16 = #000000", "PEN16 = #000000"}),
    [](const auto& info) { return std::string(info.param.label); });

struct OutputCase {
    const char* label;
    const char* lines;
    int exit_code;
    const char* shown;
};

class DocumentOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(DocumentOutput, FailureIsReportedAsForEveryDevice) {
    const OutputCase& c = GetParam();
    TempDir dir;
    std::filesystem::copy_file(std::string(ZV_SOURCE_DIR) + "/examples/CHART.GRF",
                               dir.file("CHART.GRF"));
    dir.put("DOC.CFG", std::string("UNIT = 5\r\n") + c.lines);
    // No keys on standard input: a Retry question is answered by the end of input (Abort).
    KartosRun run = run_kartos(dir, {"CHART.GRF", "DOC"});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.console;
    EXPECT_NE(run.console.find(c.shown), std::string::npos) << run.console;
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, DocumentOutput,
    ::testing::Values(
        OutputCase{"MissingDirectory", "DEVICE = no/such/dir/out.pdf\r\n", 110,
                   "Unable to open file no/such/dir/out.pdf"},
        OutputCase{"FullDevice", "FORMAT = PNG\r\nDEVICE = /dev/full\r\n", 100,
                   "Write fault writing device full"},
        // cairo refuses an image of 240000 pixels across when the page starts.
        OutputCase{"CairoRefusesThePage",
                   "FORMAT = PNG\r\nWIDTH = 100\r\nLENGTH = 100\r\nDPI = 2400\r\n"
                   "DEVICE = out.png\r\n",
                   100, "the document could not be started: invalid value"},
        OutputCase{"CommandFails", "FORMAT = PS\r\nDEVICE = | cat > /dev/null; exit 3\r\n", 100,
                   "exited with status 3"},
        OutputCase{"CommandNotFound", "FORMAT = PS\r\nDEVICE = | zv-no-such-command\r\n", 100,
                   "not found"},
        OutputCase{"CommandStopsReading", "FORMAT = PNG\r\nDEVICE = | head -c 10 >/dev/null\r\n",
                   100, "stopped reading its input"}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- output commands ----

class OutputCommand : public ::testing::TestWithParam<Format> {};

// PORTS.MAP maps LPT1 to a command; what the command reads is the file written directly.
TEST_P(OutputCommand, MappedDeviceNameFeedsTheCommandTheSameBytes) {
    const Format& f = GetParam();
    TempDir dir;
    std::filesystem::copy_file(std::string(ZV_SOURCE_DIR) + "/examples/CHART.GRF",
                               dir.file("CHART.GRF"));
    std::string format = std::string("UNIT = 5\r\nFORMAT = ") + f.name + "\r\n";
    dir.put("FILE.CFG", format + "DEVICE = direct.bin\r\n");
    dir.put("LPT.CFG", format + "DEVICE = LPT1\r\n");
    dir.put("PORTS.MAP", "LPT1 = | cat > printed.bin\r\n");
    ASSERT_EQ(run_kartos(dir, {"CHART.GRF", "FILE"}).exit_code, 0);
    KartosRun run = run_kartos(dir, {"CHART.GRF", "LPT"});
    ASSERT_EQ(run.exit_code, 0) << run.console;
    std::string direct = dir.get("direct.bin");
    EXPECT_GT(direct.size(), 1000u);
    EXPECT_TRUE(dir.get("printed.bin") == direct) << "the command's bytes differ";
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, OutputCommand, ::testing::ValuesIn(formats),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutputCommandFailure, MappedNameIsTheDeviceInTheMessage) {
    TempDir dir;
    GraphBuilder graph("LPT");
    graph.move(0, 0).draw(100, 100);
    dir.put("G.GRF", graph.bytes());
    dir.put("LPT.CFG", "UNIT = 5\r\nFORMAT = PS\r\nDEVICE = LPT1\r\n");
    // (A PORTS.MAP line is read as at most 78 characters, like a device parameter line.)
    dir.put("PORTS.MAP",
            "LPT1 = | cat >/dev/null; echo lp: office is not accepting jobs >&2; exit 1\r\n");
    KartosRun run = run_kartos(dir, {"G.GRF", "LPT"});
    EXPECT_EQ(run.exit_code, 100);
    // The command's own message, the device error of LPT1, then the reason line.
    std::size_t own = run.console.find("lp: office is not accepting jobs");
    std::size_t reason = run.console.find("exited with status 1");
    std::size_t device = run.console.find("Write fault writing device LPT1");
    EXPECT_NE(own, std::string::npos) << run.console;
    EXPECT_NE(reason, std::string::npos) << run.console;
    EXPECT_NE(device, std::string::npos) << run.console;
    EXPECT_LT(own, device);
    EXPECT_LT(device, reason);
}

}  // namespace
}  // namespace zv::test
