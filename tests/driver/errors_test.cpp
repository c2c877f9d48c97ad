#include "driver/errors.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "driver/backend.h"
#include "tests/driver/test_support.h"

using namespace zv::driver;
using zv::test::console_text;
using zv::test::exit_code_of;

TEST(ReportError, PlainErrorShowsMessageReadsOneKeyAndExitsWith100PlusNumber) {
    struct Case {
        const char* argument;
        int number;
        const char* shown;
    } cases[] = {
        {"G%s%d.GRF", 4, "Graph File G%s%d.GRF not found\n"},
        {"x", 8, "Invalid unit number\n"},
        {nullptr, 6, "Non-conforming Graph file \n"},
        {"loading bin file", 7, "Not enough memory loading bin file\n"},
        {"", 11, "Not enough memory for rasterization\n"},
        {"TEMP123.B", 9, "Unable to write scratch file TEMP123.B\n"},
    };
    for (const auto& c : cases) {
        zv::test::reset_driver_for_test("xy");
        EXPECT_EQ(exit_code_of([&] { report_error(c.argument, c.number); }), 100 + c.number);
        EXPECT_EQ(console_text(), c.shown);
        EXPECT_EQ(zv::test::keys_left(), 1u) << "exactly one key is read";
    }
}

TEST(ReportError, RetryErrorIgnoresOtherKeysUntilROrA) {
    zv::test::reset_driver_for_test("xq r");
    EXPECT_EQ(exit_code_of([] { report_error("", ERR_SCRATCH_MISSING); }), -1);
    EXPECT_EQ(console_text(), "TEMP123 file not found - replace disk; Retry or Abort?\n");
    EXPECT_EQ(zv::test::keys_left(), 0u);

    zv::test::reset_driver_for_test("zzAr");
    EXPECT_EQ(exit_code_of([] { report_error("", ERR_SCRATCH_MISSING); }), 112);
    EXPECT_EQ(zv::test::keys_left(), 1u);

    // The end of input answers Abort: nothing waits for a missing keyboard.
    zv::test::reset_driver_for_test("");
    record_device_error(9, "LPT1");
    EXPECT_EQ(exit_code_of([] { report_error(device_error_text(9), ERR_DEVICE); }), 100);
    EXPECT_EQ(console_text(), "Printer out of paper writing device LPT1    ; Retry or Abort?\n");
}

TEST(DeviceError, EveryCodeHasItsTextAndNamesArePaddedToEight) {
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
    record_device_error(2, "/dev/ttyUSB0");
    EXPECT_STREQ(device_error_state.device_name, "/dev/tty");
    clear_device_error();
    EXPECT_FALSE(device_error_state.pending);
}

TEST(Messages, ProgressAndBannerOnlyOffTheScreenErrorsAlways) {
    struct Case {
        UnitKind kind;
        const char* shown;
    } cases[] = {{UnitKind::SCREEN_HIGH, "E\n"},
                 {UnitKind::SCREEN_LOW, "E\n"},
                 {UnitKind::PEN_PLOTTER, "B\nP\nE\n"},
                 {UnitKind::RASTER, "B\nP\nE\n"},
                 {UnitKind::RASTER_TURNED, "B\nP\nE\n"}};
    for (const auto& c : cases) {
        zv::test::reset_driver_for_test();
        unit_kind = c.kind;
        show_banner("B");
        show_progress("P");
        show_message("E", MessageMode::ERROR);
        EXPECT_EQ(console_text(), c.shown);
    }
}

TEST(Messages, HostAddressIsReadAsSegmentColonOffset) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    char good[16];
    std::snprintf(good, sizeof good, "%04X:0010", fds[1]);
    HostMessageBlock b = parse_host_message_address(good);
    EXPECT_EQ(b.segment, fds[1]);
    EXPECT_EQ(b.offset, 0x10);
    char read_end[16];
    std::snprintf(read_end, sizeof read_end, "%x:1", fds[0]);
    const char* console[] = {"0:0", "0000:0000", "",   "zz",     "12345:0",
                             "5",   "5:",        ":5", "7FFF:0", read_end};
    for (const char* text : console) {
        HostMessageBlock none = parse_host_message_address(text);
        EXPECT_EQ(none.segment, 0) << text;
        EXPECT_EQ(none.offset, 0) << text;
    }
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(host_message_record("Hi", MessageMode::BANNER), std::string("\x01\x00\x02\x00Hi", 6));
}

TEST(Heap, BudgetCountsBlocksAndReleasingGivesMemoryBack) {
    zv::test::reset_driver_for_test();
    set_heap_budget_kb(4);
    EXPECT_EQ(free_memory(), 4096u);
    void* a = allocate_or_fail(1000, "storing vector");
    void* b = allocate_or_fail(2000, "storing vector");
    EXPECT_EQ(free_memory(), 4096u - 1016u - 2016u);
    static_cast<char*>(a)[999] = 1;  // the whole block is usable
    release_block(a);
    EXPECT_EQ(free_memory(), 4096u - 2016u);
    EXPECT_EQ(exit_code_of([] { allocate_or_fail(3000, "attempting to rasterize"); }), 107);
    EXPECT_EQ(console_text(), "Not enough memory attempting to rasterize\n");
    release_block(b);
    release_block(nullptr);
    EXPECT_EQ(free_memory(), 4096u);
    void* big = allocate_or_fail(4096 - 16, "allocating raster buffer");
    EXPECT_EQ(free_memory(), 0u);
    release_block(big);
    EXPECT_EQ(exit_code_of([] { allocate_or_fail(static_cast<std::size_t>(-1), "x"); }), 107);
}

TEST(Break, SigintSetsTheRequestAndOneTakeClearsIt) {
    zv::test::reset_driver_for_test();
    install_handlers();
    EXPECT_FALSE(take_break_request());
    std::raise(SIGINT);  // would end the test program without the handler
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
    ASSERT_EQ(host_message_block.segment, fds[1]);
    show_message("first", MessageMode::ERROR);
    EXPECT_EQ(console_text(), "");
    char got[16] = {};
    EXPECT_EQ(read(fds[0], got, sizeof got), 9);
    EXPECT_EQ(std::string(got + 4, 5), "first");
    close(fds[0]);
    show_message("second", MessageMode::ERROR);
    EXPECT_EQ(console_text(), "second\n");
    close(fds[1]);
    restore_break_vector();
}
