// ZV.CFG reading and writing and the selection list operations, on real files in a
// temporary current directory.
#include "setup/config.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "test_dir.h"
#include "tests/support/files.h"

namespace zv::setup {
namespace {

using testing::crlf;
using testing::CurrentTempDir;
using testing::DEFAULT_FILE;

std::string summary_of(const SelectionList& list) {
    return list.summary;
}

// Only the first count slots belong to the list; later ones can still hold names from before a
// clear.
std::vector<std::string> names_of(const SelectionList& list) {
    std::vector<std::string> names;
    for (int k = 0; k < list.count; ++k) names.emplace_back(list.slots[k]);
    return names;
}

// Each value is followed by a blank, the last one too, so expected strings end in a blank.
std::string attributes() {
    std::string out;
    for (auto* value : setup_settings.display_attributes) out += std::string(value) + " ";
    return out;
}

class ConfigTest : public ::testing::Test {
  protected:
    // The settings are global, so without this reset the values of one test would carry over into
    // the next.
    void SetUp() override { setup_settings = SetupSettings{}; }
    CurrentTempDir dir;
};

TEST_F(ConfigTest, MissingFileGivesDefaultsAndTheirFile) {
    read_config();
    EXPECT_EQ(attributes(), "Yes Yes Yes Yes ");
    EXPECT_EQ(setup_settings.display_selection.count, 0);
    EXPECT_EQ(setup_settings.output_selection.count, 0);
    EXPECT_STREQ(setup_settings.display_selection.summary, "");
    ASSERT_EQ(write_config(), 0);
    EXPECT_EQ(dir.get("ZV.CFG"), DEFAULT_FILE);
    EXPECT_EQ(dir.entry_count(), 1);  // no temporary file left beside it
}

TEST_F(ConfigTest, ValuesPointAtTheSharedTexts) {
    dir.put("ZV.CFG", "Use Color: No\nBottom Prompt Line: Yes\n");
    read_config();
    // EXPECT_EQ on two char pointers compares the addresses, not the letters. A copy of the text
    // "No" would fail here, though it would pass EXPECT_STREQ.
    EXPECT_EQ(setup_settings.display_attributes[0], NO);
    EXPECT_EQ(setup_settings.display_attributes[3], YES);
}

struct YesNoCase {
    const char* line;
    const char* expected;
};

// The first character after the first colon and its blanks decides, and only a capital Y gives
// Yes. So "Yellow" is Yes and "yes" is No, while "Use: Color: Yes" is No because the text looked
// at begins with "Color". Without a colon or a value the result is No.
const YesNoCase PARSE_YES_NO_CASES[] = {
    {"Use Color:                   Yes", "Yes"},
    {"Use Color: yes", "No"},
    {"Use Color:Yes", "Yes"},
    {"Use Color:", "No"},
    {"Use Color:      ", "No"},
    {"Use Color Yes", "No"},
    {"Use Color: Yellow", "Yes"},
    {"Use Color: No: Yes", "No"},
    {"Use: Color: Yes", "No"},
    {"Use Color: N Yes", "No"},
};

// GoogleTest finds this function through the type of its argument and prints the line in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const YesNoCase& c, std::ostream* os) {
    *os << c.line;
}

class ParseYesNo : public ::testing::Test, public ::testing::WithParamInterface<YesNoCase> {};

TEST_P(ParseYesNo, TakesTheFirstWordAfterTheFirstColon) {
    const auto& c = GetParam();
    EXPECT_STREQ(parse_yes_no(c.line), c.expected) << c.line;
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseYesNo, ::testing::ValuesIn(PARSE_YES_NO_CASES),
                         [](const auto& info) {
                             return zv::test::case_name(info.index, info.param.line);
                         });

TEST_F(ConfigTest, LinesAreRecognisedByTheirFirstCharacters) {
    dir.put("ZV.CFG",
            "Use Color: No\n"
            "Slow Redisplay: No\n"
            "Solid Line Headings: Yes\n"
            "Bottom Prompt Line: No\n");
    read_config();
    EXPECT_EQ(attributes(), "No No Yes No ");

    dir.put("ZV.CFG", "SL: No\nSx: No\nuse color: No\n U: No\n\"U: No\nUnheard of:No\n");
    // "Unheard of" sets Use Color because it begins with U, and the S lines set Solid Line
    // Headings. Slow Redisplay and Bottom Prompt Line were No after the first read and are Yes
    // now, so a read starts from the defaults and not from the values in memory.
    read_config();
    // "SL" (capital L) is not Slow Redisplay; lower-case and blank-led lines are ignored.
    EXPECT_EQ(attributes(), "No Yes No Yes ");
}

TEST_F(ConfigTest, AttributeMissingFromTheFileIsYes) {
    dir.put("ZV.CFG", "Slow Redisplay: No\n");
    read_config();
    EXPECT_EQ(attributes(), "Yes No Yes Yes ");
}

TEST_F(ConfigTest, CrLfAndLfFilesReadTheSame) {
    const std::string text =
        "\" Zandrel configuration file\n"
        "Use Color:                   No\n"
        "Slow Redisplay:              Yes\n"
        "Solid Line Headings:         No\n"
        "Bottom Prompt Line:          Yes\n"
        "Display Options:             EGA,VGA\n"
        "Output Devices:              PLOTTER\n";
    dir.put("ZV.CFG", text);
    read_config();
    std::string from_lf = attributes() + summary_of(setup_settings.display_selection) + "|" +
                          summary_of(setup_settings.output_selection);
    EXPECT_EQ(names_of(setup_settings.display_selection), (std::vector<std::string>{"EGA", "VGA"}));
    // The reset makes sure that the second result comes from the CR LF file and is not left over
    // from the first read.
    setup_settings = SetupSettings{};
    dir.put("ZV.CFG", crlf(text));
    read_config();
    std::string from_crlf = attributes() + summary_of(setup_settings.display_selection) + "|" +
                            summary_of(setup_settings.output_selection);
    EXPECT_EQ(from_lf, from_crlf);
    // Comparing the two reads alone would also pass if both were wrong in the same way, so the
    // text is pinned here. Each name fills ten columns: EGA and seven blanks, PLOTTER and three.
    EXPECT_EQ(from_lf, "No Yes No Yes EGA       VGA       |PLOTTER   ");
    // Written back, the file is the CR LF form of what was read.
    ASSERT_EQ(write_config(), 0);
    EXPECT_EQ(dir.get("ZV.CFG"), crlf(text));
}

// Both lists are given for every line, so a case also shows that a line for one list leaves the
// other empty.
struct SelectionCase {
    const char* line;
    std::vector<std::string> display;
    std::vector<std::string> output;
};

// Display takes five names and output four; further ones are dropped. Blanks between the colon and
// the first name are skipped, but a blank after a comma belongs to the name. Empty names between
// commas are left out, and a second colon is ordinary text, as in "C:D".
const SelectionCase SELECTION_LINES_CASES[] = {
    {"Display Options:  A,B,C,D,E,F", {"A", "B", "C", "D", "E"}, {}},
    {"Output Devices:   A,B,C,D,E,F", {}, {"A", "B", "C", "D"}},
    {"Display Options: A, B", {"A", " B"}, {}},
    {"Display Options:,,A,,,B,", {"A", "B"}, {}},
    {"Display Options:", {}, {}},
    {"Display Options:    ", {}, {}},
    {"Display Options  A,B", {}, {}},  // no colon: nothing after the end of the line
    {"Display Options: A B,C:D", {"A B", "C:D"}, {}},
    {"D:X", {"X"}, {}},
    {"O:Y,Z", {}, {"Y", "Z"}},
};

void PrintTo(const SelectionCase& c, std::ostream* os) {
    *os << c.line;
}

// Deriving from ConfigTest gives every case its own temporary directory and fresh settings.
class SelectionLines : public ConfigTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(SelectionLines, SplitAtCommas) {
    const auto& c = GetParam();
    setup_settings = SetupSettings{};
    dir.put("ZV.CFG", std::string(c.line) + "\n");
    read_config();
    EXPECT_EQ(names_of(setup_settings.display_selection), c.display) << c.line;
    EXPECT_EQ(names_of(setup_settings.output_selection), c.output) << c.line;
}

INSTANTIATE_TEST_SUITE_P(Cases, SelectionLines, ::testing::ValuesIn(SELECTION_LINES_CASES),
                         [](const auto& info) {
                             return zv::test::case_name(info.index, info.param.line);
                         });

TEST_F(ConfigTest, BlankAfterCommaShowsInTheSummary) {
    dir.put("ZV.CFG", "Display Options: A, B\n");
    read_config();
    // The blank is part of the second name. "A" is padded to ten columns and " B" likewise, which
    // puts B in the twelfth column instead of the eleventh.
    EXPECT_STREQ(setup_settings.display_selection.summary, "A          B        ");
}

TEST_F(ConfigTest, LongNameIsStoredAs15AndShownAs8) {
    dir.put("ZV.CFG", "Display Options:  ABCDEFGHIJKLMNOPQRST,X\n");
    read_config();
    const auto& list = setup_settings.display_selection;
    ASSERT_EQ(list.count, 2);
    EXPECT_STREQ(list.slots[0], "ABCDEFGHIJKLMNO");
    // A slot holds 15 characters and the terminator at index 15, so the remaining five letters of
    // the name are lost on reading.
    EXPECT_EQ(list.slots[0][15], '\0');
    EXPECT_STREQ(list.summary, "ABCDEFGH  X         ");
    ASSERT_EQ(write_config(), 0);
    std::string file = dir.get("ZV.CFG");
    // The file gets the 15 characters of the slot, not the 8 of the summary, so the short form on
    // the screen costs nothing when the settings are saved.
    EXPECT_NE(file.find("\r\nDisplay Options:             ABCDEFGHIJKLMNO,X\r\n"),
              std::string::npos)
        << file;
}

// A second selection line starts the list afresh instead of adding to it, so A, B and C are gone
// from the summary as well. For attributes too the last line wins: "U: Yes" overrides the No
// before it.
TEST_F(ConfigTest, LaterSelectionLineReplacesTheEarlierOne) {
    dir.put("ZV.CFG", "Display Options: A,B,C\nDisplay Options: X\nUse Color: No\nU: Yes\n");
    read_config();
    EXPECT_EQ(names_of(setup_settings.display_selection), (std::vector<std::string>{"X"}));
    EXPECT_STREQ(setup_settings.display_selection.summary, "X         ");
    EXPECT_EQ(setup_settings.display_attributes[0], YES);
}

TEST_F(ConfigTest, RoundTripKeepsEverything) {
    setup_settings.display_attributes[0] = NO;
    setup_settings.display_attributes[1] = YES;
    setup_settings.display_attributes[2] = NO;
    setup_settings.display_attributes[3] = NO;
    // Five names fill the display list, and the last is 15 characters long, the longest that a
    // slot keeps whole.
    for (const char* n : {"CGA", "EGA", "VGA256", "HERCCOL", "ABCDEFGHIJKLMNO"}) {
        add_selection(setup_settings.display_selection, n);
    }
    for (const char* n : {"PLOTTER", "EPSONT", "ESCP2"}) {
        add_selection(setup_settings.output_selection, n);
    }
    SetupSettings before = setup_settings;
    ASSERT_EQ(write_config(), 0);
    // Without this reset the checks below would pass on what is still in memory, even if
    // read_config did nothing.
    setup_settings = SetupSettings{};
    read_config();
    EXPECT_EQ(attributes(), "No Yes No No ");
    EXPECT_EQ(names_of(setup_settings.display_selection), names_of(before.display_selection));
    EXPECT_EQ(names_of(setup_settings.output_selection), names_of(before.output_selection));
    EXPECT_STREQ(setup_settings.display_selection.summary, before.display_selection.summary);
    EXPECT_STREQ(setup_settings.output_selection.summary, before.output_selection.summary);
}

// Only the last two characters are looked at, so "a\n\n\n" keeps one line feed. The first
// character always stays, which is why "\n" is unchanged and "\r\n" becomes "\r".
const std::pair<const char*, const char*> STRIP_LINE_END_CASES[] = {
    {"ab\r\n", "ab"}, {"ab\n", "ab"}, {"ab\r", "ab"}, {"a\n\n\n", "a\n"}, {"\n", "\n"},
    {"\r\n", "\r"},   {"a\r\n", "a"}, {"abc", "abc"}, {"", ""},
};

class StripLineEnd : public ::testing::Test,
                     public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(StripLineEnd, CutsAtMostTwoAndNeverTheFirst) {
    const auto& [in, out] = GetParam();
    // strip_line_end changes its argument in place, so the literal is first copied into a writable
    // buffer. A new case must fit in 16 bytes with its terminator.
    char line[16];
    std::strcpy(line, in);
    strip_line_end(line);
    EXPECT_STREQ(line, out);
}

INSTANTIATE_TEST_SUITE_P(Cases, StripLineEnd, ::testing::ValuesIn(STRIP_LINE_END_CASES),
                         [](const auto& info) {
                             return zv::test::case_name(info.index, info.param.first);
                         });

TEST(Selection, RemovingAMiddleNameClosesTheGap) {
    // The first number is the count and the second the capacity.
    SelectionList list{0, 5, {}, {}};
    add_selection(list, "A");
    add_selection(list, "B");
    add_selection(list, "C");
    remove_selection(list, "B");
    EXPECT_EQ(names_of(list), (std::vector<std::string>{"A", "C"}));
    EXPECT_STREQ(list.summary, "A         C         ");
    remove_selection(list, "Q");  // not chosen: nothing changes
    EXPECT_EQ(names_of(list), (std::vector<std::string>{"A", "C"}));
    remove_selection(list, "C");
    remove_selection(list, "A");
    EXPECT_EQ(list.count, 0);
    EXPECT_STREQ(list.summary, "");
    // Removing from an empty list must leave the count at 0 and not take it below.
    remove_selection(list, "A");
    EXPECT_EQ(list.count, 0);
}

TEST(Selection, NamesAlikeInTheirFirst8AreNotToldApart) {
    SelectionList list{0, 5, {}, {}};
    add_selection(list, "PRINTER1X");
    add_selection(list, "PRINTER1Y");
    // Only the first eight characters are compared, and they are "PRINTER1" for both names. The
    // first match is removed, so asking for PRINTER1Y takes out PRINTER1X and PRINTER1Y stays.
    remove_selection(list, "PRINTER1Y");
    EXPECT_EQ(names_of(list), (std::vector<std::string>{"PRINTER1Y"}));
}

TEST(Selection, AddStopsAtTheCapacityAndClearKeepsSlots) {
    SelectionList list{0, 4, {}, {}};
    for (const char* n : {"A", "B", "C", "D", "E"}) add_selection(list, n);
    EXPECT_EQ(list.count, 4);
    // Four names of ten columns each; the fifth left no trace in the summary either.
    EXPECT_EQ(std::strlen(list.summary), 40u);
    clear_selection(list);
    EXPECT_EQ(list.count, 0);
    EXPECT_STREQ(list.summary, "");
    // Clearing sets the count to 0 and empties the summary but does not wipe the slots. Code that
    // walks the slots must therefore stop at count.
    EXPECT_STREQ(list.slots[0], "A");
}

TEST_F(ConfigTest, OverlongLinesArriveInPieces) {
    // The first piece of 127 characters is a selection line; the next piece begins with the
    // 128th character and counts as a line of its own.
    std::string line = "Display Options:  " + std::string(109, 'N') + "Use Color: No" +
                       std::string(200, ',') + "\n";
    // The label and its two blanks are 18 characters, which with 109 N make 127. The second piece
    // begins with "Use Color: No" and the third holds only commas and is ignored. The output line
    // after it shows that the reader is back in step with the real lines.
    dir.put("ZV.CFG", line + "Output Devices: P\n");
    read_config();
    ASSERT_EQ(setup_settings.display_selection.count, 1);
    EXPECT_EQ(std::string(setup_settings.display_selection.slots[0]), std::string(15, 'N'));
    EXPECT_EQ(setup_settings.display_attributes[0], NO);
    EXPECT_EQ(names_of(setup_settings.output_selection), (std::vector<std::string>{"P"}));
}

TEST_F(ConfigTest, GarbageNeverWritesOutsideTheFields) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        int n = static_cast<int>(rng() % 2000);
        const char alphabet[] = "DOSUBl:, \r\n\x1a";
        for (int i = 0; i < n; ++i) {
            // Half of the bytes come from the characters that mean something to the reader, so
            // that many lines get past the first check; the others may be any value, zero
            // included. The - 1 leaves out the terminator of the array.
            bytes += rng() % 2 ? alphabet[rng() % (sizeof alphabet - 1)]
                               : static_cast<char>(rng() % 256);
        }
        dir.put("ZV.CFG", bytes);
        setup_settings = SetupSettings{};
        read_config();
        for (const SelectionList* list :
             {&setup_settings.display_selection, &setup_settings.output_selection}) {
            ASSERT_GE(list->count, 0);
            ASSERT_LE(list->count, list->capacity);
            // Every name takes ten columns in the summary, whatever its bytes, so length and count
            // must agree: three names make 30.
            ASSERT_EQ(std::strlen(list->summary), static_cast<std::size_t>(10 * list->count));
            for (int k = 0; k < list->count; ++k) ASSERT_LE(std::strlen(list->slots[k]), 15u);
        }
        for (auto* value : setup_settings.display_attributes) {
            // The pointers themselves are compared: even after garbage each value must be one of
            // the two shared texts.
            ASSERT_TRUE(value == YES || value == NO);
        }
    }
}

TEST_F(ConfigTest, CtrlZEndsTheFile) {
    // The escape \x1a ends before the S only because S is not a hexadecimal digit. Text beginning
    // with a letter from A to F would be taken into it and would need a literal of its own.
    dir.put("ZV.CFG", "Use Color: No\n\x1aSlow Redisplay: No\n");
    read_config();
    EXPECT_EQ(attributes(), "No Yes Yes Yes ");
}

TEST_F(ConfigTest, NewFileKeepsThePermissionsOfTheOldOne) {
    dir.put("ZV.CFG", "Use Color: No\n");
    chmod("ZV.CFG", 0640);
    ASSERT_EQ(write_config(), 0);
    struct stat st {};
    ASSERT_EQ(stat("ZV.CFG", &st), 0);
    // The mask drops the file type bits, which stat returns in the same field.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(ConfigTest, LowerCaseFileNameIsFoundAndReplaced) {
    dir.put("zv.cfg", "Use Color: No\n");
    read_config();
    EXPECT_EQ(setup_settings.display_attributes[0], NO);
    ASSERT_EQ(write_config(), 0);
    // One entry means that the lower-case file itself was replaced and no ZV.CFG was made beside
    // it.
    EXPECT_EQ(dir.entry_count(), 1);
    // The first line has 28 characters, so the 29th is the CR of its line end.
    EXPECT_EQ(dir.get("zv.cfg").substr(0, 29), "\" Zandrel configuration file\r");
}

// Runs write_config in a child process whose files may grow to `limit` bytes at most, as on a
// disk that fills up while the file is written. Returns write_config's result (0 or errno).
int write_with_file_size_limit(rlim_t limit) {
    pid_t pid = fork();
    if (pid == 0) {
        // By default this signal ends the process when a file passes the limit. Ignored, it lets
        // the write fail with EFBIG, which write_config can return.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl {
            limit, limit
        };
        setrlimit(RLIMIT_FSIZE, &rl);
        // _exit skips destructors and exit handlers, so the child does not flush output it
        // inherited from the parent. The status carries only eight bits, enough for the error
        // numbers tested here.
        _exit(write_config());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    return WEXITSTATUS(status);
}

TEST_F(ConfigTest, FullDiskKeepsTheOldFile) {
    const std::string old = crlf("Use Color: No\nDisplay Options: EGA\n");
    dir.put("ZV.CFG", old);
    // The child gets a copy of the settings when it is forked, so they must be read before.
    read_config();
    // The file may not grow: EFBIG, the reason shown to the user.
    EXPECT_EQ(write_with_file_size_limit(100), EFBIG);
    EXPECT_EQ(dir.get("ZV.CFG"), old);
    EXPECT_EQ(dir.entry_count(), 1);
    // With room enough the same settings are written whole.
    EXPECT_EQ(write_with_file_size_limit(1000), 0);
    // The text is some 230 bytes with its CR LF line ends, over the first limit and well under the
    // second. config_text itself has plain line feeds, hence crlf.
    EXPECT_EQ(dir.get("ZV.CFG"), crlf(config_text()));
    EXPECT_NE(config_text().find("Display Options:             EGA\n"), std::string::npos);
}

TEST_F(ConfigTest, FileThatCannotBeCreatedIsAFailure) {
    dir.put("ZV.CFG", "Use Color: No\n");
    // A directory nobody may write to. Root may write anywhere, so the write runs as an
    // unprivileged user where the test has the power to become one.
    chmod(dir.path().c_str(), 0555);
    pid_t pid = fork();
    if (pid == 0) {
        // Status 255 means that the change of user failed. It differs from EACCES, so the test
        // then fails instead of trying the write as root.
        if (geteuid() == 0 && setuid(65534) != 0) _exit(255);
        _exit(write_config());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The mode is restored before the first ASSERT, which would leave the test at once and with it
    // a directory that cannot be emptied.
    chmod(dir.path().c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), EACCES);
    EXPECT_EQ(dir.get("ZV.CFG"), "Use Color: No\n");
    EXPECT_EQ(dir.entry_count(), 1);
}

// Runs write_config in a child process as an unprivileged user where the test has the power to
// become one (root may write to every file). Returns write_config's result (0 or errno).
int write_as_unprivileged_user() {
    pid_t pid = fork();
    if (pid == 0) {
        // The group goes first: once the user is no longer root, setgid would be refused.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(255);
        _exit(write_config());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 255);
    // A child ended by a signal has no exit status; -1 matches neither 0 nor an error number.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ConfigTest, ReadOnlyFileIsNotReplaced) {
    // The directory lets anyone make files; ZV.CFG itself may not be written to.
    chmod(dir.path().c_str(), 0777);
    dir.put("ZV.CFG", "Use Color: No\n");
    chmod("ZV.CFG", 0444);
    EXPECT_EQ(write_as_unprivileged_user(), EACCES);
    EXPECT_EQ(dir.get("ZV.CFG"), "Use Color: No\n");
    EXPECT_EQ(dir.entry_count(), 1);
    // Once it may be written to, the same user replaces it.
    chmod("ZV.CFG", 0666);
    EXPECT_EQ(write_as_unprivileged_user(), 0);
    EXPECT_EQ(dir.get("ZV.CFG"), crlf(config_text()));
    EXPECT_EQ(dir.entry_count(), 1);
}

}  // namespace
}  // namespace zv::setup
