// KARTOS under faults, signals and limits, run as a user would start it: real signals sent to a
// running kartos, a file size limit set with prlimit, FIFOs and devices where files are needed,
// a sparse file far larger than any header, and a device module that floods its output
// routine into a plain file, a pipe and a pty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/modules/nasm_fixture.h"
#include "tests/plotter/kartos_run.h"
#include "tests/support/files.h"
#include "tests/support/pty.h"

namespace zv::test {
namespace {

namespace fs = std::filesystem;

// kartos started in the background: its keys come from a pipe that stays open (so a key read
// waits until the test answers or closes it), its console (standard output and error) is
// collected.
class Running {
  public:
    // `wrapper` before kartos's own arguments, e.g. {"prlimit", "--fsize=100000"}; `pass_fd`
    // is given to kartos as descriptor 5 (a pipe it may write as its device).
    Running(const TempDir& dir, const std::vector<std::string>& args,
            const std::vector<std::string>& wrapper = {}, int pass_fd = -1)
        : process_(command(wrapper, args), options(dir, pass_fd)) {}

    pid_t pid() const { return process_.pid(); }
    std::string console() {
        process_.poll();
        return process_.out();
    }
    // Waits until the console shows `text` (and `ready` holds); false after `seconds` or
    // when kartos has ended.
    bool wait_for(const std::string& text, double seconds = 30,
                  const std::function<bool()>& ready = nullptr) {
        return process_.wait_until(
            [&] { return process_.out().find(text) != std::string::npos && (!ready || ready()); },
            std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
    }
    void send_keys(const std::string& keys) { process_.send_input(keys); }
    // No more keys: a key read now sees the end of input.
    void close_keys() { process_.close_input(); }
    // The exit code (128 + signal for a signal death), or -1 when kartos did not end within
    // `seconds` (it is then killed).
    int finish(double seconds = 60) {
        const auto result =
            process_.end_within(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
        return result ? result->exit_code : -1;
    }

  private:
    static std::vector<std::string> command(const std::vector<std::string>& wrapper,
                                            const std::vector<std::string>& args) {
        std::vector<std::string> all = wrapper;
        all.push_back(kartos_path());
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }
    static RunOptions options(const TempDir& dir, int pass_fd) {
        RunOptions o;
        o.cwd = dir.path();
        o.input = "";
        o.keep_input_open = true;
        o.merge_stderr = true;
        if (pass_fd >= 0) o.pass_fds = {{5, pass_fd}};
        return o;
    }
    Process process_;
};

// A plot long enough to be caught in the middle: every draw a new point.
std::string long_plot(const std::string& device, int draws = 1500000) {
    GraphBuilder g(device);
    for (int i = 0; i < draws; ++i) g.draw(i % 10000, (i * 7) % 7000);
    return g.bytes();
}

std::vector<std::string> scratch_files(const TempDir& dir) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        if (e.path().filename().string().rfind("TEMP123.", 0) == 0)
            found.push_back(e.path().filename().string());
    }
    return found;
}

// A raster printer that spills: a small heap and many segments.
std::string spilling_printer_cfg(const std::string& device) {
    return "UNIT = 3\r\nDPIH = 120\r\nDPIV = 72\r\nWIDTH = 8\r\nLENGTH = 11\r\nNPASS = 0\r\n"
           "MAXCOL = 1\r\nDEVICE = " +
           device + "\r\nFILE = EPSIBM.RAS\r\nMEMORY = 40\r\n";
}

std::string spilling_drawing() {
    GraphBuilder g("P");
    for (int i = 0; i < 6000; ++i)
        g.move((i * 37) % 10000, (i * 91) % 7000).draw((i * 37) % 10000 + 40, (i * 91) % 7000 + 30);
    return g.bytes();
}

// ---- Ending signals ----------------------------------------------------------------------

struct SignalCase {
    const char* name;
    int number;
};

class EndingSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(EndingSignal, EndsThePlotWithAMessageAndRemovesTheIncompleteFile) {
    // Before: killed by the signal (exit 143 for SIGTERM, no message), out.hpg left behind
    // holding the first part of the plot.
    const SignalCase c = GetParam();
    TempDir dir;
    dir.put("t.gra", long_plot("PLOT"));
    dir.put("PLOT.CFG", plotter_cfg("out.hpg"));
    dir.put("draft.fnt", tiny_font());
    Running k(dir, {"t.gra"});
    ASSERT_TRUE(k.wait_for("Plotting on Device", 30, [&] {
        return fs::exists(dir.file("out.hpg")) && fs::file_size(dir.file("out.hpg")) > 0;
    })) << k.console();
    kill(k.pid(), c.number);
    EXPECT_EQ(k.finish(), 128 + c.number);
    EXPECT_NE(k.console().find(std::string("KARTOS ended by ") + c.name +
                               ": incomplete output out.hpg removed\n"),
              std::string::npos)
        << k.console();
    EXPECT_FALSE(fs::exists(dir.file("out.hpg")));
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM},
                                           SignalCase{"SIGHUP", SIGHUP},
                                           SignalCase{"SIGQUIT", SIGQUIT}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BreakRequest, SigintEndsTheDrawingAndTheDeviceIsFinishedNormally) {
    // SIGINT stays Ctrl-C: the command loop ends, the plotter gets its end strings, exit 0.
    TempDir dir;
    dir.put("t.gra", long_plot("PLOT"));
    dir.put("PLOT.CFG", plotter_cfg("out.hpg"));
    dir.put("draft.fnt", tiny_font());
    Running k(dir, {"t.gra"});
    ASSERT_TRUE(k.wait_for("Plotting on Device", 30, [&] {
        return fs::exists(dir.file("out.hpg")) && fs::file_size(dir.file("out.hpg")) > 0;
    })) << k.console();
    kill(k.pid(), SIGINT);
    EXPECT_EQ(k.finish(), 0) << k.console();
    const std::string out = dir.get("out.hpg");
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out.substr(out.size() - 4), "SP0;");
    // Cut short: the whole plot has a point for each of the 1.5 million draws.
    EXPECT_LT(std::count(out.begin(), out.end(), ','), 1500000);
    EXPECT_EQ(k.console().find("ended by"), std::string::npos) << k.console();
}

class SpillingPrintOnALine : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SpillingPrintOnALine, LeavesTheLineAsItWasAndNoScratchFile) {
    // A spilling print whose printer is a pty line that takes nothing: the dump waits with
    // the line raw and the runs on disk. Before: the signal killed kartos with the line left
    // raw and TEMP123.* left behind.
    const SignalCase c = GetParam();
    Pty line;
    const termios before = line.modes();
    TempDir dir;
    dir.put("t.gra", spilling_drawing());
    dir.put("P.CFG", spilling_printer_cfg("COM2"));
    dir.put("PORTS.MAP", "COM2 = " + line.slave_name() + "\r\nTIMEOUT = 120\r\n");
    dir.put("draft.fnt", tiny_font());
    Running k(dir, {"t.gra", "P"});
    ASSERT_TRUE(k.wait_for("Dumping Raster...", 60, [&] {
        return !(line.modes().c_lflag & ICANON) && !scratch_files(dir).empty();
    })) << k.console();
    kill(k.pid(), c.number);
    EXPECT_EQ(k.finish(), 128 + c.number);
    EXPECT_NE(k.console().find(std::string("KARTOS ended by ") + c.name +
                               ": output to COM2 incomplete\n"),
              std::string::npos)
        << k.console();
    const termios after = line.modes();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_TRUE(scratch_files(dir).empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, SpillingPrintOnALine,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM},
                                           SignalCase{"SIGHUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- File size limit ---------------------------------------------------------------------

TEST(FileSizeLimit, APlotIntoALimitedFileIsAWriteFaultWithRetryOrAbort) {
    // Before: killed by SIGXFSZ (exit 153), no message, a 100000-byte out.hpg that looked
    // like a plot. Now the write fails: error 0 with Retry or Abort; the end of input
    // answers Abort (exit 100) and the incomplete file is removed.
    TempDir dir;
    dir.put("t.gra", long_plot("PLOT", 100000));
    dir.put("PLOT.CFG", plotter_cfg("out.hpg"));
    dir.put("draft.fnt", tiny_font());
    Running k(dir, {"t.gra"}, {"prlimit", "--fsize=100000"});
    ASSERT_TRUE(k.wait_for("; Retry or Abort?")) << k.console();
    k.close_keys();
    EXPECT_EQ(k.finish(), 100);
    EXPECT_NE(k.console().find("kartos: Write fault writing device out.hpg ; Retry or Abort?\n"
                               "kartos: Incomplete output out.hpg removed\n"),
              std::string::npos)
        << k.console();
    EXPECT_FALSE(fs::exists(dir.file("out.hpg")));
}

TEST(FileSizeLimit, ARetryAfterTheLimitIsRaisedCompletesThePlot) {
    // The limit is that of the process: raising it while the question waits (prlimit on the
    // running kartos) and answering R completes a plot equal to one without a limit.
    TempDir dir;
    const std::string graph = long_plot("PLOT", 100000);
    dir.put("t.gra", graph);
    dir.put("PLOT.CFG", plotter_cfg("whole.hpg"));
    dir.put("draft.fnt", tiny_font());
    ASSERT_EQ(run_kartos(dir, {"t.gra"}).exit_code, 0);
    dir.put("PLOT.CFG", plotter_cfg("out.hpg"));
    // The soft limit alone, so that it can be raised again.
    Running k(dir, {"t.gra"}, {"prlimit", "--fsize=100000:unlimited"});
    ASSERT_TRUE(k.wait_for("; Retry or Abort?")) << k.console();
    ASSERT_EQ(
        run({"prlimit", "--pid", std::to_string(k.pid()), "--fsize=unlimited:unlimited"}).exit_code,
        0);
    k.send_keys("R");
    EXPECT_EQ(k.finish(), 0) << k.console();
    EXPECT_TRUE(dir.get("out.hpg") == dir.get("whole.hpg"));
}

TEST(FileSizeLimit, ASpillThatCannotBeWrittenIsError9AndLeavesNoScratchFile) {
    // Before: killed by SIGXFSZ with TEMP123.* left behind. The limit is 8 KB of file.
    TempDir dir;
    dir.put("t.gra", spilling_drawing());
    dir.put("P.CFG", spilling_printer_cfg("/dev/null"));
    dir.put("draft.fnt", tiny_font());
    Running k(dir, {"t.gra", "P"}, {"prlimit", "--fsize=8192"});
    k.close_keys();
    EXPECT_EQ(k.finish(), 109) << k.console();
    EXPECT_NE(k.console().find("Unable to write scratch file TEMP123."), std::string::npos)
        << k.console();
    EXPECT_TRUE(scratch_files(dir).empty());
}

// ---- Files that must be regular files ------------------------------------------------------

struct RefusalCase {
    const char* name;
    std::function<void(const TempDir&)> prepare;  // makes the files of the run
    std::vector<std::string> args;
    int exit_code;
    const char* message;
};

class NotARegularFile : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(NotARegularFile, IsRefusedAtOnceWithWhy) {
    // Before: a FIFO blocked kartos in open() for ever, with no message.
    const RefusalCase& c = GetParam();
    TempDir dir;
    dir.put("t.gra", GraphBuilder("PLOT").move(0, 0).draw(10, 10).bytes());
    dir.put("PLOT.CFG", plotter_cfg("out.hpg"));
    dir.put("draft.fnt", tiny_font());
    c.prepare(dir);
    Running k(dir, c.args);
    k.close_keys();
    EXPECT_EQ(k.finish(20), c.exit_code) << k.console();
    EXPECT_NE(k.console().find(c.message), std::string::npos) << k.console();
}

void fifo(const TempDir& dir, const char* name) {
    fs::remove(dir.file(name));
    ASSERT_EQ(mkfifo(dir.file(name).c_str(), 0644), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, NotARegularFile,
    ::testing::Values(
        RefusalCase{"GraphFileFifo",
                    [](const TempDir& d) { fifo(d, "g.gra"); },
                    {"g.gra"},
                    104,
                    "Graph File g.gra not found\nkartos: g.gra: Not a regular file\n"},
        RefusalCase{"GraphFileDevZero",
                    [](const TempDir&) {},
                    {"/dev/zero"},
                    104,
                    "Graph File /dev/zero not found\nkartos: /dev/zero: Not a regular file\n"},
        RefusalCase{"GraphFileDirectory",
                    [](const TempDir& d) { fs::create_directory(d.file("d.gra")); },
                    {"d.gra"},
                    104,
                    "Graph File d.gra not found\nkartos: d.gra: Is a directory\n"},
        RefusalCase{"ParameterFileFifo",
                    [](const TempDir& d) { fifo(d, "PLOT.CFG"); },
                    {"t.gra"},
                    101,
                    "File PLOT.CFG not found\nkartos: PLOT.CFG: Not a regular file\n"},
        RefusalCase{"ModuleFifo",
                    [](const TempDir& d) {
                        d.put("PLOT.CFG", plotter_cfg("out.hpg", "FILE = M.VEC\r\n"));
                        fifo(d, "M.VEC");
                    },
                    {"t.gra"},
                    101,
                    "File M.VEC not found\nkartos: M.VEC: Not a regular file\n"},
        RefusalCase{"PortsMapFifo",
                    [](const TempDir& d) { fifo(d, "PORTS.MAP"); },
                    // The shipped map in the program directory serves instead.
                    {"t.gra"},
                    0,
                    "Plotting on Device\n"},
        RefusalCase{"FontFifoInTheCurrentDirectory",
                    // The program directory's draft.fnt serves instead.
                    [](const TempDir& d) { fifo(d, "draft.fnt"); },
                    {"t.gra"},
                    0,
                    "Plotting on Device\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutputDevice, AFifoAndAPipeStillTakeTheOutput) {
    const std::string expected = "IN;SP1;PA;SP8;PU0,0;PD10,10;SP0;";
    {
        TempDir dir;
        dir.put("t.gra", GraphBuilder("PLOT").move(0, 0).draw(10, 10).bytes());
        dir.put("PLOT.CFG", plotter_cfg("out.fifo"));
        dir.put("draft.fnt", tiny_font());
        ASSERT_EQ(mkfifo(dir.file("out.fifo").c_str(), 0644), 0);
        std::string got;
        std::thread reader([&] { got = read_file(dir.file("out.fifo")); });
        // The reader is there before kartos opens the FIFO (a FIFO without one cannot be
        // opened for writing without blocking: error 10).
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Running k(dir, {"t.gra"});
        k.close_keys();
        EXPECT_EQ(k.finish(), 0) << k.console();
        reader.join();
        EXPECT_EQ(got, expected);
    }
    {
        TempDir dir;
        dir.put("t.gra", GraphBuilder("PLOT").move(0, 0).draw(10, 10).bytes());
        dir.put("PLOT.CFG", plotter_cfg("/dev/fd/5"));
        dir.put("draft.fnt", tiny_font());
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        Running k(dir, {"t.gra"}, {}, p[1]);
        close(p[1]);
        k.close_keys();
        std::string got;
        char buf[256];
        ssize_t n;
        while ((n = read(p[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
        close(p[0]);
        EXPECT_EQ(k.finish(), 0) << k.console();
        EXPECT_EQ(got, expected);
    }
}

// ---- The header bound --------------------------------------------------------------------

// A header of the 7 lines, remark lines up to `header_bytes` in all (with the ".end" line),
// then 1Ah and one draw.
std::string header_of(std::size_t header_bytes) {
    std::string h = "test graph\r\nPLOT\r\n-\r\n0,0\r\n0\r\n0\r\n-\r\n";
    const std::string end = ".end\r\n";
    while (h.size() + end.size() < header_bytes) {
        std::size_t room = header_bytes - end.size() - h.size();
        std::size_t line = room >= 79 ? 77 : (room >= 2 ? room - 2 : 0);
        if (line == 0) {
            h += std::string(room, '\n');
            break;
        }
        h += std::string(line, 'r') + "\r\n";
    }
    h += end;
    return h + "\x1a" + "U\0\0\0\0D\x10\0\x10\0";
}

struct HeaderBoundCase {
    std::size_t bytes;
    int exit_code;
};

const HeaderBoundCase HEADER_BOUND_CASES[] = {{65536, 0}, {65537, 106}, {200000, 106}};

void PrintTo(const HeaderBoundCase& c, std::ostream* os) {
    *os << c.bytes << " bytes";
}

class HeaderBound : public ::testing::Test,
                    public ::testing::WithParamInterface<HeaderBoundCase> {};

TEST_P(HeaderBound, EndsWithinTheFirst64KB) {
    const HeaderBoundCase& c = GetParam();
    TempDir dir;
    std::string g = header_of(c.bytes);
    ASSERT_EQ(g.find(".end"), c.bytes - 6);
    dir.put("t.gra", g);
    dir.put("PLOT.CFG", plotter_cfg("out.hpg"));
    dir.put("draft.fnt", tiny_font());
    KartosRun run = run_kartos(dir, {"t.gra"});
    EXPECT_EQ(run.exit_code, c.exit_code) << c.bytes << "\n" << run.console;
    if (c.exit_code == 106)
        EXPECT_NE(run.console.find("Non-conforming Graph file t.gra"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeaderBound, ::testing::ValuesIn(HEADER_BOUND_CASES),
                         [](const auto& info) {
                             return "Of" + std::to_string(info.param.bytes) + "Bytes";
                         });

TEST(GraphHeader, ATerabyteOfZerosIsNonConformingAtOnce) {
    // A sparse file of 1 TB without a line end: before, kartos read it all (22 s for 1 GB at
    // full CPU, hours here, so this test ran into its time-out).
    TempDir dir;
    dir.put("PLOT.CFG", plotter_cfg("out.hpg"));
    dir.put("draft.fnt", tiny_font());
    dir.put("z.gra", "");
    ASSERT_EQ(truncate(dir.file("z.gra").c_str(), 1LL << 40), 0);
    Running k(dir, {"z.gra", "PLOT"});
    k.close_keys();
    EXPECT_EQ(k.finish(120), 106);
    EXPECT_NE(k.console().find("Non-conforming Graph file z.gra\n"), std::string::npos)
        << k.console();
}

// ---- A module that floods its output ----------------------------------------------------------

// vec_plot sends a string of `length` bytes (255 unless told) to the output routine for ever;
// vec_init only keeps the routine.
std::vector<std::uint8_t> flooding_module(int length = 255) {
    const std::string n = std::to_string(length);
    return assemble(
        "jmp near init\n jmp near plot\n db 2\n"
        "output: dw 0, 0\n"
        "text: db " +
        n + "\n times " + n +
        " db 'x'\n"
        "init: push bp\n mov bp, sp\n mov ax, [bp+6]\n mov [cs:output], ax\n"
        " mov ax, [bp+8]\n mov [cs:output+2], ax\n pop bp\n retf 8\n"
        "plot: push cs\n mov ax, text\n push ax\n call far [cs:output]\n jmp plot\n");
}

// A flooding module run on a device that a reader drains at `bytes_per_tick` every 10 ms (0:
// as fast as it can), and stops reading for good once it has `stall_after` bytes (0: never).
// Returns the bytes the reader got.
struct FloodRun {
    int exit_code = -1;
    std::string console;
    std::size_t received = 0;
};

enum class Sink { FILE, PIPE, PTY };

FloodRun flood(Sink sink, std::size_t bytes_per_tick = 0, const std::string& map = "",
               int string_length = 255, std::size_t stall_after = 0) {
    FloodRun r;
    TempDir dir;
    auto image = flooding_module(string_length);
    EXPECT_FALSE(image.empty()) << "nasm";
    write_file(dir.file("FLOOD.VEC"), image);
    dir.put("t.gra", GraphBuilder("PLOT").move(0, 0).draw(10, 10).bytes());
    dir.put("draft.fnt", tiny_font());
    int read_end = -1, pass = -1;
    std::optional<Pty> line;
    std::string device = "out.hpg";
    if (sink == Sink::PIPE) {
        int p[2];
        EXPECT_EQ(pipe(p), 0);
        read_end = p[0];
        pass = p[1];
        device = "/dev/fd/5";
    } else if (sink == Sink::PTY) {
        line.emplace();
        read_end = line->master();
        dir.put("PORTS.MAP", "COM1 = " + line->slave_name() + "\r\n" + map);
        device = "COM1";
    }
    dir.put("PLOT.CFG", plotter_cfg(device, "FILE = FLOOD.VEC\r\n"));
    std::atomic<bool> done{false};
    std::thread reader;
    if (read_end >= 0) {
        reader = std::thread([&] {
            char buf[65536];
            while (!done) {
                if (stall_after && r.received >= stall_after) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    continue;
                }
                pollfd p{read_end, POLLIN, 0};
                if (poll(&p, 1, 10) <= 0) continue;
                std::size_t want = bytes_per_tick ? bytes_per_tick : sizeof buf;
                if (stall_after) want = std::min(want, stall_after - r.received);
                ssize_t n = read(read_end, buf, want);
                if (n <= 0) break;
                r.received += static_cast<std::size_t>(n);
                if (bytes_per_tick) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    {
        Running k(dir, {"t.gra"}, {}, pass);
        if (pass >= 0) close(pass);
        k.close_keys();
        r.exit_code = k.finish(120);
        r.console = k.console();
    }
    done = true;
    if (reader.joinable()) reader.join();
    if (sink == Sink::FILE) {
        r.received = fs::exists(dir.file("out.hpg")) ? fs::file_size(dir.file("out.hpg")) : 0;
    }
    if (sink == Sink::PIPE) close(read_end);
    return r;
}

class FloodingModule : public ::testing::TestWithParam<Sink> {};

TEST_P(FloodingModule, IsEndedAfterOneMegabyteOfOutputInOneCall) {
    // Before: about 2.1 GB into a plain file before the instruction budget ended the call,
    // some twenty minutes into a pipe or a serial line.
    const FloodRun r = flood(GetParam());
    EXPECT_EQ(r.exit_code, 105) << r.console;
    // The place named is the return address of the module's far call of the routine: the
    // image at 2000:0000, plot at 33 + 255 bytes, its CALL FAR ending 10 bytes further on.
    EXPECT_NE(r.console.find("File FLOOD.VEC (over 1024 KB of output in one call at 2000:012A)"),
              std::string::npos)
        << r.console;
    EXPECT_NE(r.console.find(") is not a vector file\n"), std::string::npos) << r.console;
    if (GetParam() == Sink::FILE) {
        // The incomplete plot does not stay.
        EXPECT_NE(r.console.find("Incomplete output out.hpg removed\n"), std::string::npos);
        EXPECT_EQ(r.received, 0u);
    } else {
        // What arrived is the bound's worth of the flood (a pty may keep a little back).
        EXPECT_LE(r.received, 1024u * 1024u);
        EXPECT_GT(r.received, 1000u * 1024u);
    }
}

INSTANTIATE_TEST_SUITE_P(Sinks, FloodingModule,
                         ::testing::Values(Sink::FILE, Sink::PIPE, Sink::PTY),
                         [](const auto& info) {
                             return info.param == Sink::FILE   ? std::string("PlainFile")
                                    : info.param == Sink::PIPE ? std::string("Pipe")
                                                               : std::string("Pty");
                         });

TEST(FloodingModuleOnASlowLine, IsEndedWhenTheCallTimeRunsOut) {
    // A line that takes 256 bytes every 10 ms keeps taking bytes, so no byte times out; the
    // call time (CALLTIME = 2 here, 300 s unless PORTS.MAP says so) ends the call.
    const FloodRun r = flood(Sink::PTY, 256, "CALLTIME = 2\r\n");
    EXPECT_EQ(r.exit_code, 105) << r.console;
    EXPECT_NE(r.console.find("File FLOOD.VEC (no return within 2 s at "), std::string::npos)
        << r.console;
    // Far below the byte bound: the time ended it.
    EXPECT_LT(r.received, 200u * 1024u);
    EXPECT_GT(r.received, 0u);
}

TEST(FloodingModuleOnAStalledLine, IsEndedWhenTheCallTimeRunsOut) {
    // Short strings that a line takes at full speed for the first 64 KB of the call, then not
    // at all: the bytes stop being taken only after many thousands of strings, and the call
    // time (2 s here, far below the byte TIMEOUT of 60 s) still ends the call.
    const FloodRun r = flood(Sink::PTY, 0, "CALLTIME = 2\r\nTIMEOUT = 60\r\n", 5, 64 * 1024);
    EXPECT_EQ(r.exit_code, 105) << r.console;
    EXPECT_NE(r.console.find("File FLOOD.VEC (no return within 2 s at "), std::string::npos)
        << r.console;
    EXPECT_EQ(r.received, 64u * 1024u);
}

}  // namespace
}  // namespace zv::test
