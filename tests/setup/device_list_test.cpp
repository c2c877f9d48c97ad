// Reading device list files and marking the entries ZV.CFG names, on real files.
#include "setup/device_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "setup/config.h"
#include "setup/screen/headless_pc.h"
#include "setup/screen/text_screen.h"
#include "test_dir.h"
#include "tests/support/files.h"

namespace zv::setup {
namespace {

using testing::crlf;
using testing::CurrentTempDir;

// A compact picture of a list: each group as "title[d1|d2|d3|d4]{label=name(d1|d2|d3|d4)...}".
std::string describe(const DeviceList& list) {
    // The result keeps the order of the lists, so one string comparison checks titles, entries,
    // names and descriptions together, and a mismatch prints the whole list.
    std::string out;
    for (const auto& g : list.groups) {
        out += g.title + "[";
        // The bar goes before every line but the first. A line the file did not fill shows as a
        // single blank, while an empty description record shows as nothing, so "(| | | )" means
        // one empty record and three unfilled lines.
        for (int i = 0; i < DESCRIPTION_LINES; ++i) out += (i ? "|" : "") + g.description[i];
        out += "]{";
        for (const auto& e : g.entries) {
            out += e.label + "=" + e.device_name + "(";
            for (int i = 0; i < DESCRIPTION_LINES; ++i) out += (i ? "|" : "") + e.description[i];
            out += ")";
        }
        out += "}";
    }
    return out;
}

class DeviceListTest : public ::testing::Test {
  protected:
    // The settings are a global that read_config() changes, so each test starts from the defaults
    // whatever ran before it.
    void SetUp() override { setup_settings = SetupSettings{}; }
    // Puts the body into TEST.DEV, reads it back into a fresh list and returns its picture. The
    // return value, group_count and the size of groups must all agree with the expected number; a
    // mismatch is reported, but the picture is still returned.
    std::string load(const std::string& body, int expected_groups) {
        dir.put("TEST.DEV", body);
        DeviceList list;
        EXPECT_EQ(load_device_list("TEST.DEV", list), expected_groups) << body;
        EXPECT_EQ(list.group_count, expected_groups);
        EXPECT_EQ(list.groups.size(), static_cast<std::size_t>(expected_groups));
        return describe(list);
    }
    // Its directory is the current one during the test, which is why files put here are found by
    // their bare names.
    CurrentTempDir dir;
};

TEST_F(DeviceListTest, WellFormedFile) {
    const std::string text =
        "PREPARO-1.0\n"
        "2\n"
        "$Colour Screens\n"
        "\"group line\n"
        "%EGA 16\n"
        "!EGA\n"
        "\"EGA 640x350\n"
        "\"16 colours\n"
        "%VGA 16\n"
        "!VGA\n"
        "$Mono\n"
        "%Hercules\n"
        "!HERC\n"
        "\"720x348\n";
    const std::string expected =
        "Colour Screens[group line| | | ]{EGA 16=EGA(EGA 640x350|16 colours| | )"
        "VGA 16=VGA( | | | )}"
        "Mono[ | | | ]{Hercules=HERC(720x348| | | )}";
    EXPECT_EQ(load(text, 2), expected);
    // With CR LF line ends the picture must be the same, so no CR may stay at the end of a title,
    // label, name or description.
    EXPECT_EQ(load(crlf(text), 2), expected);
}

TEST_F(DeviceListTest, LayoutOfTheGroups) {
    std::string text = "PREPARO-1.0\n3\n";
    // The file announces 3 groups but holds four, and four are expected: the records decide, not
    // the number.
    for (int entries : {1, 6, 7, 35}) {
        text += "$G\n";
        for (int i = 0; i < entries; ++i) text += "%L\n!N\n";
    }
    dir.put("TEST.DEV", text);
    DeviceList list;
    ASSERT_EQ(load_device_list("TEST.DEV", list), 4);
    // The bottom row follows from the entries until six of them fill the box: 1 entry gives 13 + 1
    // + 1 = 15, 6 give 13 + 6 + 1 = 20, and 7 or 35 still give 20.
    const int expected_bottom[] = {15, 20, 20, 20};
    const int expected_count[] = {1, 6, 7, 35};
    for (int g = 0; g < 4; ++g) {
        const auto& group = list.groups[g];
        // Neighbouring groups share an edge column: the first spans 5 to 17, the second 17 to 29,
        // the fourth 41 to 53.
        EXPECT_EQ(group.left_column, 5 + 12 * g);
        EXPECT_EQ(group.right_column, 17 + 12 * g);
        EXPECT_EQ(group.top_row, 13);
        EXPECT_EQ(group.entry_count, expected_count[g]);
        EXPECT_EQ(group.bottom_row, expected_bottom[g]);
    }
}

struct RecordCase {
    const char* what;
    std::string body;  // after the revision line
    // The count the reader must return, which may differ from the number written in the body.
    int groups;
    std::string expected;
};

// Odd sequences and what they turn into. A fifth description after a title is dropped, but after
// an entry it ends the group and its text becomes the next title, hence "5[". A description
// directly after a label is used up as the name record, so the name stays empty and the next
// description is the entry's first.
const RecordCase RECORD_SEQUENCES_CASES[] = {
    {"comment between label and name", "1\n$G\n%L\nnot a record\n\n  !x\n!N\n", 1,
     "G[ | | | ]{L=N( | | | )}"},
    {"five descriptions after a title", "1\n$G\n\"1\n\"2\n\"3\n\"4\n\"5\n%L\n!N\n", 1,
     "G[1|2|3|4]{L=N( | | | )}"},
    {"five descriptions after an entry end the group",
     "1\n$G\n%L\n!N\n\"1\n\"2\n\"3\n\"4\n\"5\n%M\n!O\n", 2,
     "G[ | | | ]{L=N(1|2|3|4)}5[ | | | ]{M=O( | | | )}"},
    {"description in place of the name record", "1\n$G\n%L\n\"used\n\"d1\n%M\n!O\n", 1,
     "G[ | | | ]{L=(d1| | | )M=O( | | | )}"},
    {"last record without a newline", "1\n$G\n%L\n!N\n\"last", 1, "G[ | | | ]{L=N(last| | | )}"},
    {"no number", "$G\n%L\n!N\n", 1, "G[ | | | ]{L=N( | | | )}"},
    {"number on the first record line", "  \n\n 42$G\n%L\n!N\n", 1, "G[ | | | ]{L=N( | | | )}"},
    {"signed number and text after it", "-7 groups\n$G\n%L\n!N\n", 1, "G[ | | | ]{L=N( | | | )}"},
    {"records skipped before the first label", "1\n$G\n!stray\n$other\n%L\n!N\n", 1,
     "G[ | | | ]{L=N( | | | )}"},
    {"empty record texts", "1\n$\n%\n!\n\"\n", 1, "[ | | | ]{=(| | | )}"},
    {"no groups at all", "1\ncomment only\n", 0, ""},
    {"a title skipped on the way to the first label", "1\n$A\n\"d\n$B\n%L\n!N\n", 1,
     "A[d| | | ]{L=N( | | | )}"},
    {"group without entries is left out", "1\n$G\n%L\n!N\n$Tail\n\"d\n", 1,
     "G[ | | | ]{L=N( | | | )}"},
};

// googletest finds this overload through the namespace of the type and prints the short text in
// place of the raw bytes of the struct.
void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << c.what;
}

class RecordSequences : public DeviceListTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RecordSequences, AreReadAsTheGroupsAndEntries) {
    const auto& c = GetParam();
    EXPECT_EQ(load("PREPARO-1.0\n" + c.body, c.groups), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordSequences, ::testing::ValuesIn(RECORD_SEQUENCES_CASES),
                         [](const auto& info) {
                             // googletest wants unique test names without blanks or punctuation,
                             // so the free text is passed through case_name along with its index.
                             return zv::test::case_name(info.index, info.param.what);
                         });

TEST_F(DeviceListTest, TwoLabelsInARowUseUpTheSecond) {
    // The record after a label is used up whatever it is; "!O" then starts a group of its own,
    // which skips the title "$H" on its way to its first label.
    EXPECT_EQ(load("PREPARO-1.0\n1\n$G\n%L\n%M\n!O\n$H\n%P\n!Q\n", 2),
              "G[ | | | ]{L=( | | | )}O[ | | | ]{P=Q( | | | )}");
}

// The label line has 1 + 200 characters and arrives as pieces of 79, 79 and 43. The name line has
// exactly 79 before the quote, so the quote begins a new piece and is taken as a description
// record.
TEST_F(DeviceListTest, HugeLinesArriveIn79CharacterPieces) {
    std::string label(200, 'x');
    std::string text =
        "PREPARO-1.0\n1\n$G\n%" + label + "\n!N" + std::string(77, 'n') + "\"piece\n";
    dir.put("TEST.DEV", text);
    DeviceList list;
    // A fatal check, since the list is indexed right after it.
    ASSERT_EQ(load_device_list("TEST.DEV", list), 1);
    const auto& e = list.groups[0].entries;
    ASSERT_EQ(e.size(), 1u);
    // One of the 79 characters is the "%" mark, which leaves 78 for the label.
    EXPECT_EQ(e[0].label, std::string(78, 'x'));
    // The further pieces of x's are no records; the second piece of the name line is one.
    EXPECT_EQ(e[0].device_name, "N" + std::string(77, 'n'));
    EXPECT_EQ(e[0].description[0], "piece");
}

TEST_F(DeviceListTest, TablesAreCappedAndTheRestIsReadAndDropped) {
    std::string text = "PREPARO-1.0\n20\n";
    for (int g = 0; g < 20; ++g) {
        text += "$Group" + std::to_string(g) + "\n";
        // Only the first group overflows the entry table; the later ones are small, so they show
        // whether reading is still in step after the surplus.
        for (int i = 0; i < (g == 0 ? 5000 : 2); ++i) {
            text += "%L" + std::to_string(i) + "\n!N" + std::to_string(i) + "\n\"d\n";
        }
    }
    dir.put("TEST.DEV", text);
    DeviceList list;
    ASSERT_EQ(load_device_list("TEST.DEV", list), MAX_GROUPS);
    EXPECT_EQ(list.groups[0].entry_count, MAX_ENTRIES);
    // Labels count from 0, so L34 is the 35th entry: the first ones are kept and the later ones
    // dropped.
    EXPECT_EQ(list.groups[0].entries.back().label, "L34");
    // The surplus entries of Group0 must be used up without starting groups of their own, or
    // another title would stand here.
    EXPECT_EQ(list.groups[1].title, "Group1");
    EXPECT_EQ(list.groups[14].title, "Group14");
    // Past the six groups one screen shows, the columns start over at the left.
    EXPECT_EQ(list.groups[6].left_column, 5);
    // Index 14 is the third group of its screen, as 14 = 2 * 6 + 2, so its left column is 5 + 24 =
    // 29.
    EXPECT_EQ(list.groups[14].left_column, 5 + 12 * 2);
}

TEST_F(DeviceListTest, MissingFileIsMinusOne) {
    DeviceList list;
    // -1 tells a file that cannot be read from one that holds no groups, which gives 0.
    EXPECT_EQ(load_device_list("NOSUCH.DEV", list), -1);
    // A directory of that name cannot be read either.
    std::filesystem::create_directory(dir.path() / "DIR.DEV");
    EXPECT_EQ(load_device_list("DIR.DEV", list), -1);
}

TEST_F(DeviceListTest, NameIsFoundWithoutRegardToCase) {
    dir.put("display.dev", "PREPARO-1.0\n1\n$G\n%L\n!N\n");
    DeviceList list;
    EXPECT_EQ(load_device_list(DISPLAY_FILE, list), 1);
}

// The program directory stands in for a current directory without the file.
TEST_F(DeviceListTest, ProgramDirectoryWhenTheCurrentOneHasNone) {
    CurrentTempDir program;  // made current; the test's own directory is current again below
    std::filesystem::current_path(dir.path());
    program.put("plot.dev", "PREPARO-1.0\n1\n$Program\n%L\n!FROMPROGRAM\n");
    program_directory = program.path().string() + "/";
    DeviceList list;
    EXPECT_EQ(load_device_list(PLOT_FILE, list), 1);
    EXPECT_EQ(describe(list), "Program[ | | | ]{L=FROMPROGRAM( | | | )}");
    // A file in the current directory comes first.
    dir.put("PLOT.DEV", "PREPARO-1.0\n1\n$Current\n%L\n!FROMCURRENT\n");
    EXPECT_EQ(load_device_list(PLOT_FILE, list), 1);
    EXPECT_EQ(describe(list), "Current[ | | | ]{L=FROMCURRENT( | | | )}");
    // One that cannot be read there gives way to the program directory's.
    std::filesystem::remove(dir.path() / "PLOT.DEV");
    // The file has to be removed first, because a directory cannot be created under a name that is
    // taken.
    std::filesystem::create_directory(dir.path() / "PLOT.DEV");
    EXPECT_EQ(load_device_list(PLOT_FILE, list), 1);
    EXPECT_EQ(list.groups[0].title, "Program");
    // Neither directory has it.
    EXPECT_EQ(load_device_list(DISPLAY_FILE, list), -1);
    // With no program directory set, only the unreadable PLOT.DEV in the current directory is
    // left. Clearing the global also keeps this path out of the tests that follow.
    program_directory.clear();
    EXPECT_EQ(load_device_list(PLOT_FILE, list), -1);
}

struct RevisionCase {
    std::string file;
    // The part of the first line that the message repeats in its parentheses.
    std::string shown;
};

// The revision must match exactly: a blank before or after it, other letter case or another number
// is refused, and so is an empty file. The line end is not part of the comparison or the message,
// and a line of 100 characters is shown as its first piece of 79.
const RevisionCase WRONG_REVISION_LINE_CASES[] = {
    {"PREPARO-1.0 \n$G\n", "PREPARO-1.0 "},
    {"preparo-1.0\n", "preparo-1.0"},
    {"PREPARO-1.1\r\n", "PREPARO-1.1"},
    {" PREPARO-1.0\n", " PREPARO-1.0"},
    {"", ""},
    {std::string(100, 'R') + "\n", std::string(79, 'R')},
};

void PrintTo(const RevisionCase& c, std::ostream* os) {
    *os << c.shown;
}

class WrongRevisionLine : public DeviceListTest,
                          public ::testing::WithParamInterface<RevisionCase> {};

// EXPECT_EXIT runs the block in a child process and matches only stderr, so the child sends stdout
// to a file for the parent to read. Should load_device_list return, the child leaves with status 0
// and the check for status 1 fails.
TEST_P(WrongRevisionLine, EndsTheProgram) {
    const auto& c = GetParam();
    dir.put("TEST.DEV", c.file);
    std::string out = (dir.path() / "out.txt").string();
    EXPECT_EXIT(
        {
            std::freopen(out.c_str(), "w", stdout);
            textscreen::HeadlessPc machine;
            machine.push_key('x');
            textscreen::use_pc(machine);
            DeviceList list;
            load_device_list("TEST.DEV", list);
            std::fflush(stdout);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "");
    // The child has ended by now, so the file holds all it printed.
    std::string printed = dir.get("out.txt");
    EXPECT_NE(printed.find("PREPARO 1.0 - Zandrel Vuvu configuration set-up\nText file revision (" +
                           c.shown +
                           ")\nProgram revision "
                           "(PREPARO-1.0)\nProgram aborted ..."),
              std::string::npos)
        << printed;
}

INSTANTIATE_TEST_SUITE_P(Cases, WrongRevisionLine, ::testing::ValuesIn(WRONG_REVISION_LINE_CASES),
                         [](const auto& info) {
                             return zv::test::case_name(info.index, info.param.shown);
                         });

TEST_F(DeviceListTest, ChosenNamesMarkEveryEntryThatCarriesThem) {
    dir.put("DISPLAY.DEV",
            "PREPARO-1.0\n2\n$A\n%ega\n!EGA\n%cga\n!CGA\n%empty\n\"d\n$B\n%ega too\n!EGA\n"
            "%lower\n!vga\n");
    dir.put("PLOT.DEV", "PREPARO-1.0\n1\n$P\n%plot\n!PLOTTER\n%epson\n!EPSON\n");
    // The global lists are filled here because mark_chosen_entries() takes no arguments and works
    // on them and on setup_settings. Lists and configuration must both be read before it is
    // called.
    ASSERT_EQ(load_device_list(DISPLAY_FILE, display_list), 2);
    ASSERT_EQ(load_device_list(PLOT_FILE, output_list), 1);
    dir.put("ZV.CFG", "Display Options: EGA,VGA,,NOSUCH\nOutput Devices: EPSON,EGA\n");
    read_config();
    // Each selection applies to its own list: EGA among the output devices matches no entry of
    // PLOT.DEV, and EPSON is not looked for among the displays.
    mark_chosen_entries();
    auto mark = [](const DeviceList& l, int g, int e) {
        return l.groups[g].entries[e].selection_mark;
    };
    EXPECT_EQ(mark(display_list, 0, 0), CHOSEN_MARK);
    EXPECT_EQ(mark(display_list, 0, 1), 0);
    EXPECT_EQ(mark(display_list, 0, 2), 0);  // no device name: never chosen
    EXPECT_EQ(mark(display_list, 1, 0), CHOSEN_MARK);
    EXPECT_EQ(mark(display_list, 1, 1), 0);  // names compare with their letter case
    EXPECT_EQ(mark(output_list, 0, 0), 0);
    EXPECT_EQ(mark(output_list, 0, 1), CHOSEN_MARK);
    // A chosen name no entry carries stays chosen.
    EXPECT_EQ(setup_settings.display_selection.count, 3);
    // The empty name between the two commas takes no slot, so EGA, VGA and NOSUCH stand in slots 0
    // to 2.
    EXPECT_STREQ(setup_settings.display_selection.slots[2], "NOSUCH");
    // Marks are set, never cleared.
    clear_selection(setup_settings.display_selection);
    // The selection is empty now, so the mark checked next can only be left from the first call.
    mark_chosen_entries();
    EXPECT_EQ(mark(display_list, 0, 0), CHOSEN_MARK);
}

TEST_F(DeviceListTest, ShippedListsNameTheShippedDevices) {
    const std::string data = std::string(ZV_SOURCE_DIR) + "/data/";
    for (const char* file : {"DISPLAY.DEV", "PLOT.DEV"}) {
        DeviceList list;
        // More than 0 rules out both an unreadable file (-1) and a list without groups (0).
        ASSERT_GT(load_device_list((data + file).c_str(), list), 0) << file;
        ASSERT_LE(list.group_count, GROUPS_PER_SCREEN);
        for (const auto& g : list.groups) {
            for (const auto& e : g.entries) {
                // Adds the label to the message of a failing check, which would otherwise not tell
                // the entry.
                SCOPED_TRACE(e.label);
                EXPECT_LE(e.label.size(), 10u);
                EXPECT_LE(e.device_name.size(), 8u);
                EXPECT_FALSE(e.device_name.empty());
                // A single blank is what an unfilled line holds, so this asks for at least one
                // description record per entry.
                EXPECT_NE(e.description[0], " ");
                for (const auto& line : e.description) EXPECT_LE(line.size(), 66u);
            }
        }
    }
}

// Every device parameter file shipped beside the program is offered, and in the right list:
// the screens (UNIT 0 and 1) in DISPLAY.DEV, plotters and printers (UNIT 2 to 4) in PLOT.DEV.
TEST_F(DeviceListTest, ShippedListsOfferEveryShippedDevice) {
    namespace fs = std::filesystem;
    const fs::path data = fs::path(ZV_SOURCE_DIR) / "data";
    // Index 0 is for screens and 1 for plotters and printers, as in files. Being sets, they count
    // a device once even if several entries carry its name.
    std::set<std::string> offered[2];
    const char* files[2] = {"DISPLAY.DEV", "PLOT.DEV"};
    for (int k = 0; k < 2; ++k) {
        DeviceList list;
        ASSERT_GT(load_device_list((data / files[k]).c_str(), list), 0) << files[k];
        for (const auto& g : list.groups) {
            for (const auto& e : g.entries) offered[k].insert(e.device_name);
        }
    }
    std::set<std::string> wanted[2];
    for (const auto& file : fs::directory_iterator(data)) {
        if (file.path().extension() != ".CFG") continue;
        std::ifstream in(file.path());
        std::string line;
        // Stays -1 if no line matches, which the check after the loop reports.
        int unit = -1;
        while (std::getline(in, line)) {
            // A blank in the format matches any run of blanks, even none, so "UNIT=3" is read as
            // well as "  UNIT = 3". The first match ends the search.
            if (std::sscanf(line.c_str(), " UNIT = %d", &unit) == 1) break;
        }
        ASSERT_GE(unit, 0) << file.path() << " has no UNIT line";
        // The stem is the device name to look for: EGA.CFG with unit 1 would put "EGA" into the
        // first set, and a unit of 2 or more puts the name into the second.
        wanted[unit <= 1 ? 0 : 1].insert(file.path().stem().string());
    }
    // Without these two checks a data directory that yields no devices of one kind could go
    // unnoticed as the cause of a mismatch.
    ASSERT_FALSE(wanted[0].empty());
    ASSERT_FALSE(wanted[1].empty());
    for (int k = 0; k < 2; ++k) {
        // Equality works both ways: a parameter file no entry offers fails, and so does an entry
        // whose name has no parameter file of that kind.
        EXPECT_EQ(offered[k], wanted[k]) << files[k];
    }
}

}  // namespace
}  // namespace zv::setup
