// The pen plotter end to end: kartos runs a small graph file on a plotter parameter file
// whose DEVICE is a plain file, and the plotter stream is compared byte for byte. Every case
// states the pen selections, paths and strings the back-end must send.
#include <gtest/gtest.h>
#include <termios.h>

#include <filesystem>

#include "tests/plotter/kartos_run.h"
#include "tests/support/files.h"
#include "tests/support/pty.h"

namespace zv::test {
namespace {

// Two tables of cases feed two parameterized tests, one for plots that succeed and one for plots
// that must fail, and single tests cover devices that need their own setup. Each run gets a fresh
// directory holding a graph, a small font and, except where the shipped one is wanted, the
// parameter file that the graph names: PLOT leads to PLOT.CFG. The program then runs on that
// directory, and exit code, console text and plot output are checked. Anything a run needs, such
// as PORTS.MAP, has to be in the directory before run_kartos is called.
struct PlotCase {
    const char* name;
    GraphBuilder graph;
    std::string cfg_extra;
    std::string expected;
};

std::vector<PlotCase> cases() {
    std::vector<PlotCase> c;
    // Even an empty graph selects pen 0 once, between the init string IN;SP1;PA and the end
    // string. That is why SP8 appears in nearly all the expected streams.
    c.push_back(
        {"EmptyStreamSendsStartPenZeroAndEnd", GraphBuilder("PLOT"), "", "IN;SP1;PA;SP8;SP0;"});
    c.push_back({"ThePathOfTheExample",
                 GraphBuilder("PLOT").move(0, 0).draw(100, 200).draw(300, 50), "",
                 "IN;SP1;PA;SP8;PU0,0;PD100,200,300,50;SP0;"});
    c.push_back({"PolylineOfThreeSegments",
                 GraphBuilder("PLOT").move(10, 20).draw(30, 40).draw(50, 60).draw(70, 80), "",
                 "IN;SP1;PA;SP8;PU10,20;PD30,40,50,60,70,80;SP0;"});
    // A move only records the position. The pen-up goes out when a draw follows, so 1,1 and 2,2
    // never reach the plotter.
    c.push_back({"MovesInARowSendOnePenUpAtTheSegmentStart",
                 GraphBuilder("PLOT").move(1, 1).move(2, 2).move(3, 3).draw(4, 4), "",
                 "IN;SP1;PA;SP8;PU3,3;PD4,4;SP0;"});
    // The first draw has no move before it, so the path starts at 0,0. CLSPTH goes directly behind
    // the last coordinate, once at the move and once at the finish.
    c.push_back({"AMoveClosesThePathAndTheFinishClosesTheLast",
                 GraphBuilder("PLOT").draw(5, 5).move(6, 6).draw(7, 7), "CLSPTH = X\r\n",
                 "IN;SP1;PA;SP8;PU0,0;PD5,5X;PU6,6;PD7,7X;SP0;"});
    // The move has already closed the path, so the finish must not send a second X.
    c.push_back({"FinishWithPenUpSendsOnlyTheEndString", GraphBuilder("PLOT").draw(5, 5).move(6, 6),
                 "CLSPTH = X\r\n", "IN;SP1;PA;SP8;PU0,0;PD5,5X;SP0;"});
    // The carousel pen is 16 minus the graph pen, capped at MAXCOL, which acts as 8 here: 14 gives
    // 2, 9 gives 7, while 7 would give 9 and is cut to 8. Pens 8, 16 and 255 give 1 instead. A
    // selection is sent even when the carousel pen stays the same.
    c.push_back(
        {"PenNumbersMapToCarouselPens",
         GraphBuilder("PLOT").pen(0).pen(8).pen(9).pen(14).pen(16).pen(255).pen(7).pen(15).pen(1),
         "", "IN;SP1;PA;SP8;SP8;SP1;SP7;SP2;SP1;SP1;SP8;SP1;SP8;SP0;"});
    // With room for 16 pens the cap no longer bites. The selection is one character, '0' plus the
    // number: pen 6 gives 10, which is ':', pen 5 gives 11, which is ';', and the starting pen 0
    // gives 16, which is '@'.
    c.push_back({"PensAboveNineUseTheCharactersAfterNine",
                 GraphBuilder("PLOT").pen(6).pen(5).pen(8).pen(7), "MAXCOL = 16\r\n",
                 "IN;SP1;PA;SP@;SP:;SP;;SP1;SP9;SP0;"});
    // With a single pen even the starting SP8 is left out, and pen(3) does not break the
    // coordinate list: 1,1 and 2,2 share one PD.
    c.push_back({"OnePenNeverSelectsAndKeepsThePathOpen",
                 GraphBuilder("PLOT").draw(1, 1).pen(3).draw(2, 2), "MAXCOL = 1\r\nCLSPTH = X\r\n",
                 "IN;SP1;PA;PU0,0;PD1,1,2,2X;SP0;"});
    // After the selection the path has to be taken up again with a pen-up to the current point
    // 1,1. X is sent only at the finish, as the change is an interruption and not the end of the
    // path.
    c.push_back({"APenChangeInterruptsThePathWithoutClosingIt",
                 GraphBuilder("PLOT").draw(1, 1).pen(1).draw(2, 2), "CLSPTH = X\r\n",
                 "IN;SP1;PA;SP8;PU0,0;PD1,1;SP8;PU1,1;PD2,2X;SP0;"});
    // The plot space is 10000 by 7000, and each coordinate is limited by itself: 12000,-50 becomes
    // 10000,0 and -3,9000 becomes 0,7000.
    c.push_back({"PointsOutsideThePlotSpaceAreClamped",
                 GraphBuilder("PLOT").draw(12000, -50).draw(-3, 9000), "",
                 "IN;SP1;PA;SP8;PU0,0;PD10000,0,0,7000;SP0;"});
    // Resolutions count in thousandths: at 500, x 1000 becomes 500, and at 2000, y 7000 becomes
    // 14000. Scaled values may go beyond the plot space.
    c.push_back(
        {"ResolutionScalesEachAxis", GraphBuilder("PLOT").move(1000, 1000).draw(10000, 7000),
         "HORRES = 500\r\nVERRES = 2000\r\n", "IN;SP1;PA;SP8;PU500,2000;PD5000,14000;SP0;"});
    // On the turned page plotter x is 10000 minus y and plotter y is x, so 0,10000 lands on 0,0
    // and 7000,0 on 10000,7000.
    c.push_back({"ATurnedPageRunsThePlotSpaceYAlongThePlotterX",
                 GraphBuilder("PLOT", 1).move(0, 10000).draw(7000, 0).draw(0, 0), "",
                 "IN;SP1;PA;SP8;PU0,0;PD10000,7000,10000,0;SP0;"});
    c.push_back({"AnFFhAtTheEndOfTheInitStringBecomesCrLf", GraphBuilder("PLOT"),
                 "INIPLT = IN\xff\r\n", "IN\r\n;SP8;SP0;"});
    // Both sizes give the same stroke of 36 across and 54 up from the text's own origin, so the
    // sign has no influence on size or direction.
    c.push_back({"TextOfNegativeSizeIsDrawnLikePositive",
                 GraphBuilder("PLOT").text(-3, 100, 100, "A").text(3, 200, 100, "B"), "",
                 "IN;SP1;PA;SP8;PU100,100;PD136,154;PU200,100;PD236,154;SP0;"});
    c.push_back({"ZeroLengthSegmentsAreSent", GraphBuilder("PLOT").draw(0, 0).draw(0, 0), "",
                 "IN;SP1;PA;SP8;PU0,0;PD0,0,0,0;SP0;"});
    // The semicolon between commands belongs to the front of the command strings. Replacing PENUP
    // and PENDWN therefore removes it before PU and PD, while the pen selection keeps its own.
    // ENDPLT has no closing quote and is still read to the end of its line.
    c.push_back({"QuotedStringsKeepTheirBlanks", GraphBuilder("PLOT").draw(1, 2),
                 "PENUP = ' PU '\r\nPENDWN = 'PD '\r\nINIPLT = 'IN; '\r\nENDPLT = 'PU;\r\n",
                 "IN; ;SP8 PU 0,0PD 1,2PU;"});
    return c;
}

class PenPlotterRun : public ::testing::TestWithParam<PlotCase> {};

TEST_P(PenPlotterRun, SendsExactlyTheExpectedBytes) {
    const PlotCase& c = GetParam();
    TempDir dir;
    dir.put("t.gra", c.graph.bytes());
    dir.put("PLOT.CFG", plotter_cfg("out.hpgl", c.cfg_extra));
    dir.put("draft.fnt", tiny_font());
    KartosRun run = run_kartos(dir, {"t.gra"});
    EXPECT_EQ(run.exit_code, 0) << run.console;
    // The whole console text is compared, so an additional warning fails the case too.
    EXPECT_EQ(run.console,
              "KARTOS in operation\nPlotting on Device\nkartos: Written to out.hpgl\n");
    std::string got = dir.get("out.hpgl");
    EXPECT_EQ(got, c.expected);
    // The check above does not stop the test, so the copy is still made. It goes to the test's
    // working directory under the case name, and overwriting is needed because copy_file fails on
    // a file left by an earlier run.
    if (got != c.expected) {
        // Left beside the build for a look.
        std::filesystem::copy_file(dir.file("out.hpgl"), std::string(c.name) + ".actual.hpgl",
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

// The names are used as they stand, so each must be unique and consist of letters and digits only.
INSTANTIATE_TEST_SUITE_P(SmallGraphs, PenPlotterRun, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Here cfg is the complete parameter file, map becomes PORTS.MAP, keys is what the run reads as
// answers, and console is the entire expected output.
struct PenPlotterFailureCase {
    const char* what;
    std::string cfg;
    std::string map;
    std::string keys;
    int code;
    std::string console;
};

// The exit code tells the causes apart: 110 for a device that cannot be opened, 101 for a missing
// module, 105 for a wrong one, 100 for an abandoned write. Linux's /dev/full refuses every write.
// In "xRa" the x is passed over without a new prompt, R brings the message a second time and a
// gives up; either letter case works. With no keys, the end of input counts as Abort.
const PenPlotterFailureCase PEN_PLOTTER_FAILURE_CASES[] = {
    {"output path that cannot be created", plotter_cfg("/nonexistent-dir/x.hpgl"), "", "", 110,
     "kartos: Unable to open file /nonexistent-dir/x.hpgl\n"
     "kartos: /nonexistent-dir/x.hpgl: No such file or directory\n"},
    {"DOS device mapped to a missing device", plotter_cfg("COM3"),
     "COM3 = /dev/zv-no-such-port\r\n", "", 110,
     "kartos: Unable to open file COM3\n"
     "kartos: /dev/zv-no-such-port: No such file or directory\n"},
    {"module file missing, quoted", plotter_cfg("out", "FILE = 'NOPE.VEC\r\n"), "", "", 101,
     "kartos: File NOPE.VEC not found\n"},
    {"module of the wrong kind", plotter_cfg("out", "FILE = WRONG.VEC\r\n"), "", "", 105,
     "kartos: File WRONG.VEC is not a vector file\n"},
    {"a device that fails every write, abandoned", plotter_cfg("/dev/full"), "", "A", 100,
     "kartos: Write fault writing device full    ; Retry or Abort?\n"},
    {"a failing device retried, then abandoned", plotter_cfg("/dev/full"), "", "xRa", 100,
     "kartos: Write fault writing device full    ; Retry or Abort?\n"
     "kartos: Write fault writing device full    ; Retry or Abort?\n"},
    {"a printer out of paper, abandoned at the end of input", plotter_cfg("lpt1:"),
     "LPT1 = /dev/full\r\n", "", 100,
     "kartos: Printer out of paper writing device LPT1    ; Retry or Abort?\n"},
};

// googletest finds this by argument lookup and prints the description instead of the raw bytes of
// the struct.
void PrintTo(const PenPlotterFailureCase& c, std::ostream* os) {
    *os << c.what;
}

class PenPlotterFailure : public ::testing::Test,
                          public ::testing::WithParamInterface<PenPlotterFailureCase> {};

TEST_P(PenPlotterFailure, HasItsMessageAndExitCode) {
    const PenPlotterFailureCase& c = GetParam();
    TempDir dir;
    dir.put("t.gra", GraphBuilder("PLOT").draw(10, 10).bytes());
    dir.put("PLOT.CFG", c.cfg);
    dir.put("draft.fnt", tiny_font());
    // Written for every case, though only one names it. The file has to exist, or that case would
    // end with 101 instead of 105.
    dir.put("WRONG.VEC", std::string("\xcb\xcb\xcb\xcb\xcb\xcb\x03", 7));
    if (!c.map.empty()) dir.put("PORTS.MAP", c.map);
    KartosRun run = run_kartos(dir, {"t.gra"}, c.keys);
    EXPECT_EQ(run.exit_code, c.code);
    // Each of these fails while the device is set up, before the banner.
    EXPECT_EQ(run.console, c.console);
}

INSTANTIATE_TEST_SUITE_P(Cases, PenPlotterFailure, ::testing::ValuesIn(PEN_PLOTTER_FAILURE_CASES),
                         [](const auto& info) {
                             // The descriptions contain blanks and commas, which googletest does
                             // not accept in test names, so they are converted first.
                             return zv::test::case_name(info.index, info.param.what);
                         });

// The port the cases map to is not there.
TEST(PenPlotterErrors, TheMissingPortIsMissing) {
    // If this path existed, the mapped-port case would fail for a reason that has nothing to do
    // with the plotter.
    EXPECT_FALSE(std::filesystem::exists("/dev/zv-no-such-port"));
}

TEST(PenPlotterDevices, TheNulDeviceTakesThePlotInAnyCase) {
    for (const char* name : {"NUL", "nul:", "Nul"}) {
        TempDir dir;
        dir.put("t.gra", GraphBuilder("PLOT").draw(10, 10).bytes());
        dir.put("PLOT.CFG", plotter_cfg(name));
        dir.put("draft.fnt", tiny_font());
        KartosRun run = run_kartos(dir, {"t.gra"});
        EXPECT_EQ(run.exit_code, 0) << name << run.console;
        // A file of this name would mean that the device name was taken for an ordinary path.
        EXPECT_FALSE(std::filesystem::exists(dir.file(name))) << name;
    }
}

TEST(PenPlotterDevices, ShippedParameterFilesPlotFromTheProgramDirectory) {
    // HPGLFILE.CFG and PENPLOT.VEC come from the program directory; the plot goes to
    // plot.hpgl in the current directory.
    TempDir dir;
    // No parameter file is put in the directory, so the graph's HPGLFILE has to be found
    // elsewhere. The path is that of ThePathOfTheExample and must give the same bytes.
    dir.put("t.gra", GraphBuilder("HPGLFILE").move(0, 0).draw(100, 200).draw(300, 50).bytes());
    dir.put("draft.fnt", tiny_font());
    KartosRun run = run_kartos(dir, {"t.gra"});
    EXPECT_EQ(run.exit_code, 0) << run.console;
    EXPECT_EQ(dir.get("plot.hpgl"), "IN;SP1;PA;SP8;PU0,0;PD100,200,300,50;SP0;");
}

TEST(PenPlotterDevices, AnAbandonedSerialLinePlotPutsTheLineModeBack) {
    // A plotter on a pty line that takes nothing: after the timeout the error is offered,
    // the end of input answers Abort, and the line's mode is as it was before the run.
    Pty line;
    // Read before the run, since the program changes the line's mode while plotting.
    const termios before = line.modes();
    TempDir dir;
    GraphBuilder g("PLOT");
    // This makes well over 100,000 bytes of coordinates, more than the pty buffers, so writing
    // must stall while nobody reads. The remainders keep every point inside the plot space.
    for (int i = 0; i < 30000; ++i) g.draw(i % 10000, i % 7000);
    dir.put("t.gra", g.bytes());
    dir.put("PLOT.CFG", plotter_cfg("COM2"));
    dir.put("PORTS.MAP", "COM2 = " + line.slave_name() + "\r\nTIMEOUT = 1\r\n");
    dir.put("draft.fnt", tiny_font());
    KartosRun run = run_kartos(dir, {"t.gra"});
    EXPECT_EQ(run.exit_code, 100);
    EXPECT_NE(run.console.find("kartos: Drive not ready writing device COM2    ; Retry or Abort?"),
              std::string::npos)
        << run.console;
    const termios after = line.modes();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

}  // namespace
}  // namespace zv::test
