// The device output channel on real devices of this machine: DOS device names through the
// device map, a pty as the serial line (raw mode, its speed kept, its mode put back, a
// reader that stops and resumes), /dev/full as a device that fails every write, and a plain
// file written buffered.
#include "driver/backends/output_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "driver/backends/device_map.h"
#include "tests/modules/driver_fixture.h"
#include "tests/support/files.h"
#include "tests/support/pty.h"

namespace zv::driver {
namespace {

using test::DriverFixture;
using test::exit_code_of;

std::vector<std::uint8_t> counted(const std::string& s) {
    std::vector<std::uint8_t> c(s.size() + 1);
    c[0] = static_cast<std::uint8_t>(s.size());
    std::copy(s.begin(), s.end(), c.begin() + 1);
    return c;
}

struct DosDeviceNamesCase {
    const char* name;
    DosDevice device;
};

const DosDeviceNamesCase DOS_DEVICE_NAMES_CASES[] = {
    {"COM1", DosDevice::COM1},
    {"com2:", DosDevice::COM2},
    {"Com4", DosDevice::COM4},
    {"AUX", DosDevice::COM1},
    {"aux:", DosDevice::COM1},
    {"LPT1", DosDevice::LPT1},
    {"lpt3:", DosDevice::LPT3},
    {"PRN", DosDevice::LPT1},
    {"prn:", DosDevice::LPT1},
    {"NUL", DosDevice::NUL},
    {"nul:", DosDevice::NUL},
    {"COM5", DosDevice::NONE},
    {"COM1.TXT", DosDevice::NONE},
    {"LPT1::", DosDevice::NONE},
    {"./COM1", DosDevice::NONE},
    {"", DosDevice::NONE},
    {":", DosDevice::NONE},
    {"NULL", DosDevice::NONE},
    // DOS pads device names with blanks, so blanks after the name do not count.
    {"COM1 ", DosDevice::COM1},
    {"lpt2:  ", DosDevice::LPT2},
    {"PRN\t", DosDevice::NONE},
    {" COM1", DosDevice::NONE},
    {"   ", DosDevice::NONE},
};

void PrintTo(const DosDeviceNamesCase& c, std::ostream* os) {
    *os << "'" << c.name << "'";
}

class DosDeviceNames : public ::testing::Test,
                       public ::testing::WithParamInterface<DosDeviceNamesCase> {};

TEST_P(DosDeviceNames, InAnyCaseWithOrWithoutColon) {
    const DosDeviceNamesCase& c = GetParam();
    EXPECT_EQ(dos_device_of(c.name), c.device) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, DosDeviceNames, ::testing::ValuesIn(DOS_DEVICE_NAMES_CASES),
                         [](const auto& info) {
                             return zv::test::case_name(info.index, info.param.name);
                         });

TEST(DeviceNames, TheMapLinesChangeDevicesAndTheTimeout) {
    DeviceMap map = default_device_map();
    EXPECT_EQ(map.paths[static_cast<int>(DosDevice::COM1)], "/dev/ttyS0");
    EXPECT_EQ(map.paths[static_cast<int>(DosDevice::LPT2)], "/dev/lp1");
    EXPECT_EQ(map.paths[static_cast<int>(DosDevice::NUL)], "/dev/null");
    EXPECT_TRUE(apply_device_map_line(map, "COM1", "/dev/ttyUSB0  "));
    EXPECT_EQ(map.paths[static_cast<int>(DosDevice::COM1)], "/dev/ttyUSB0");
    EXPECT_TRUE(apply_device_map_line(map, "TIMEOUT", "5"));
    EXPECT_EQ(map.timeout_seconds, 5);
    // Values that mean nothing leave the map as it was.
    EXPECT_FALSE(apply_device_map_line(map, "TIMEOUT", "0"));
    EXPECT_FALSE(apply_device_map_line(map, "TIMEOUT", "soon"));
    EXPECT_FALSE(apply_device_map_line(map, "COM2", ""));
    EXPECT_FALSE(apply_device_map_line(map, "PRN", "/dev/x"));
    EXPECT_FALSE(apply_device_map_line(map, "COM9", "/dev/x"));
    EXPECT_EQ(map.timeout_seconds, 5);
    EXPECT_EQ(map.paths[static_cast<int>(DosDevice::COM2)], "/dev/ttyS1");
    EXPECT_EQ(map.paths[static_cast<int>(DosDevice::LPT1)], "/dev/lp0");
}

// A pty whose slave side stands for COM1 through PORTS.MAP in the current directory.
class SerialLineTest : public DriverFixture {
  protected:
    void SetUp() override {
        DriverFixture::SetUp();
        master = line.master();
        slave = line.slave();
        slave_path = line.slave_name();
        struct termios t;
        tcgetattr(slave, &t);
        cfsetispeed(&t, B9600);
        cfsetospeed(&t, B9600);
        tcsetattr(slave, TCSANOW, &t);
        tcgetattr(slave, &before);
    }
    void TearDown() override {
        stop_reader();
        DriverFixture::TearDown();
    }
    void map_com1(int timeout_seconds) {
        test::write_file("PORTS.MAP", "! test line\r\nCOM1 = " + slave_path + "\r\nTIMEOUT = " +
                                          std::to_string(timeout_seconds) + "\r\n");
    }
    void start_reader() {
        reading = true;
        reader = std::thread([this] {
            char buf[4096];
            while (reading) {
                pollfd p{master, POLLIN, 0};
                if (::poll(&p, 1, 10) <= 0) continue;
                ssize_t n = ::read(master, buf, sizeof buf);
                if (n > 0) received.append(buf, static_cast<std::size_t>(n));
            }
        });
    }
    void stop_reader() {
        reading = false;
        if (reader.joinable()) reader.join();
    }
    // Reads what is left once the writer is done.
    void drain() {
        int flags = fcntl(master, F_GETFL);
        fcntl(master, F_SETFL, flags | O_NONBLOCK);
        char buf[4096];
        for (int idle = 0; idle < 50;) {
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) {
                received.append(buf, static_cast<std::size_t>(n));
                idle = 0;
            } else {
                ++idle;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        fcntl(master, F_SETFL, flags);
    }
    test::Pty line;
    int master = -1, slave = -1;
    std::string slave_path;
    struct termios before {};
    std::thread reader;
    std::atomic<bool> reading{false};
    std::string received;
};

TEST_F(SerialLineTest, RawWhileOpenSpeedKeptModeRestoredAtClose) {
    map_com1(30);
    OutputStream* s = open_device("com1:");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->character_device);
    EXPECT_EQ(std::string(s->device_name), "COM1    ");
    struct termios t;
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(cfgetospeed(&t), B9600);
    set_output_stream(s);
    auto bytes = counted(std::string("A\nB\r\x03\xff", 6));
    put_counted(bytes.data());
    close_device(s);
    drain();
    EXPECT_EQ(received, std::string("A\nB\r\x03\xff", 6));  // no CR added, nothing changed
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_EQ(t.c_oflag, before.c_oflag);
    EXPECT_EQ(t.c_lflag, before.c_lflag);
    EXPECT_EQ(t.c_iflag, before.c_iflag);
    EXPECT_EQ(t.c_cflag, before.c_cflag);
    EXPECT_EQ(output_stream, nullptr);
}

TEST_F(SerialLineTest, RawModeKeepsTheHandshakeAndStopBitsTheUserSet) {
    // A plotter line set up (as with stty) for two stop bits and XON/XOFF handshake: raw
    // mode stops the character processing and leaves those alone. (A pty always carries
    // 8 bits without parity, so the character size is not shown here.)
    struct termios user;
    ASSERT_EQ(tcgetattr(slave, &user), 0);
    user.c_cflag |= CSTOPB;
    user.c_iflag |= IXON | IXOFF;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &user), 0);
    ASSERT_EQ(tcgetattr(slave, &user), 0);
    ASSERT_EQ(user.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
    map_com1(30);
    OutputStream* s = open_device("COM1");
    ASSERT_NE(s, nullptr);
    struct termios t;
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR), 0u);
    EXPECT_EQ(t.c_cflag & CSTOPB, static_cast<tcflag_t>(user.c_cflag & CSTOPB));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
    EXPECT_EQ(cfgetospeed(&t), B9600);
    close_device(s);
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_EQ(t.c_cflag, user.c_cflag);
    EXPECT_EQ(t.c_iflag, user.c_iflag);
}

TEST_F(SerialLineTest, AReaderThatStopsAndResumesLosesNothing) {
    map_com1(30);
    OutputStream* s = open_device("COM1");
    set_output_stream(s);
    // Far more than the line buffers, so the writer waits while the reader pauses.
    std::string sent;
    for (int i = 0; i < 60000; ++i) sent += std::to_string(i) + ";";
    std::thread late([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        start_reader();
    });
    auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < sent.size(); at += 200) {
        auto c = counted(sent.substr(at, 200));
        put_counted(c.data());
    }
    auto waited = std::chrono::steady_clock::now() - start;
    late.join();
    close_device(s);
    stop_reader();
    drain();
    EXPECT_EQ(received, sent);
    EXPECT_GE(waited, std::chrono::milliseconds(250));  // it really waited for the reader
    EXPECT_EQ(console, "");
}

TEST_F(SerialLineTest, ALineThatStaysBusyIsNotReadyAndRetryWritesTheRestOnce) {
    map_com1(1);
    OutputStream* s = open_device("AUX");
    set_output_stream(s);
    std::string sent;
    for (int i = 0; i < 400000; ++i) sent += static_cast<char>('a' + i % 26);
    // The first key is read once the line has refused bytes for a second: the reader then
    // starts, and R repeats the byte that failed.
    keys = {'R'};
    on_key = [this] {
        if (!reading) start_reader();
    };
    for (std::size_t at = 0; at < sent.size(); at += 250) {
        auto c = counted(sent.substr(at, 250));
        put_counted(c.data());
    }
    close_device(s);
    stop_reader();
    drain();
    EXPECT_EQ(console, "kartos: Drive not ready writing device COM1    ; Retry or Abort?\n");
    EXPECT_EQ(keys_read, 1);
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_EQ(received, sent);
}

TEST_F(DriverFixture, AFailingDeviceIsOfferedForRetryAtTheSameByte) {
    OutputStream* s = open_device("/dev/full");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->character_device);
    set_output_stream(s);
    keys = {'x', 'R', 'r', '?', 'A'};
    auto c = counted("HELLO");
    int code = exit_code_of([&] { put_counted(c.data()); });
    EXPECT_EQ(code, 100);
    const std::string line = "kartos: Write fault writing device full    ; Retry or Abort?\n";
    EXPECT_EQ(console, line + line + line);  // two retries, then abandoned
    EXPECT_EQ(keys_read, 5);
}

TEST_F(DriverFixture, APrinterOutOfPaperNamesItsPort) {
    test::write_file("PORTS.MAP", "LPT2 = /dev/full\r\n");
    OutputStream* s = open_device("lpt2");
    set_output_stream(s);
    auto c = counted("X");
    EXPECT_EQ(exit_code_of([&] { put_counted(c.data()); }), 100);  // end of input: Abort
    EXPECT_EQ(console, "kartos: Printer out of paper writing device LPT2    ; Retry or Abort?\n");
}

TEST_F(DriverFixture, APlainFileIsWrittenBufferedAndLeftAsItIs) {
    OutputStream* s = open_device("plot.out");
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->character_device);
    EXPECT_FALSE(s->terminal_saved);
    set_output_stream(s);
    auto a = counted("IN;"), empty = counted(""), b = counted("SP1;");
    put_counted(a.data());
    put_counted(empty.data());
    put_counted(b.data());
    EXPECT_EQ(test::read_file("plot.out"), "");  // still in the buffer
    close_device(s);
    EXPECT_EQ(test::read_file("plot.out"), "IN;SP1;");
    struct stat st;
    ASSERT_EQ(stat("plot.out", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(DriverFixture, AnExistingFileIsEmptiedAndLargeOutputArrivesWhole) {
    test::write_file("plot.out", std::string(100000, 'x'));
    OutputStream* s = open_device("plot.out");
    set_output_stream(s);
    std::string sent;
    for (int i = 0; i < 2000; ++i) {
        std::string piece = std::to_string(i * 7919) + ",";
        sent += piece;
        auto c = counted(piece);
        put_counted(c.data());
    }
    close_device(s);
    EXPECT_EQ(test::read_file("plot.out"), sent);
}

TEST_F(DriverFixture, DevicesThatCannotBeOpenedAreErrorTen) {
    test::write_file("PORTS.MAP", "COM2 = /dev/zv-missing-port\r\n");
    EXPECT_EQ(exit_code_of([] { open_device("COM2"); }), 110);
    EXPECT_EQ(console,
              "kartos: Unable to open file COM2\n"
              "kartos: /dev/zv-missing-port: No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists("/dev/zv-missing-port"));
    console.clear();
    EXPECT_EQ(exit_code_of([] { open_device("no/such/dir/plot.out"); }), 110);
    EXPECT_EQ(console,
              "kartos: Unable to open file no/such/dir/plot.out\n"
              "kartos: no/such/dir/plot.out: No such file or directory\n");
    EXPECT_EQ(try_open_device("no/such/dir/plot.out"), nullptr);
}

TEST_F(DriverFixture, RetryAtTheThirdByteOfFiveWritesBytesThreeToFiveOnce) {
    // A pipe of one page holds exactly 4096 bytes: with 4094 in it, "AB" fits and "C" is
    // refused until the timeout makes it a device error. The key read drains the pipe, and
    // R writes C, D and E.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(fcntl(fds[1], F_SETPIPE_SZ, 4096), 4096);
    std::string filler(4094, '.');
    ASSERT_EQ(::write(fds[1], filler.data(), filler.size()), 4094);
    test::write_file("PORTS.MAP",
                     "COM4 = /proc/self/fd/" + std::to_string(fds[1]) + "\r\nTIMEOUT = 1\r\n");
    OutputStream* s = open_device("COM4");
    ASSERT_NE(s, nullptr);
    set_output_stream(s);
    std::string before_retry, after_retry;
    keys = {'R'};
    on_key = [&] {
        char buf[8192];
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) before_retry.assign(buf, static_cast<std::size_t>(n));
    };
    auto c = counted("ABCDE");
    put_counted(c.data());
    close_device(s);
    char buf[64];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0) after_retry.assign(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(console, "kartos: Drive not ready writing device COM4    ; Retry or Abort?\n");
    EXPECT_EQ(before_retry, filler + "AB");
    EXPECT_EQ(after_retry, "CDE");
}

struct CriticalErrorCodeCase {
    bool printer;
    int error;
    std::uint8_t code;
};

const CriticalErrorCodeCase CRITICAL_ERROR_CODE_CASES[] = {
    {false, ENOSPC, 10},  {true, ENOSPC, 9},   {false, EIO, 10},  {false, ETIMEDOUT, 2},
    {true, ETIMEDOUT, 2}, {false, EROFS, 0},   {false, ENXIO, 2}, {false, EPIPE, 10},
    {false, EBADF, 12},   {false, EINVAL, 12},
};

void PrintTo(const CriticalErrorCodeCase& c, std::ostream* os) {
    *os << (c.printer ? "printer, " : "device, ") << strerrorname_np(c.error);
}

class CriticalErrorCode : public ::testing::Test,
                          public ::testing::WithParamInterface<CriticalErrorCodeCase> {};

TEST_P(CriticalErrorCode, FromErrnoAndThePortStatus) {
    OutputStream s;
    s.fd = -1;
    const CriticalErrorCodeCase& c = GetParam();
    s.printer = c.printer;
    EXPECT_EQ(critical_error_code(s, c.error), c.code) << c.error << " printer " << c.printer;
}

INSTANTIATE_TEST_SUITE_P(Cases, CriticalErrorCode, ::testing::ValuesIn(CRITICAL_ERROR_CODE_CASES),
                         [](const auto& info) {
                             return (info.param.printer ? "Printer" : "Device") +
                                    std::string(strerrorname_np(info.param.error));
                         });

}  // namespace
}  // namespace zv::driver

namespace zv::driver {
namespace {

TEST_F(DriverFixture, AFileThatFillsUpMidBufferIsRetriedWithoutRepeatingWhatWasWritten) {
    // The file size limit stands for a full disk: the flush at 6000 bytes writes 904 of its
    // 4096 bytes and then fails. Raising the limit while the error is offered and answering
    // R must complete the file without those 904 bytes twice.
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    OutputStream* s = open_device("full.out");
    ASSERT_NE(s, nullptr);
    set_output_stream(s);
    struct rlimit small = old_limit;
    small.rlim_cur = 5000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    keys = {'R'};
    on_key = [&] { setrlimit(RLIMIT_FSIZE, &old_limit); };
    std::string sent;
    for (int i = 0; sent.size() < 9000; ++i) {
        std::string piece = std::to_string(i) + ";";
        sent += piece;
        auto c = counted(piece);
        put_counted(c.data());
    }
    close_device(s);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(console, "kartos: Write fault writing device full.out; Retry or Abort?\n");
    std::string got = test::read_file("full.out");
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent)
        << "first difference at byte "
        << std::mismatch(got.begin(), got.end(), sent.begin(), sent.end()).first - got.begin();
}

}  // namespace
}  // namespace zv::driver

namespace zv::driver {
namespace {

TEST_F(DriverFixture, ADosDeviceMappedToAPlainFileGetsTheOutputAlone) {
    // A capture file standing for LPT1 holds an older, longer job; it must hold only this
    // job afterwards. A mapped file that is missing is not created.
    test::write_file("PORTS.MAP", "LPT1 = capture.prn\r\nLPT2 = missing.prn\r\n");
    test::write_file("capture.prn", std::string(40, 'x'));
    OutputStream* s = open_device("PRN");
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->character_device);
    set_output_stream(s);
    auto c = counted("IN;SP1;");
    put_counted(c.data());
    close_device(s);
    EXPECT_EQ(test::read_file("capture.prn"), "IN;SP1;");
    EXPECT_EQ(try_open_device("LPT2"), nullptr);
    EXPECT_FALSE(std::filesystem::exists("missing.prn"));
}

}  // namespace
}  // namespace zv::driver

namespace zv::driver {
namespace {

// A string in the module's memory goes through put_counted_readable, which copies a short
// string as a fixed block where the buffer has room for the block and byte-exactly where it
// does not: strings of one length, sent until the buffer has been written out several times,
// reach every place near the buffer's end; the file must hold exactly what was sent.
struct ReadableCase {
    const char* name;
    int length;
};

const ReadableCase READABLE_CASES[] = {
    {"OneByte", 1},           {"Coordinates", 9},       {"JustUnderTheBlock", 31},
    {"AsLongAsTheBlock", 32}, {"JustOverTheBlock", 33}, {"Longest", 255},
};

class ReadableStrings : public DriverFixture, public ::testing::WithParamInterface<ReadableCase> {};

TEST_P(ReadableStrings, CrossTheBufferEndWhole) {
    const int length = GetParam().length;
    OutputStream* s = open_device("plot.out");
    ASSERT_NE(s, nullptr);
    set_output_stream(s);
    std::string sent;
    // Each string with 255 readable bytes after its count, the bytes past the string set
    // apart so that a copy of too many bytes would show.
    std::uint8_t memory[256];
    for (int i = 0; sent.size() < 3 * sizeof s->buffer + 1000; ++i) {
        std::fill(std::begin(memory), std::end(memory), std::uint8_t{'#'});
        memory[0] = static_cast<std::uint8_t>(length);
        for (int k = 0; k < length; ++k)
            memory[1 + k] = static_cast<std::uint8_t>('a' + (i + k) % 26);
        sent.append(reinterpret_cast<const char*>(memory + 1), static_cast<std::size_t>(length));
        put_counted_readable(memory);
    }
    close_device(s);
    const std::string got = test::read_file("plot.out");
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent)
        << "first difference at byte "
        << std::mismatch(got.begin(), got.end(), sent.begin(), sent.end()).first - got.begin();
}

INSTANTIATE_TEST_SUITE_P(Lengths, ReadableStrings, ::testing::ValuesIn(READABLE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The bound of one call: exactly MODULE_CALL_OUTPUT_BYTES go through, the string that would
// pass them ends the call before any of its bytes are sent, and the next call may send as
// much again. Both ways of sending a string count alike.
struct BoundCase {
    const char* name;
    int length;
    bool readable;
};

const BoundCase BOUND_CASES[] = {
    {"ShortStrings", 1, false}, {"LongStrings", 255, false}, {"OddStrings", 100, false},
    {"ShortReadable", 1, true}, {"LongReadable", 255, true}, {"OddReadable", 100, true},
};

struct BoundExceeded {
    OutputLimit which;
};

class CallBound : public DriverFixture, public ::testing::WithParamInterface<BoundCase> {
  protected:
    // Sends strings of the case's length until the bound ends the call; the bytes sent
    // before that.
    std::size_t send_until_the_bound(std::size_t& sent_in_file) {
        const BoundCase& c = GetParam();
        std::uint8_t memory[256] = {};
        memory[0] = static_cast<std::uint8_t>(c.length);
        std::fill(memory + 1, memory + 1 + c.length, std::uint8_t{'x'});
        std::size_t sent = 0;
        begin_output_bound([](OutputLimit which) { throw BoundExceeded{which}; });
        try {
            for (;;) {
                if (c.readable) {
                    put_counted_readable(memory);
                } else {
                    put_counted(memory);
                }
                sent += static_cast<std::size_t>(c.length);
            }
        } catch (const BoundExceeded& e) {
            EXPECT_EQ(e.which, OutputLimit::BYTES);
        }
        end_output_bound();
        sent_in_file += sent;
        return sent;
    }
};

TEST_P(CallBound, LetsTheWholeBoundThroughAndNotOneStringMore) {
    const std::size_t length = static_cast<std::size_t>(GetParam().length);
    OutputStream* s = open_device("plot.out");
    ASSERT_NE(s, nullptr);
    set_output_stream(s);
    std::size_t in_file = 0;
    const std::size_t whole = MODULE_CALL_OUTPUT_BYTES / length * length;
    EXPECT_EQ(send_until_the_bound(in_file), whole);
    // Strings between calls are not counted.
    auto between = counted(std::string(200, 'b'));
    for (int i = 0; i < 6000; ++i) put_counted(between.data());
    in_file += 6000 * 200;
    EXPECT_EQ(send_until_the_bound(in_file), whole);
    close_device(s);
    EXPECT_EQ(test::read_file("plot.out").size(), in_file);
}

INSTANTIATE_TEST_SUITE_P(Cases, CallBound, ::testing::ValuesIn(BOUND_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zv::driver
