// report_error, the message routes, the heap budget, the device error state and the break
// request, driven in the process with a scripted key source and the console captured.
#include "driver/errors.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "driver/backend.h"
#include "driver/device_error.h"
#include "driver/heap.h"
#include "driver/messages.h"
#include "tests/driver/test_support.h"

using namespace zv::driver;
using zv::test::console_text;
using zv::test::exit_code_of;

namespace {

// One row of the table: the arguments for report_error and the text expected from it. A reason of
// 0 stands for no system error; the other rows give an errno value.
struct PlainCase {
    const char* name;
    const char* argument;
    ErrorNumber number;
    int reason;
    // Holds the console text without the key hint, which the test appends itself for the terminal
    // run.
    const char* shown;
};

class PlainError : public ::testing::TestWithParam<PlainCase> {
  protected:
    // The test body leaves the terminal answer forced to 1; putting back -1 here keeps that from
    // reaching later tests in the same process.
    void TearDown() override { set_terminal_input(-1); }
};

}  // namespace

// An error without the retry mark: its line on the console (with the reason line where the
// system gave one the message does not name) and the exit code; the key wait only when the
// input is a terminal.
TEST_P(PlainError, ShowsMessageAndReasonAndExitsWith100PlusNumber) {
    const PlainCase& c = GetParam();
    for (int terminal : {0, 1}) {
        // Two keys are scripted although at most one is wanted, so that reading one too many shows
        // up in the count of keys left.
        zv::test::reset_driver_for_test("xy");
        set_terminal_input(terminal);
        EXPECT_EQ(exit_code_of([&] { report_error(c.argument, c.number, c.reason); }),
                  exit_code_for(c.number));
        const std::string hint = terminal ? "Press a key to end\n" : "";
        EXPECT_EQ(console_text(), std::string(c.shown) + hint);
        EXPECT_EQ(zv::test::keys_left(), terminal ? 1u : 2u) << "one key on a terminal only";
    }
}

// The rows with a reason show when the second line appears: ENOENT adds nothing to "not found",
// which already says it, but does add a line to "Unable to open file". EACCES and EISDIR tell more
// than "not found" and are shown.
INSTANTIATE_TEST_SUITE_P(
    Table, PlainError,
    ::testing::Values(
        PlainCase{"PercentShownAsItStands", "G%s%d.GRF", ErrorNumber::GRAPH_NOT_FOUND, 0,
                  "kartos: Graph File G%s%d.GRF not found\n"},
        PlainCase{"NoArgument", "x", ErrorNumber::INVALID_UNIT, 0, "kartos: Invalid unit number\n"},
        PlainCase{"NullArgument", nullptr, ErrorNumber::NON_CONFORMING, 0,
                  "kartos: Non-conforming Graph file \n"},
        PlainCase{"Memory", "loading bin file", ErrorNumber::NO_MEMORY, 0,
                  "kartos: Not enough memory loading bin file\n"},
        PlainCase{"RasterMemory", "", ErrorNumber::NO_RASTER_MEMORY, 0,
                  "kartos: Not enough memory for rasterization\n"},
        PlainCase{"Scratch", "TEMP123.B", ErrorNumber::SCRATCH_WRITE, 0,
                  "kartos: Unable to write scratch file TEMP123.B\n"},
        PlainCase{"GraphUnreadable", "G.GRF", ErrorNumber::GRAPH_NOT_FOUND, EACCES,
                  "kartos: Graph File G.GRF not found\nkartos: G.GRF: Permission denied\n"},
        PlainCase{"GraphIsDirectory", "G", ErrorNumber::GRAPH_NOT_FOUND, EISDIR,
                  "kartos: Graph File G not found\nkartos: G: Is a directory\n"},
        PlainCase{"MissingNeedsNoReason", "G.GRF", ErrorNumber::GRAPH_NOT_FOUND, ENOENT,
                  "kartos: Graph File G.GRF not found\n"},
        PlainCase{"OutputDirectoryMissing", "no/plot.hpgl", ErrorNumber::OPEN_OUTPUT, ENOENT,
                  "kartos: Unable to open file no/plot.hpgl\n"
                  "kartos: no/plot.hpgl: No such file or directory\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReportError, ReasonLineNamesTheGivenSubject) {
    zv::test::reset_driver_for_test();
    set_terminal_input(0);
    // The fourth argument replaces the name in the reason line only; the message itself still says
    // LPT1. The code 110 is 100 plus the error's number, 10.
    EXPECT_EQ(
        exit_code_of([] { report_error("LPT1", ErrorNumber::OPEN_OUTPUT, ENODEV, "/dev/lp0"); }),
        110);
    EXPECT_EQ(console_text(),
              "kartos: Unable to open file LPT1\nkartos: /dev/lp0: No such device\n");
    set_terminal_input(-1);
}

TEST(ReportError, RetryErrorIgnoresOtherKeysUntilROrA) {
    // x, q and the space are passed over and r is accepted, so all four keys are used up. The
    // result -1 shows that report_error returned to its caller instead of exiting.
    zv::test::reset_driver_for_test("xq r");
    EXPECT_EQ(exit_code_of([] { report_error("", ErrorNumber::SCRATCH_MISSING); }), -1);
    EXPECT_EQ(console_text(), "kartos: TEMP123 file not found - replace disk; Retry or Abort?\n");
    EXPECT_EQ(zv::test::keys_left(), 0u);

    // A capital A is accepted as well. It ends the program with 112 and leaves the r behind it
    // unread.
    zv::test::reset_driver_for_test("zzAr");
    EXPECT_EQ(exit_code_of([] { report_error("", ErrorNumber::SCRATCH_MISSING); }), 112);
    EXPECT_EQ(zv::test::keys_left(), 1u);

    // The end of input answers Abort: nothing waits for a missing keyboard.
    zv::test::reset_driver_for_test("");
    // The device name in the message comes from this recorded state, not from an argument of
    // report_error, so it has to be recorded first. Its padding to eight characters is why blanks
    // stand before the semicolon.
    record_device_error(9, "LPT1");
    EXPECT_EQ(exit_code_of([] { report_error(device_error_text(9), ErrorNumber::DEVICE); }), 100);
    EXPECT_EQ(console_text(),
              "kartos: Printer out of paper writing device LPT1    ; Retry or Abort?\n");
}

TEST(DeviceError, EveryCodeHasItsTextAndNamesArePaddedToEight) {
    // The position in the list is the device error code, so the order matters. The last text also
    // serves for codes above 12.
    const char* texts[] = {"Write protect error",  "Unknown unit",       "Drive not ready",
                           "Unknown command",      "Data error",         "Bad request",
                           "Seek error",           "Unknown media type", "Sector not found",
                           "Printer out of paper", "Write fault",        "Read fault",
                           "General failure"};
    for (int code = 0; code <= 12; ++code) EXPECT_STREQ(device_error_text(code), texts[code]);
    EXPECT_STREQ(device_error_text(13), "General failure");
    EXPECT_STREQ(device_error_text(255), "General failure");
    record_device_error(0, "COM1");
    EXPECT_TRUE(device_error_state.pending);
    EXPECT_STREQ(device_error_state.device_name, "COM1    ");
    // A longer name is cut to its first eight characters: the 12 of /dev/ttyUSB0 become /dev/tty.
    record_device_error(2, "/dev/ttyUSB0");
    EXPECT_STREQ(device_error_state.device_name, "/dev/tty");
    clear_device_error();
    EXPECT_FALSE(device_error_state.pending);
}

struct MessagesByUnitCase {
    UnitKind kind;
    const char* shown;
};

const MessagesByUnitCase MESSAGES_BY_UNIT_CASES[] = {
    {UnitKind::SCREEN_HIGH, "kartos: E\n"},
    {UnitKind::SCREEN_LOW, "kartos: E\n"},
    {UnitKind::PEN_PLOTTER, "B\nP\nkartos: E\n"},
    {UnitKind::RASTER, "B\nP\nkartos: E\n"},
    {UnitKind::RASTER_TURNED, "B\nP\nkartos: E\n"}};

// GoogleTest finds this by overload and uses it to describe the parameter, instead of dumping the
// bytes of the struct.
void PrintTo(const MessagesByUnitCase& c, std::ostream* os) {
    *os << int(c.kind);
}

class MessagesByUnit : public ::testing::Test,
                       public ::testing::WithParamInterface<MessagesByUnitCase> {};

// The expected texts also show that only the error carries the "kartos: " prefix; banner and
// progress lines go out bare.
TEST_P(MessagesByUnit, ShowProgressAndBannerOnlyOffTheScreenErrorsAlways) {
    const auto& c = GetParam();
    zv::test::reset_driver_for_test();
    unit_kind = c.kind;
    show_banner("B");
    show_progress("P");
    show_message("E", MessageMode::ERROR);
    EXPECT_EQ(console_text(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, MessagesByUnit, ::testing::ValuesIn(MESSAGES_BY_UNIT_CASES),
                         [](const auto& info) {
                             return "Unit" + std::to_string(static_cast<int>(info.param.kind));
                         });

TEST(Messages, HostAddressIsReadAsSegmentColonOffset) {
    // The segment half of the address is a file descriptor in hexadecimal, so a pipe supplies one
    // number that can be written to and one that cannot.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    char good[16];
    std::snprintf(good, sizeof good, "%04X:0010", fds[1]);
    HostMessageBlock b = parse_host_message_address(good);
    EXPECT_EQ(b.segment, fds[1]);
    EXPECT_EQ(b.offset, 0x10);
    char read_end[16];
    std::snprintf(read_end, sizeof read_end, "%x:1", fds[0]);
    // Most of these are malformed or zero, but 7FFF:0 and the pipe's read end are well formed:
    // they are turned down for the descriptor they name, not for their spelling.
    const char* console[] = {"0:0", "0000:0000", "",   "zz",     "12345:0",
                             "5",   "5:",        ":5", "7FFF:0", read_end};
    for (const char* text : console) {
        HostMessageBlock none = parse_host_message_address(text);
        EXPECT_EQ(none.segment, 0) << text;
        EXPECT_EQ(none.offset, 0) << text;
    }
    close(fds[0]);
    close(fds[1]);
    // The record is two words, low byte first, then the text: 1 for the banner mode and 2 for the
    // length of "Hi". The explicit size 6 is needed because the zero bytes would otherwise end the
    // string early.
    EXPECT_EQ(host_message_record("Hi", MessageMode::BANNER), std::string("\x01\x00\x02\x00Hi", 6));
}

TEST(Heap, BudgetCountsBlocksAndReleasingGivesMemoryBack) {
    zv::test::reset_driver_for_test();
    set_heap_budget_kb(4);
    EXPECT_EQ(free_memory(), 4096u);
    void* a = allocate_or_fail(1000, "storing vector");
    void* b = allocate_or_fail(2000, "storing vector");
    // Each block costs 16 bytes beyond its size, so 1000 and 2000 take 1016 and 2016 and leave
    // 1064.
    EXPECT_EQ(free_memory(), 4096u - 1016u - 2016u);
    static_cast<char*>(a)[999] = 1;  // the whole block is usable
    release_block(a);
    EXPECT_EQ(free_memory(), 4096u - 2016u);
    // Only 2080 bytes are free here, so 3000 are refused with NO_MEMORY. The block b stays
    // allocated and is released below.
    EXPECT_EQ(exit_code_of([] { allocate_or_fail(3000, "attempting to rasterize"); }), 107);
    EXPECT_EQ(console_text(), "kartos: Not enough memory attempting to rasterize\n");
    release_block(b);
    release_block(nullptr);
    EXPECT_EQ(free_memory(), 4096u);
    // With its 16 extra bytes this request comes to exactly 4096, the largest that still fits.
    void* big = allocate_or_fail(4096 - 16, "allocating raster buffer");
    EXPECT_EQ(free_memory(), 0u);
    release_block(big);
    // The largest size_t plus 16 would wrap round to 15 and seem to fit; the request must be
    // refused all the same.
    EXPECT_EQ(exit_code_of([] { allocate_or_fail(static_cast<std::size_t>(-1), "x"); }), 107);
}

TEST(Break, SigintSetsTheRequestAndOneTakeClearsIt) {
    zv::test::reset_driver_for_test();
    install_handlers();
    EXPECT_FALSE(take_break_request());
    std::raise(SIGINT);  // would end the test program without the handler
    // The request is a flag and not a count: two signals before the take are answered by one take.
    std::raise(SIGINT);
    EXPECT_TRUE(take_break_request());
    EXPECT_FALSE(take_break_request());
    restore_break_vector();
}

TEST(Messages, HostPipeThatWentAwayFallsBackToTheConsole) {
    zv::test::reset_driver_for_test();
    install_handlers();  // a write to a pipe without reader must fail, not end the program
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    char address[16];
    std::snprintf(address, sizeof address, "%X:0", fds[1]);
    host_message_block = parse_host_message_address(address);
    // The read below depends on the message going into the pipe: with nothing written and the
    // write end still open, it would wait forever.
    ASSERT_EQ(host_message_block.segment, fds[1]);
    show_message("first", MessageMode::ERROR);
    EXPECT_EQ(console_text(), "");
    char got[16] = {};
    // Nine bytes are the four of the two leading words and the five of "first"; the "kartos: "
    // prefix is not sent to the host.
    EXPECT_EQ(read(fds[0], got, sizeof got), 9);
    EXPECT_EQ(std::string(got + 4, 5), "first");
    // This closes the only read end, so the next write to the pipe fails and the message has to
    // come out on the console, prefix included.
    close(fds[0]);
    show_message("second", MessageMode::ERROR);
    EXPECT_EQ(console_text(), "kartos: second\n");
    close(fds[1]);
    restore_break_vector();
}
