/*
 * Checks DOS file access against real files: line reads and writes in text and binary mode, late
 * write errors, and name lookup that ignores case. The read tests put exact bytes in a temporary
 * directory and pass them through one helper, which joins the pieces so that line ends and splits
 * show in a single string. Write results are checked only after close, since buffered output may
 * not reach the file before then.
 */
#include "platform/dos/file.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

using namespace zv::dos;
using zv::test::read_file;
using zv::test::TempDir;

namespace {

// Puts a '|' after each piece read_line returns and stops at the first result of 0. The limit
// counts the terminating NUL and must not exceed the 512 bytes of buf.
std::string read_all_lines(const std::string& path, FileMode mode, std::size_t limit) {
    DosFile f;
    EXPECT_TRUE(open_read(f, path, mode));
    std::string out;
    char buf[512];
    while (read_line(f, buf, limit) > 0) out += std::string(buf) + "|";
    close(f);
    return out;
}

}  // namespace

TEST(DosFile, TextModeReadsCrLfAsLfAndStopsAtCtrlZ) {
    TempDir t;
    // The literal is split after \x1a because the 'a' of "after" would otherwise be read as
    // another hex digit.
    auto p = t.put("a.txt", std::string("one\r\ntwo\rx\r\nthree\x1a"
                                        "after\r\n"));
    EXPECT_EQ(read_all_lines(p, FileMode::TEXT, 80), "one\n|two\rx\n|three|");
}

TEST(DosFile, TextModeLoneCrBeforeCrLfStaysOneCr) {
    TempDir t;
    // Only the CR directly before an LF is dropped: three CRs and an LF give two CRs and an LF.
    // The CR at the end of the file has no LF after it and stays.
    auto p = t.put("cr.txt", std::string("abc\r\r\nd\r\r\r\ne\r"));
    EXPECT_EQ(read_all_lines(p, FileMode::TEXT, 80), "abc\r\n|d\r\r\n|e\r|");
}

TEST(DosFile, BinaryModeKeepsEveryByte) {
    TempDir t;
    auto p = t.put("a.bin", std::string("a\r\nb\x1a"
                                        "c",
                                        6));
    EXPECT_EQ(read_all_lines(p, FileMode::BINARY, 80),
              "a\r\n|b\x1a"
              "c|");
}

TEST(DosFile, LongLineArrivesInPiecesOfLimitLessOne) {
    TempDir t;
    auto p = t.put("long.txt", std::string(10, 'x') + "\r\nend\r\n");
    // A limit of 5 leaves room for four characters and the NUL, so ten x's arrive as 4, 4 and 2,
    // the last with its LF.
    EXPECT_EQ(read_all_lines(p, FileMode::TEXT, 5), "xxxx|xxxx|xx\n|end\n|");
    // A lone CR counts as one byte of the piece like any other.
    auto q = t.put("cr.txt", std::string("ab\rxyz\r\n"));
    EXPECT_EQ(read_all_lines(q, FileMode::TEXT, 5), "ab\rx|yz\n|");
}

TEST(DosFile, TextModeWritesLfAsCrLf) {
    TempDir t;
    DosFile f;
    auto p = t.file("out.txt");
    ASSERT_TRUE(create_write(f, p, FileMode::TEXT));
    EXPECT_TRUE(write_text(f, "a\nbc\n\nd"));
    EXPECT_TRUE(close(f));
    EXPECT_EQ(read_file(p), "a\r\nbc\r\n\r\nd");
}

TEST(DosFile, WriteToFullDeviceIsReportedAtClose) {
    DosFile f;
    ASSERT_TRUE(create_write(f, "/dev/full", FileMode::TEXT));
    // The result is not checked here: the short text can sit in the stdio buffer, and the device
    // refuses it only at the flush.
    write_text(f, "some text\n");
    EXPECT_FALSE(close(f));
}

TEST(DosFile, CaseBlindLookupPrefersExactName) {
    TempDir t;
    t.put("PLOTTER.CFG", "x");
    t.put("ega.cfg", "y");
    auto d = t.path().string() + "/";
    EXPECT_EQ(find_case_blind(d + "PLOTTER.CFG"), d + "PLOTTER.CFG");
    EXPECT_EQ(find_case_blind(d + "plotter.cfg"), d + "PLOTTER.CFG");
    EXPECT_EQ(find_case_blind(d + "EGA.CFG"), d + "ega.cfg");
    EXPECT_EQ(find_case_blind(d + "none.cfg"), "");
    // Two names that differ only in case: each lookup gets its own file, whatever order the
    // directory lists them in.
    t.put("Twin.cfg", "1");
    t.put("TWIN.CFG", "2");
    EXPECT_EQ(find_case_blind(d + "Twin.cfg"), d + "Twin.cfg");
    EXPECT_EQ(find_case_blind(d + "TWIN.CFG"), d + "TWIN.CFG");
}

TEST(DosFile, DirectoryDoesNotOpenAsFile) {
    TempDir t;
    DosFile f;
    // On Linux a plain fopen for reading succeeds on a directory, so the refusal needs a check of
    // its own.
    EXPECT_FALSE(open_read(f, t.path().string(), FileMode::BINARY));
}
