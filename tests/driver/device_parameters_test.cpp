/*
 * Checks how a device parameter file turns into the driver's settings. The helpers are tried first
 * with tables of cases: reading numbers, splitting a line at its "=", storing counted strings and
 * looking up keywords. Whole files then go through read_device_parameters, and the tests look at
 * what it leaves in unit_kind, in the global screen, plotter and raster settings and on the
 * console. These globals outlive a call, so the loop over bad files resets the driver before each
 * one. The last test reads the shipped files with the same helpers.
 */
#include "driver/device_parameters.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>

#include "driver/backends/plotter_settings.h"
#include "driver/backends/raster_settings.h"
#include "driver/backends/screen_settings.h"
#include "driver/data_file.h"
#include "driver/errors.h"
#include "driver/heap.h"
#include "tests/driver/test_support.h"

using namespace zv::driver;
using zv::test::exit_code_of;
using zv::test::TempDir;

namespace {

struct ParameterFile : zv::test::DriverDirTest {
    // Reads the file and returns the exit code (-1 when it returned normally).
    int read(const std::string& text, const std::string& name = "DEV.CFG") {
        dir.put(name, text);
        // An error ends the driver with 100 plus its number, so error 1 shows up as 101 and error
        // 13 as 113. The settings read before such an end stay in the globals and can still be
        // examined.
        return exit_code_of([&] { read_device_parameters("DEV.CFG"); });
    }
};

// The first byte holds the length and the text follows without needing a terminator: the bytes 2,
// 'S', 'P' give "SP".
std::string counted(const std::uint8_t* field) {
    return std::string(reinterpret_cast<const char*>(field + 1), field[0]);
}

}  // namespace

struct ScreenNumbersCase {
    const char* text;
    std::uint16_t value;
};

// Results keep their low 16 bits: 70000 - 65536 = 4464, and $12345 becomes 0x2345. Digits before
// the dollar do not count, so 1$0A is 0x0A, and reading stops at the first character that does not
// fit, so $$10 is 0 and +12x is 12.
const ScreenNumbersCase SCREEN_NUMBERS_CASES[] = {
    {"$3F", 0x3F},   {"3F", 3},      {"0$B800", 0xB800}, {" \t$ 0x1a", 0x1A},
    {"$-1", 0xFFFF}, {"-2", 0xFFFE}, {"70000", 4464},    {"$12345", 0x2345},
    {"", 0},         {"$", 0},       {"abc", 0},         {"+12x", 12},
    {"$$10", 0},     {"1$0A", 0x0A},
};

void PrintTo(const ScreenNumbersCase& c, std::ostream* os) {
    *os << c.text;
}

class ScreenNumbers : public ::testing::Test,
                      public ::testing::WithParamInterface<ScreenNumbersCase> {};

TEST_P(ScreenNumbers, ReadHexAfterDollarElseDecimal) {
    const auto& c = GetParam();
    EXPECT_EQ(parse_screen_number(c.text), c.value) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenNumbers, ::testing::ValuesIn(SCREEN_NUMBERS_CASES),
                         [](const auto& info) {
                             // Texts such as "$" or "" would not do as test names, so the helper
                             // gets the position in the table as well.
                             return zv::test::case_name(info.index, info.param.text);
                         });

TEST(ParseNumber, DecimalNumbersStopAtADollar) {
    // Gives 0 because no digit comes before the dollar; parse_screen_number reads the same text as
    // 0x3F.
    EXPECT_EQ(parse_decimal("$3F"), 0);
}

struct SplitParameterCase {
    const char* line;
    const char* key;
    const char* value;
};

// In keys the blanks go and letters become capitals, but a tab stays. Values lose leading blanks
// and the line end and keep trailing blanks. The first "=" divides the line. Without one the whole
// line is the key, line end included, so "HIGH\n" does not equal the keyword HIGH.
const SplitParameterCase SPLIT_PARAMETER_CASES[] = {
    {"unit = 2\n", "UNIT", "2"},
    {"UN IT=2\n", "UNIT", "2"},
    {"Pen Dwn =  ;PD  \n", "PENDWN", ";PD  "},
    {"CLSPTH=\n", "CLSPTH", ""},
    {"HIGH\n", "HIGH\n", ""},
    {"A\tB=1\n", "A\tB", "1"},
    {"x=a=b\n", "X", "a=b"},
    {"reg$0a=1", "REG$0A", "1"},
};

void PrintTo(const SplitParameterCase& c, std::ostream* os) {
    *os << c.line;
}

class SplitParameter : public ::testing::Test,
                       public ::testing::WithParamInterface<SplitParameterCase> {};

TEST_P(SplitParameter, NormalisesKeyAndTrimsValue) {
    const auto& c = GetParam();
    char line[80];
    // The function takes a writable line, so the constant text is copied first. Texts in the table
    // must stay below 80 characters to fit with their terminator.
    std::strcpy(line, c.line);
    char *key, *value;
    split_parameter(line, key, value);
    EXPECT_STREQ(key, c.key) << c.line;
    EXPECT_STREQ(value, c.value) << c.line;
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitParameter, ::testing::ValuesIn(SPLIT_PARAMETER_CASES),
                         [](const auto& info) {
                             return zv::test::case_name(info.index, info.param.line);
                         });

struct StoreCountedCase {
    std::string value;
    std::size_t capacity;
    std::string stored;
};

// The first FFh becomes CR, and LF takes the place after it. In the middle of a text LF replaces
// the next character, so A, FFh, B, C is stored as A, CR, LF, C with the count still 4; at the end
// the count grows by one. A second FFh stays as it is. The literals are split because B and C
// would otherwise be read as further hex digits.
const StoreCountedCase STORE_COUNTED_CASES[] = {
    {";PD ", 20, ";PD "},
    {"", 20, ""},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 20, "ABCDEFGHIJKLMNOPQRST"},
    {"IN;\xff", 79, "IN;\r\n"},
    {"A\xff"
     "BC",
     20, "A\r\nC"},
    {"A\xff"
     "B\xff",
     20, "A\r\n\xff"},
    // A final FFh on the field's last place keeps its LF in the spare byte.
    {std::string(19, 'x') + "\xff", 20, std::string(19, 'x') + "\r\n"},
};

void PrintTo(const StoreCountedCase& c, std::ostream* os) {
    *os << c.value;
}

class StoreCounted : public ::testing::Test,
                     public ::testing::WithParamInterface<StoreCountedCase> {};

TEST_P(StoreCounted, CountsTextAndTurnsFirstFfIntoCrLf) {
    const auto& c = GetParam();
    // Room for the largest capacity in the table: 1 count byte + 79 + 1 spare byte = 81, and one
    // more byte at index 81 as the guard. A larger capacity in the table needs a larger field.
    std::uint8_t field[82];
    std::memset(field, 0xEE, sizeof field);
    store_counted(field, c.value.c_str(), c.capacity);
    EXPECT_EQ(counted(field), c.stored) << c.value;
    // Nothing is written past count byte + capacity + spare byte.
    EXPECT_EQ(field[c.capacity + 2], 0xEE);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreCounted, ::testing::ValuesIn(STORE_COUNTED_CASES),
                         [](const auto& info) {
                             return zv::test::case_name(info.index, info.param.value);
                         });

TEST(FindKeyword, ExactMatchOrMinusOne) {
    // The empty string ends the table and is not an entry, so a search for "" must give -1 and not
    // 3. Capitals are required because split_parameter has already converted the key.
    const char* const table[] = {"DPIH", "DPIV", "WIDTH", ""};
    EXPECT_EQ(find_keyword(table, "DPIV"), 1);
    EXPECT_EQ(find_keyword(table, "DPI"), -1);
    EXPECT_EQ(find_keyword(table, "dpih"), -1);
    EXPECT_EQ(find_keyword(table, ""), -1);
}

TEST_F(ParameterFile, ScreenFileFillsHighUntilLowAndDerivesColourCounts) {
    // Values go to the high settings until a LOW line with "=" switches to the low ones. A
    // register number follows the number rules above: REG$0A is 10, REG12 is 12, and REG without a
    // number is 0. Numbers beyond 24 are ignored.
    int code = read(
        "! EGA-like screen\r\n"
        "unit = 0\r\n"
        "\r\n"
        "COLOR = $3F\r\n"
        " COLOR = $11\r\n"   // begins with a blank: a remark
        "\tCOLOR = $12\r\n"  // and with a tab
        "GRAFBASE = 0$B800\r\n"
        "REG$0A = $14\r\n"
        "REG12 = 7\r\n"
        "REG = 9\r\n"
        "REG25 = 1\r\n"
        "REG$FFFF = 1\r\n"
        "EGAMODE = TRUE\r\n"
        "PIXELPERBYTE = 2\r\n"
        "LOW =\r\n"
        "EGAMODE = hercules\r\n"
        "HIGH\r\n"  // no "=": ignored, LOW stays selected
        "PIXELPERBYTE = 4\r\n"
        "EGAMODE = 1\r\n"
        "BIOSMODE = $104\r\n"
        "SNAPSHOT = shot.png\r\n");
    EXPECT_EQ(code, -1);
    EXPECT_EQ(unit_kind, UnitKind::SCREEN_HIGH);
    EXPECT_EQ(screen_settings.high.COLOR, 0x3F);
    EXPECT_EQ(screen_settings.high.GRAFBASE, 0xB800);
    EXPECT_EQ(screen_settings.high.crtc_registers[10], 0x14);
    EXPECT_EQ(screen_settings.high.crtc_registers[12], 7);
    EXPECT_EQ(screen_settings.high.crtc_registers[0], 9);
    EXPECT_EQ(screen_settings.high.crtc_registers[24], 0xFF);  // default kept, REG25 ignored
    EXPECT_EQ(screen_settings.high.EGAMODE, 1);
    EXPECT_EQ(screen_settings.high.colour_count, 16);
    EXPECT_EQ(screen_settings.low.PIXELPERBYTE, 4);
    EXPECT_EQ(screen_settings.low.EGAMODE, 0);
    // The mode is kept in one byte, so $104 loses its upper part and becomes 0x04.
    EXPECT_EQ(screen_settings.low.BIOSMODE, 0x04);
    // Four pixels in a byte leave 8 / 4 = 2 bits for each, which makes 4 colours.
    EXPECT_EQ(screen_settings.low.colour_count, 4);
    EXPECT_EQ(screen_settings.low.GRAFBASE, 0xB800);
    EXPECT_STREQ(screen_settings.snapshot, "shot.png");
}

TEST_F(ParameterFile, ScreenFileWithoutLowLeavesLowDefaults) {
    ASSERT_EQ(read("UNIT=1\r\nPIXELPERBYTE=1\r\nVERSCRLEN=479\r\n"), -1);
    EXPECT_EQ(unit_kind, UnitKind::SCREEN_LOW);
    // One pixel in a byte has all 8 bits, hence 256 colours.
    EXPECT_EQ(screen_settings.high.colour_count, 256);
    EXPECT_EQ(screen_settings.high.VERSCRLEN, 479);
    const ScreenSettings low = default_low_screen();
    EXPECT_EQ(std::memcmp(screen_settings.low.crtc_registers, low.crtc_registers, 25), 0);
    EXPECT_EQ(screen_settings.low.colour_count, 16);  // its EGAMODE default is 1
}

TEST_F(ParameterFile, OddScreenValuesStayDefined) {
    ASSERT_EQ(read("UNIT=0\nPIXELPERBYTE=0\nNUMGRAFPAGE=0\nVERSCRLEN=999999999\n"
                   "PIXELPERBYTE=0\nEGAMODE=\n"),
              -1);
    EXPECT_EQ(screen_settings.high.PIXELPERBYTE, 0);
    // Zero pixels per byte cannot be divided by; the count is then 2.
    EXPECT_EQ(screen_settings.high.colour_count, 2);
    EXPECT_EQ(screen_settings.high.NUMGRAFPAGE, 0);
    // The value wraps to 16 bits: 999999999 - 15258 x 65536 = 51711.
    EXPECT_EQ(screen_settings.high.VERSCRLEN, static_cast<std::uint16_t>(999999999u));
}

TEST_F(ParameterFile, PlotterStringsAndNamesKeepToTheirFields) {
    // Tries the string rules one by one. Surrounding apostrophes are removed and protect the
    // trailing blank in ';PD ', and a lone opening one is dropped too. An empty value clears the
    // default. PTTERM is cut from 25 characters to 20 and DEVICE from 70 to 59. Of two MAXCOL
    // lines the later one counts.
    int code = read(
        "UNIT=2\r\n"
        "HORRES = 400\r\n"
        "PENDWN = ';PD '\r\n"
        "CLSPTH =\r\n"
        "INIPLT = IN;\xff\r\n"
        "SELPEN = 'SP\r\n"
        "PTTERM = 0123456789012345678901234\r\n"
        "DEVICE = " +
        std::string(70, 'd') +
        "\r\n"
        "FILE = 'MY PLOT.VEC'\r\n"
        "MAXCOL = 4\r\n"
        "MAXCOL = 6\r\n");
    // The module loader is not satisfied in this directory: error 1 naming the module.
    EXPECT_EQ(code, 101);
    // The module is looked for after the parameters have been stored, which is why the settings
    // can be checked despite the error.
    EXPECT_NE(zv::test::console_text().find("File MY PLOT.VEC not found"), std::string::npos);
    const PlotterSettings& p = plotter_settings;
    EXPECT_EQ(p.HORRES, 400);
    EXPECT_EQ(p.VERRES, 1000);
    EXPECT_EQ(p.MAXCOL, 6);
    EXPECT_EQ(counted(p.PENDWN.bytes), ";PD ");
    EXPECT_EQ(counted(p.CLSPTH.bytes), "");
    EXPECT_EQ(counted(p.INIPLT.bytes), "IN;\r\n");
    EXPECT_EQ(counted(p.ENDPLT.bytes), ";SP0;");
    EXPECT_EQ(counted(p.SELPEN.bytes), "SP");
    EXPECT_EQ(counted(p.PTTERM.bytes), "01234567890123456789");
    EXPECT_EQ(std::string(p.DEVICE), std::string(59, 'd'));
    EXPECT_STREQ(p.FILE, "MY PLOT.VEC");
}

TEST_F(ParameterFile, RasterValuesWrapAndNamesAreCut) {
    int code = read("UNIT=4\r\nNPASS = 300\r\nMAXCOL = 3\r\nDPIH = 240\r\nDEVICE = '" +
                    std::string(30, 'p') + "'\r\nFILE=ESCP2.RAS\r\nMEMORY = 64\r\n");
    EXPECT_EQ(code, 101);
    EXPECT_EQ(unit_kind, UnitKind::RASTER_TURNED);
    // NPASS is kept in one byte: 300 - 256 = 44.
    EXPECT_EQ(raster_settings.NPASS, 44);
    EXPECT_EQ(raster_settings.MAXCOL, 3);
    EXPECT_EQ(raster_settings.DPIH, 240);
    EXPECT_EQ(raster_settings.DPIV, 72);
    // Raster values have no apostrophe rule.
    EXPECT_EQ(std::string(raster_settings.DEVICE), "'" + std::string(19, 'p'));
    EXPECT_STREQ(raster_settings.FILE, "ESCP2.RAS");
    // MEMORY is given in units of 1024 bytes.
    EXPECT_EQ(heap_budget_bytes(), 64u * 1024u);
}

TEST_F(ParameterFile, LongLineIsReadInPieces) {
    // 100 characters: the first 78 are one line, the other 22 the next; the second piece is a
    // parameter line of its own.
    std::string line = "COLOR=$10" + std::string(69, ' ') + "COLOR=$22" + std::string(13, ' ');
    ASSERT_EQ(line.size(), 100u);
    ASSERT_EQ(read("UNIT=0\r\n" + line + "\r\n"), -1);
    // The first piece sets 0x10 and the second, read as a line of its own, overwrites it. Finding
    // 0x22 therefore proves that the line was divided after 78 characters.
    EXPECT_EQ(screen_settings.high.COLOR, 0x22);
}

TEST_F(ParameterFile, BadUnitLinesGiveError13AndMissingFileError1) {
    // The first line that is neither blank nor a remark must be a UNIT line with a known number.
    // The last text starts with 1Ah, the DOS end-of-file mark, so its UNIT line is never reached.
    const char* bad[] = {
        "",         "! only a remark\r\n\r\n", "COLOR=1\r\nUNIT=0\r\n", "UNIT=6\r\n", "UNIT=-1\r\n",
        "UNIT\r\n", "\x1aUNIT=0\r\n"};
    for (const char* text : bad) {
        // The console text is compared as a whole, so messages from the previous round have to be
        // cleared first.
        zv::test::reset_driver_for_test();
        EXPECT_EQ(read(text), 113) << text;
        EXPECT_EQ(zv::test::console_text(), "kartos: Invalid Device Parameter file DEV.CFG\n");
    }
    zv::test::reset_driver_for_test();
    EXPECT_EQ(exit_code_of([] { read_device_parameters("NONE.CFG"); }), 101);
    EXPECT_EQ(zv::test::console_text(), "kartos: File NONE.CFG not found\n");
}

TEST_F(ParameterFile, LfOnlyFileReadsTheSame) {
    ASSERT_EQ(read("UNIT=0\nCOLOR=$21\n"), -1);
    EXPECT_EQ(screen_settings.high.COLOR, 0x21);
}

TEST_F(ParameterFile, NameIsFoundCaseBlindAndInProgramDirectory) {
    TempDir program;
    // The two files carry different units, so the returned kind tells which one was read: 1 from
    // the program directory, 0 from the current one.
    program.put("prog.cfg", "UNIT=1\r\n");
    program_directory = program.path().string() + "/";
    EXPECT_EQ(
        exit_code_of([] { EXPECT_EQ(read_device_parameters("PROG.CFG"), UnitKind::SCREEN_LOW); }),
        -1);
    // The current directory is preferred to the program directory.
    dir.put("PROG.CFG", "UNIT=0\r\n");
    EXPECT_EQ(read_device_parameters("PROG.CFG"), UnitKind::SCREEN_HIGH);
}

// Every shipped parameter file reads as its author meant: no line is longer than one read
// (a longer remark would arrive in pieces, and its second piece counts as a parameter line),
// and the first parameter line is a valid UNIT line.
TEST(ShippedParameterFiles, LinesFitOneReadAndTheFirstParameterIsUnit) {
    namespace fs = std::filesystem;
    for (const auto& entry : fs::directory_iterator(std::string(ZV_SOURCE_DIR) + "/data")) {
        std::string ext = entry.path().extension().string();
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char may have.
        for (auto& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (ext != ".CFG") continue;
        std::string name = entry.path().filename().string();
        std::string text = zv::test::read_file(entry.path().string());
        std::size_t start = 0, number = 1;
        while (start < text.size()) {
            std::size_t lf = text.find('\n', start);
            std::size_t end = lf == std::string::npos ? text.size() : lf;
            // Counts the characters without the line end: for "UNIT=2\r\n" the LF is at 7 and the
            // CR takes one off, which leaves 6. A last line without LF runs to the end of the
            // text.
            std::size_t length = end - start - (end > start && text[end - 1] == '\r' ? 1 : 0);
            EXPECT_LE(length, 78u) << name << " line " << number;
            start = end + 1;
            ++number;
        }
        // A second pass through the driver's own reader, which passes over remarks and blank lines
        // and so delivers the first parameter line.
        zv::dos::DosFile f;
        ASSERT_TRUE(zv::dos::open_read(f, entry.path().string(), zv::dos::FileMode::TEXT));
        char line[80];
        char *key, *value;
        ASSERT_TRUE(next_parameter_line(line, f)) << name;
        split_parameter(line, key, value);
        EXPECT_STREQ(key, "UNIT") << name;
        // A unit of the built-in unit table.
        EXPECT_NE(unit_entry(static_cast<UnitKind>(parse_decimal(value))), nullptr) << name;
        zv::dos::close(f);
    }
}
