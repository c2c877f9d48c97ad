// The back-end seam, seen from a back-end added the way every back-end is added: one record
// with its own keys, settings and operations, and one line in a unit table. The trace
// back-end writes what KARTOS hands it as text lines to the file its OUTPUT key names. Also
// the built-in unit table and the raster record's module layout.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "driver/backend.h"
#include "driver/backends/raster_settings.h"
#include "driver/backends/screen_settings.h"
#include "driver/device_parameters.h"
#include "tests/driver/test_support.h"
#include "tools/graph_writer.h"

using namespace zv::driver;

namespace {

// ---- the trace back-end ----

constexpr UnitKind TRACE_UNIT = UnitKind{9};
// The built-in document back-end also uses selector 4, as the unit cases below show. With the
// trace line added, two table lines name the same slot, and the graph test expects the trace
// operations to be the ones called.
constexpr BackendSelector TRACE_SELECTOR = BackendSelector{4};

struct TraceSettings {
    char OUTPUT[60];     // the file the trace goes to
    std::uint16_t STEP;  // plot space units per device unit
};

TraceSettings trace_settings;

// find_keyword's result is used as a TraceKey, so the names must stand in the same order as the
// enumerators.
const char* const trace_keys[] = {"OUTPUT", "STEP", ""};
enum TraceKey { T_OUTPUT, T_STEP };

void reset_trace_settings() {
    trace_settings = {};
    std::strcpy(trace_settings.OUTPUT, "TRACE.TXT");
    trace_settings.STEP = 1;
}

// Receives lines meant for other families too, such as GRAFBASE and DPIH in TRACE.CFG, so an
// unknown key is passed over without an error. The lower-case "output" in that file must still
// match OUTPUT.
void trace_parameter_line(const char* key, char* value) {
    switch (find_keyword(trace_keys, key)) {
        case T_OUTPUT:
            // The size less one keeps the last byte for the NUL, so at most 59 characters of the
            // name are kept.
            copy_cut(trace_settings.OUTPUT, value, sizeof trace_settings.OUTPUT - 1);
            return;
        case T_STEP:
            trace_settings.STEP = parse_decimal(value);
            return;
        default:
            return;
    }
}

// Open only between trace_start and trace_finish; the line and pen operations write to it
// unchecked, so they must be called between those two.
std::FILE* trace_file = nullptr;

void trace_start(UnitKind kind) {
    trace_file = std::fopen(trace_settings.OUTPUT, "w");
    // Each axis gets the ratio 1 to STEP: with STEP=10, a plot position of 1000 becomes device
    // position 100.
    device_scale = {1, trace_settings.STEP, 1, trace_settings.STEP};
    std::fprintf(trace_file, "start %d\n", static_cast<int>(kind));
}

void trace_line(std::uint16_t fx, std::uint16_t fy, std::uint16_t tx, std::uint16_t ty,
                PenAction action) {
    std::fprintf(trace_file, "line %u,%u %u,%u %d\n", fx, fy, tx, ty, static_cast<int>(action));
}

void trace_pen(std::uint8_t pen) {
    std::fprintf(trace_file, "pen %u\n", pen);
}

void trace_finish() {
    std::fprintf(trace_file, "finish\n");
    std::fclose(trace_file);
    trace_file = nullptr;
}

// One record ties the name, the settings hooks and the drawing operations together. The name is
// not just a label: it appears in the console message when the selector's slot is empty.
const Backend trace_backend = {
    "trace",
    {reset_trace_settings, nullptr, trace_parameter_line, nullptr},
    {trace_start, trace_line, trace_pen, trace_finish},
    nullptr,  // no output place to check before drawing
};

// ---- the tests ----

// The built-in unit table and the trace back-end's line in it.
std::vector<UnitEntry> units_with_trace() {
    std::vector<UnitEntry> units(builtin_units.begin(), builtin_units.end());
    // The entry points at the static trace_backend record, which outlives every table built here.
    units.push_back({TRACE_UNIT, TRACE_SELECTOR, &trace_backend});
    return units;
}

// Writes a parameter file and a graph for each test but leaves the unit table alone, so that a
// test can also run without the trace line. Tests that want it pass the units member to
// set_unit_table.
struct AddedBackend : zv::test::DriverDirTest {
    AddedBackend() : DriverDirTest(true) {}
    std::vector<UnitEntry> units = units_with_trace();

    void SetUp() override {
        DriverDirTest::SetUp();
        // trace_settings is a global that keeps the values an earlier test parsed, so it is reset
        // before each test.
        reset_trace_settings();
        dir.put("TRACE.CFG",
                "UNIT = 9\r\n! a remark\r\noutput = out.txt\r\nSTEP=10\r\n"
                "GRAFBASE = $1234\r\nDPIH = 999\r\n");
        zv::tools::GraphWriter graph;
        graph.pen(2);
        graph.move(100, 200);
        graph.draw(1000, 2000);
        graph.draw(20000, 2000);  // clamped to the plot space
        dir.put("G.GRF", graph.bytes());
    }
    void TearDown() override {
        DriverDirTest::TearDown();
        // The unit table and the selector slots outlive a test. Without this reset, the test that
        // expects unit 9 to be unknown could still find the trace back-end.
        reset_backends();
        reset_settings();
    }
};

TEST_F(AddedBackend, OneTableLineRunsAGraphThroughItsOwnKeysAndOperations) {
    set_unit_table(units);
    EXPECT_EQ(zv::test::run_kartos_args({"G.GRF", "TRACE"}), 0);
    EXPECT_EQ(unit_kind, TRACE_UNIT);
    // STEP=10 divides the positions: the move to 100,200 arrives as 10,20 with action 0, and the
    // draw to 1000,2000 as 100,200 with action 1. The last x of 20000 would give 2000 but arrives
    // as 1000 because of the clamp. Pen 0 is selected before the graph's own pen 2.
    EXPECT_EQ(zv::test::read_file(dir.file("out.txt")),
              "start 9\n"
              "pen 0\n"
              "pen 2\n"
              "line 0,0 10,20 0\n"
              "line 10,20 100,200 1\n"
              "line 100,200 1000,200 1\n"
              "finish\n");
    // Its lines reached its own family alone: keys of the other families changed nothing.
    EXPECT_EQ(screen_settings.high.GRAFBASE, default_high_screen().GRAFBASE);
    EXPECT_EQ(raster_settings.DPIH, default_raster().DPIH);
}

TEST_F(AddedBackend, WithoutItsLineItsUnitIsAnInvalidParameterFile) {
    // The same files as in the test above, but unit 9 is not in the table, so the run ends with
    // 113 before trace_start can create out.txt.
    EXPECT_EQ(zv::test::run_kartos_args({"G.GRF", "TRACE"}), 113);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.txt")));
}

TEST_F(AddedBackend, ResetSettingsPutsItsDefaultsBackWithTheOthers) {
    set_unit_table(units);
    EXPECT_EQ(read_device_parameters("TRACE.CFG"), TRACE_UNIT);
    EXPECT_STREQ(trace_settings.OUTPUT, "out.txt");
    EXPECT_EQ(trace_settings.STEP, 10);
    // Changes a field of a built-in family by hand, so that the one reset_settings call has to
    // restore both that family and the added one.
    screen_settings.low.BIOSMODE = 0x77;
    reset_settings();
    EXPECT_STREQ(trace_settings.OUTPUT, "TRACE.TXT");
    EXPECT_EQ(trace_settings.STEP, 1);
    EXPECT_EQ(screen_settings.low.BIOSMODE, default_low_screen().BIOSMODE);
    EXPECT_EQ(unit_kind, UnitKind::SCREEN_HIGH);
}

TEST_F(AddedBackend, AnEmptySelectorSlotNamesTheBackendInItsMessage) {
    set_unit_table(units);
    // The slot must be emptied after the table is set, since setting the table is all the graph
    // test does to make the trace operations reachable. The unit is still known here, so the
    // result is 108 and not the 113 of an unknown unit.
    set_backend(TRACE_SELECTOR, nullptr);
    EXPECT_EQ(zv::test::run_kartos_args({"G.GRF", "TRACE"}), 108);
    EXPECT_NE(zv::test::console_text().find("The trace back-end is not built into this KARTOS"),
              std::string::npos);
}

// ---- the built-in unit table ----

struct UnitCase {
    const char* label;
    UnitKind kind;
    BackendSelector selector;
    const char* backend;  // null: no line
    friend void PrintTo(const UnitCase& c, std::ostream* os) { *os << c.label; }
};

class BuiltinUnits : public ::testing::TestWithParam<UnitCase> {
  protected:
    // Starts from the built-in table, whatever table or slots an earlier test set.
    void SetUp() override { reset_backends(); }
};

TEST_P(BuiltinUnits, UnitHasItsSelectorAndBackend) {
    const UnitCase& c = GetParam();
    const UnitEntry* unit = unit_entry(c.kind);
    if (!c.backend) {
        EXPECT_EQ(unit, nullptr);
        // A unit without a line must still give a selector that can be looked up, and that lookup
        // must end in null rather than in some other back-end.
        EXPECT_EQ(backend_for(selector_for(c.kind)), nullptr);
        return;
    }
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->selector, c.selector);
    EXPECT_EQ(selector_for(c.kind), c.selector);
    EXPECT_STREQ(unit->backend->name, c.backend);
    // Compares addresses: the slot refers to the operations inside the table's own record, not to
    // a copy.
    EXPECT_EQ(backend_for(c.selector), &unit->backend->ops);
}

// Units and back-ends are not one to one: units 0 and 1 share the screen back-end under two
// selectors, while units 3 and 4 share both selector and back-end.
INSTANTIATE_TEST_SUITE_P(
    Units, BuiltinUnits,
    ::testing::Values(
        UnitCase{"Unit0ScreenHigh", UnitKind{0}, BackendSelector::SCREEN_HIGH, "screen"},
        UnitCase{"Unit1ScreenLow", UnitKind{1}, BackendSelector::SCREEN_LOW, "screen"},
        UnitCase{"Unit2PenPlotter", UnitKind{2}, BackendSelector::PEN_PLOTTER, "pen plotter"},
        UnitCase{"Unit3Raster", UnitKind{3}, BackendSelector::RASTER, "raster printer"},
        UnitCase{"Unit4RasterTurned", UnitKind{4}, BackendSelector::RASTER, "raster printer"},
        UnitCase{"Unit5Document", UnitKind{5}, BackendSelector{4}, "document"},
        UnitCase{"Unit6None", UnitKind{6}, BackendSelector{0}, nullptr},
        UnitCase{"Unit65535None", UnitKind{65535}, BackendSelector{0}, nullptr}),
    [](const ::testing::TestParamInfo<UnitCase>& info) { return std::string(info.param.label); });

// ---- the raster record as the raster module reads it ----

TEST(RasterRecord, DefaultsInTheirSeventyByteLayout) {
    // Words are stored low byte first, so a DPIH of 120 is the bytes 120, 0. The numbers fill
    // bytes 0 to 19, DEVICE starts at 20 and FILE at 42, and its 28 bytes end the record at 70.
    const auto bytes = raster_settings_to_bytes(default_raster());
    std::uint8_t expected[RASTER_SETTINGS_BYTES] = {
        120, 0, 72, 0,  // DPIH, DPIV
        0,   0, 0,  0,  // dots_across, dots_down
        0,   7, 1,  1,  // NPASS, last_band_row, current_colour, MAXCOL
        8,   0, 10, 0,  // WIDTH, LENGTH
        0,   0, 1,  0,  // left_offset, spare_word
    };
    // The names are copied without their NUL; the initializer has already zeroed the rest of the
    // array, which is the padding expected after each name.
    std::memcpy(expected + 20, "LPT1", 4);
    std::memcpy(expected + 42, "EPSIBM.RAS", 10);
    ASSERT_EQ(bytes.size(), 70u);
    for (std::size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], expected[i]) << "byte " << i;
}

// Each number has a different value in every byte, so two swapped fields or a swapped byte order
// cannot go unnoticed. WIDTH 0x0D0E, for example, must give 0x0E and then 0x0D.
TEST(RasterRecord, EveryFieldComesBackFromItsBytes) {
    RasterSettings r{};
    r.DPIH = 0x0102;
    r.DPIV = 0x0304;
    r.dots_across = 0x0506;
    r.dots_down = 0x0708;
    r.NPASS = 0x09;
    r.last_band_row = 0x0A;
    r.current_colour = 0x0B;
    r.MAXCOL = 0x0C;
    r.WIDTH = 0x0D0E;
    r.LENGTH = 0x0F10;
    r.left_offset = 0x1112;
    r.spare_word = 0x1314;
    // Both names fill their arrays with no NUL, so a conversion that treated them as strings would
    // lose or overrun bytes. FILE + 27 is the last byte of the record.
    std::memset(r.DEVICE, 'd', sizeof r.DEVICE);
    std::memset(r.FILE, 'f', sizeof r.FILE);
    const auto bytes = raster_settings_to_bytes(r);
    EXPECT_EQ(bytes[raster_offset::WIDTH], 0x0E);
    EXPECT_EQ(bytes[raster_offset::WIDTH + 1], 0x0D);
    EXPECT_EQ(bytes[raster_offset::FILE + 27], 'f');
    const RasterSettings back = raster_settings_from_bytes(bytes.data());
    EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0);
}

}  // namespace
