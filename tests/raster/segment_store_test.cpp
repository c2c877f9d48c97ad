// The printer's start, pen colours and line mapping, and the store's spills to sorted runs,
// their names and merging and the merged reading, on real scratch files in a temporary
// directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <tuple>
#include <vector>

#include "driver/backend.h"
#include "driver/backends/raster_printer.h"
#include "driver/backends/raster_settings.h"
#include "driver/backends/raster_store.h"
#include "driver/errors.h"
#include "driver/heap.h"
#include "platform/dos/exit_cleanup.h"
#include "tests/raster/raster_support.h"

namespace zv::driver::raster {
namespace {

using Tuple = std::tuple<int, int, int, int, int>;

// Keeps the field order of the record, so index 1 is row0; the comparisons by std::get<1> below
// depend on that.
Tuple as_tuple(const SegmentRecord& r) {
    return {r.column0, r.row0, r.column1, r.row1, r.colour};
}

// Gives each store test a clean printer, heap and settings in its own directory, and ways to look
// at records in their three places: the list in memory, a single run file and the merge of the
// runs. Tests compare these with the tuples they stored, put in order by stable_by_row0.
class StoreTest : public test::RasterDirTest {
  protected:
    // The base comes first, so that relative scratch names fall in the temporary directory.
    // Settings are reset here because the base's TearDown does not reset them.
    void SetUp() override {
        RasterDirTest::SetUp();
        reset_printer_state();
        reset_heap();
        // Large enough that nothing spills until a test lowers it through limit_heap_to_records.
        set_heap_budget_bytes(64u * 1024u * 1024u);
        reset_settings();
    }

    // Leaves room for exactly `records` more records (in one block) before a store spills.
    void limit_heap_to_records(int records) {
        // Measures what is in use at the moment of the call, so call it after printer_start;
        // anything allocated between this call and the first record would eat into the room. Once
        // a block for `records` and its header are taken, free memory is one byte under the spill
        // threshold.
        const std::size_t used = heap_budget_bytes() - free_memory();
        set_heap_budget_bytes(used + SPILL_THRESHOLD_BYTES - 1 + HEAP_BLOCK_HEADER_BYTES +
                              block_bytes(records));
    }
    std::vector<Tuple> list_contents() {
        std::vector<Tuple> out;
        // Blocks and the records in them are read in link order, which the tests expect to be the
        // order of drawing.
        for (RecordBlock* b = printer.first_block; b; b = b->next)
            for (std::uint32_t i = 0; i < b->count; ++i) out.push_back(as_tuple(b->records()[i]));
        return out;
    }
    // Every record of the runs, through the dump's merge.
    std::vector<Tuple> merged_runs() {
        RunStream stream;
        open_run_stream(stream);
        std::vector<Tuple> out;
        SegmentRecord r;
        while (next_record_up_to(stream, 32767, r)) out.push_back(as_tuple(r));
        // Deletes the run files, so run_contents has to be called before this, and a second call
        // would find no runs.
        close_and_delete_runs(stream);
        return out;
    }
    static std::vector<Tuple> stable_by_row0(std::vector<Tuple> v) {
        // Sorting by row0 alone and stably is the model for the store: equal rows stay in the
        // order in which they were drawn.
        std::stable_sort(v.begin(), v.end(), [](const Tuple& a, const Tuple& b) {
            return std::get<1>(a) < std::get<1>(b);
        });
        return v;
    }
    // Reads a run's bytes without the store's own reader, so the file format is checked
    // independently. `n` counts from 1, as the file names do.
    std::vector<Tuple> run_contents(int n) {
        const std::string bytes = test::read_file(printer.runs[n - 1].name);
        EXPECT_EQ(bytes.size() % RECORD_BYTES, 0u);
        std::vector<Tuple> out;
        for (std::size_t i = 0; i + RECORD_BYTES <= bytes.size(); i += RECORD_BYTES) {
            int v[5];
            // The fields are five 16-bit values, low byte first; the shift binds tighter than the
            // OR. Bytes FB FF make 0xFFFB, which the cast turns into -5.
            for (int k = 0; k < 5; ++k)
                v[k] =
                    static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i + 2 * k]) |
                                              static_cast<std::uint8_t>(bytes[i + 2 * k + 1]) << 8);
            out.push_back({v[0], v[1], v[2], v[3], v[4]});
        }
        return out;
    }
    static bool sorted_by_row0(const std::vector<Tuple>& v) {
        return std::is_sorted(v.begin(), v.end(), [](const Tuple& a, const Tuple& b) {
            return std::get<1>(a) < std::get<1>(b);
        });
    }
};

struct ExtentCase {
    UnitKind kind;
    int dpih, dpiv, width, length;
    std::uint16_t across, down, x_mul, y_mul;
};

// In the first case 8 inches at 120 dpi give 960 across, and 7 * 72 * 8 = 4032 divided by 10 gives
// 403 down. The multipliers are resolution times WIDTH, 960 and 576. Turned, they come from LENGTH
// with the resolutions exchanged: 10 * 72 = 720 and 10 * 120 = 1200.
const ExtentCase STORE_EXTENTS_CASES[] = {
    {UnitKind::RASTER, 120, 72, 8, 10, 960, 403, 960, 576},
    {UnitKind::RASTER_TURNED, 120, 72, 8, 10, 840, 720, 720, 1200},    // min(7, 8) inches
    {UnitKind::RASTER_TURNED, 120, 72, 8, 14, 960, 1008, 1008, 1680},  // min(9, 8) inches
    // 7 * 720 * 10 wraps to -15136 in 16 bits; divided by 10 it truncates to -1513.
    {UnitKind::RASTER, 240, 720, 10, 11, 2400, static_cast<std::uint16_t>(-1513), 2400, 7200},
    // 7 * 72 * 200 = 100800 wraps to -30272, giving -3027.
    {UnitKind::RASTER, 240, 72, 200, 11, 48000, static_cast<std::uint16_t>(-3027), 48000, 14400},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ExtentCase; otherwise a failing case is printed as raw bytes.
void PrintTo(const ExtentCase& c, std::ostream* os) {
    *os << int(c.kind) << " " << c.dpih << "x" << c.dpiv << " dpi " << c.width << "x" << c.length;
}

class StoreExtents : public StoreTest, public ::testing::WithParamInterface<ExtentCase> {};

TEST_P(StoreExtents, StartSetsExtentsAndScaleInSigned16Bits) {
    const ExtentCase& c = GetParam();
    reset_printer_state();
    reset_settings();
    raster_settings.DPIH = c.dpih;
    raster_settings.DPIV = c.dpiv;
    raster_settings.WIDTH = c.width;
    raster_settings.LENGTH = c.length;
    // The start computes the extents from the settings, so they must be filled in before it.
    printer_start(c.kind);
    EXPECT_EQ(raster_settings.dots_across, c.across) << c.dpih << " " << c.width;
    EXPECT_EQ(raster_settings.dots_down, c.down) << c.dpiv << " " << c.width;
    EXPECT_EQ(device_scale.x_mul, c.x_mul);
    EXPECT_EQ(device_scale.y_mul, c.y_mul);
    EXPECT_EQ(device_scale.x_div, 10000);
    EXPECT_EQ(device_scale.y_div, 10000);
    // Starts at the extent down the page, read as signed, so a wrapped value such as 64023 counts
    // as -1513 here.
    EXPECT_EQ(printer.minimum_row, static_cast<std::int16_t>(c.down));
    EXPECT_EQ(printer.rotated, c.kind == UnitKind::RASTER_TURNED);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreExtents, ::testing::ValuesIn(STORE_EXTENTS_CASES),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// 3, 7 and 15 give two, three and four times 7200, while the other values listed, 255 among them,
// get a single 7200.
const std::pair<int, int> BAND_BUFFER_CASES[] = {{1, 7200},  {2, 7200},   {3, 14400}, {4, 7200},
                                                 {7, 21600}, {15, 28800}, {0, 7200},  {255, 7200}};

class BandBuffer : public StoreTest, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(BandBuffer, SizeFollowsMaxcol) {
    auto [maxcol, bytes] = GetParam();
    EXPECT_EQ(band_buffer_bytes_for(maxcol), bytes) << maxcol;
}

INSTANTIATE_TEST_SUITE_P(Cases, BandBuffer, ::testing::ValuesIn(BAND_BUFFER_CASES),
                         [](const auto& info) {
                             return "Maxcol" + std::to_string(info.param.first);
                         });

TEST_F(StoreTest, StartRefusesWithoutBandBufferAnd5120BytesFree) {
    raster_settings.MAXCOL = 3;
    const std::size_t used = heap_budget_bytes() - free_memory();
    // One byte under the 19520 needed for MAXCOL 3. The same sum without the -1 must succeed
    // below, which pins the limit from both sides.
    set_heap_budget_bytes(used + 14400 + 5120 - 1);
    // The block runs in a child process, so the parent's printer and heap stay as they were for
    // the second attempt. The message is matched against standard error, hence dup2 sends standard
    // output there too, and the empty input keeps a prompt from waiting.
    EXPECT_EXIT(
        {
            std::freopen("/dev/null", "r", stdin);
            dup2(2, 1);
            printer_start(UnitKind::RASTER);
        },
        ::testing::ExitedWithCode(111), "Not enough memory for rasterization");
    set_heap_budget_bytes(used + 14400 + 5120);
    printer_start(UnitKind::RASTER);
    EXPECT_TRUE(segment_store_empty());
}

// The colour is the pen plus 1, held to MAXCOL: with MAXCOL 3, pen 1 gives 2 and pen 255 gives 3.
// With MAXCOL 0 it is still 1.
const std::tuple<int, int, int> PEN_COLOUR_CASES[] = {
    {1, 0, 1}, {1, 5, 1}, {3, 0, 1}, {3, 1, 2}, {3, 2, 3}, {3, 255, 3}, {0, 4, 1}, {15, 9, 10}};

class PenColour : public StoreTest,
                  public ::testing::WithParamInterface<std::tuple<int, int, int>> {};

TEST_P(PenColour, SelectsColourUpToMaxcol) {
    auto [maxcol, pen, colour] = GetParam();
    raster_settings.MAXCOL = static_cast<std::uint8_t>(maxcol);
    printer_select_pen(static_cast<std::uint8_t>(pen));
    EXPECT_EQ(raster_settings.current_colour, colour) << maxcol << " " << pen;
}

INSTANTIATE_TEST_SUITE_P(Cases, PenColour, ::testing::ValuesIn(PEN_COLOUR_CASES),
                         [](const auto& info) {
                             return "Maxcol" + std::to_string(std::get<0>(info.param)) + "Pen" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST_F(StoreTest, PortraitRowsRunDownFromTheTopAndNewPointComesFirstOnEqualRows) {
    printer_start(UnitKind::RASTER);
    const int v = raster_settings.dots_down;  // 403
    raster_settings.current_colour = 2;
    printer_line(10, 0, 20, 5, PenAction::DRAW);  // y = 0 lies on row V
    printer_line(30, 7, 40, 7, PenAction::DRAW);  // equal rows: the new point (40) first
    printer_line(40, 7, 30, 7, PenAction::DRAW);  // and the other way round
    printer_line(1, 1, 2, 2, PenAction::MOVE);    // moves store nothing
    printer_line(1, 1, 2, 2, PenAction::ERASE);   // nor does background drawing
    // Rows are V minus y, and the end with the smaller row leads. For the first line y = 5 gives
    // 403 - 5 = 398, so the new point precedes the old one on row 403.
    EXPECT_EQ(list_contents(),
              (std::vector<Tuple>{
                  {20, v - 5, 10, v, 2}, {40, v - 7, 30, v - 7, 2}, {30, v - 7, 40, v - 7, 2}}));
}

TEST_F(StoreTest, TurnedRowsAreDeviceXAndColumnsDeviceY) {
    printer_start(UnitKind::RASTER_TURNED);
    printer_line(10, 0, 20, 5, PenAction::DRAW);  // rows 20 and 10: the previous point first
    printer_line(20, 5, 10, 9, PenAction::DRAW);
    // Here y fills the columns and x the rows. Both lines span rows 10 to 20, so the second, drawn
    // from 20 to 10, is stored with its new point first.
    EXPECT_EQ(list_contents(), (std::vector<Tuple>{{0, 10, 5, 20, 1}, {9, 10, 5, 20, 1}}));
}

TEST_F(StoreTest, SpillWritesOneSortedRunOfTenByteRecords) {
    printer_start(UnitKind::RASTER);
    limit_heap_to_records(20);
    std::mt19937 rng(7);
    std::vector<Tuple> stored;
    for (int i = 0; i < 20; ++i) {
        // Adding 0 to 49 to r0 keeps row0 at or above row1 on the page, the order in which
        // printer_line stores its segments.
        const int r0 = static_cast<int>(rng() % 300), r1 = r0 + static_cast<int>(rng() % 50);
        store_segment(static_cast<std::int16_t>(r0), static_cast<std::int16_t>(i),
                      static_cast<std::int16_t>(r1), static_cast<std::int16_t>(-i));
        // store_segment takes each row before its column, while Tuple has the column first, so the
        // pairs change places here.
        stored.push_back({i, r0, -i, r1, 1});
    }
    EXPECT_EQ(scratch_count(), 0);
    store_segment(5, 99, 6, 98);  // no room left: the list goes to TEMP123.A first
    ASSERT_EQ(scratch_count(), 1);
    EXPECT_EQ(std::filesystem::file_size("TEMP123.A"), 20 * RECORD_BYTES);
    // In row order, records of equal rows as they were drawn.
    EXPECT_EQ(run_contents(1), stable_by_row0(stored));
    EXPECT_EQ(list_contents(), (std::vector<Tuple>{{99, 5, 98, 6, 1}}));
    // The least row outlives the spill: it still reflects the records that have left the list for
    // the file.
    EXPECT_EQ(printer.minimum_row,
              std::get<1>(*std::min_element(stored.begin(), stored.end(), [](auto& a, auto& b) {
                  return std::get<1>(a) < std::get<1>(b);
              })));
}

TEST_F(StoreTest, RunsThatFitTheOpenRunsKeepOneFilePerSpillUnderTheSeriesNames) {
    // Two spills of equal size while storing and the dump's own spill: three runs, TEMP123.A
    // to TEMP123.C, each holding exactly the records of its spill, none merged into another.
    printer_start(UnitKind::RASTER);
    limit_heap_to_records(10);
    std::vector<std::vector<Tuple>> spilled(3);
    for (int i = 0; i < 21; ++i) {
        const int r0 = (i * 7) % 13, r1 = r0 + i % 3;
        store_segment(static_cast<std::int16_t>(r0), static_cast<std::int16_t>(i),
                      static_cast<std::int16_t>(r1), static_cast<std::int16_t>(100 + i));
        // Ten records fill the list, so records 0 to 9, 10 to 19 and 20 alone belong to spills 0,
        // 1 and 2.
        spilled[i / 10].push_back({i, r0, 100 + i, r1, 1});
    }
    EXPECT_EQ(scratch_count(), 2);
    // The list goes out first, so that its run is counted when the number of runs is reduced.
    // Three runs are few enough to be left unmerged.
    spill_segments();
    reduce_runs_to(MAX_OPEN_RUNS);
    ASSERT_EQ(scratch_count(), 3);
    EXPECT_EQ(test::scratch_files(dir_),
              (std::vector<std::string>{"TEMP123.A", "TEMP123.B", "TEMP123.C"}));
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(printer.runs[n - 1].name, scratch_file_name(n));
        EXPECT_EQ(run_contents(n), stable_by_row0(spilled[n - 1])) << n;
    }
}

TEST_F(StoreTest, HundredsOfSpillsStayInFewMergedRunsAndKeepTheDrawingOrder) {
    printer_start(UnitKind::RASTER);
    limit_heap_to_records(12);
    std::mt19937 rng(99);
    std::vector<Tuple> stored;
    int most_runs = 0;
    for (int i = 0; i < 3000; ++i) {
        // 3000 records over only 200 rows give about 15 to a row, so a merge that mixed up its
        // inputs would show in the final order.
        const int r0 = static_cast<int>(rng() % 200) - 100;  // many equal rows
        const int r1 = r0 + static_cast<int>(rng() % 40);
        store_segment(static_cast<std::int16_t>(r0), static_cast<std::int16_t>(i),
                      static_cast<std::int16_t>(r1), static_cast<std::int16_t>(i / 2));
        stored.push_back({i, r0, i / 2, r1, 1});
        most_runs = std::max(most_runs, scratch_count());
        // Checked after each record: files on disk and runs in the printer's list must agree, so a
        // merge has to remove the files it has consumed.
        ASSERT_EQ(static_cast<int>(test::scratch_files(dir_).size()), scratch_count());
    }
    // 3000 records in lists of 12 fill 250 lists; the last stays in memory, which makes about 249
    // spills, so 240 leaves a margin.
    EXPECT_GE(printer.spills, 240u);
    EXPECT_GT(printer.merges, 0u);
    // MAX_OPEN_RUNS apart, then run lengths that halve: about log2(spills) more.
    EXPECT_LE(most_runs, MAX_OPEN_RUNS + 9);
    spill_segments();
    reduce_runs_to(MAX_OPEN_RUNS);
    ASSERT_LE(scratch_count(), MAX_OPEN_RUNS);
    // Looks at the single runs before merged_runs deletes them.
    for (int n = 1; n <= scratch_count(); ++n) EXPECT_TRUE(sorted_by_row0(run_contents(n))) << n;
    // Every merge keeps older records first among equal rows: the whole drawing in row order,
    // equal rows as drawn.
    EXPECT_EQ(merged_runs(), stable_by_row0(stored));
    EXPECT_TRUE(test::scratch_files(dir_).empty());
}

TEST_F(StoreTest, RunStreamGivesRecordsUpToTheLimitAndKeepsTheRest) {
    printer_start(UnitKind::RASTER);
    limit_heap_to_records(10);
    std::vector<Tuple> stored;
    for (int i = 0; i < 29; ++i) {
        // 101 is prime, so these 29 rows are all different and the merged order has no ties.
        const int r = (i * 37) % 101;
        store_segment(static_cast<std::int16_t>(r), static_cast<std::int16_t>(i),
                      static_cast<std::int16_t>(r), 0);
        stored.push_back({i, r, 0, r, 1});
    }
    // Records 0 to 9 and 10 to 19 have spilled already; this writes the remaining nine as the
    // third run.
    spill_segments();
    ASSERT_EQ(scratch_count(), 3);
    RunStream stream;
    open_run_stream(stream);
    const std::vector<Tuple> want = stable_by_row0(stored);
    std::vector<Tuple> got;
    SegmentRecord r;
    while (next_record_up_to(stream, 40, r)) got.push_back(as_tuple(r));
    const auto within = std::count_if(want.begin(), want.end(),
                                      [](const Tuple& t) { return std::get<1>(t) <= 40; });
    ASSERT_EQ(static_cast<long>(got.size()), within);
    EXPECT_FALSE(run_stream_done(stream));
    // The record that exceeded the limit must be held back, not dropped: the next loop raises the
    // limit and expects it to come first.
    EXPECT_FALSE(next_record_up_to(stream, 40, r)) << "nothing more within the limit";
    while (next_record_up_to(stream, 32767, r)) got.push_back(as_tuple(r));
    EXPECT_EQ(got, want);
    EXPECT_TRUE(run_stream_done(stream));
    close_and_delete_runs(stream);
    EXPECT_TRUE(test::scratch_files(dir_).empty());
}

TEST_F(StoreTest, NamesThatAnotherRunHoldsAreSkippedAndLeftAlone) {
    // Another program run's files TEMP123.A and TEMP123.C: this run takes B, D and E, never
    // opens or deletes the others, and deletes its own at the end.
    test::write_file("TEMP123.A", "another run's A");
    test::write_file("TEMP123.C", "another run's C");
    printer_start(UnitKind::RASTER);
    limit_heap_to_records(5);
    std::vector<Tuple> stored;
    for (int i = 0; i < 15; ++i) {
        // Rows fall from 15 to 1, so each run has to be reversed and the later runs hold the
        // smaller rows.
        store_segment(static_cast<std::int16_t>(15 - i), static_cast<std::int16_t>(i), 20, 0);
        stored.push_back({i, 15 - i, 0, 20, 1});
    }
    spill_segments();
    ASSERT_EQ(scratch_count(), 3);
    EXPECT_EQ(printer.runs[0].name, "TEMP123.B");
    EXPECT_EQ(printer.runs[1].name, "TEMP123.D");
    EXPECT_EQ(printer.runs[2].name, "TEMP123.E");
    EXPECT_EQ(merged_runs(), stable_by_row0(stored));
    EXPECT_EQ(test::scratch_files(dir_), (std::vector<std::string>{"TEMP123.A", "TEMP123.C"}));
    EXPECT_EQ(test::read_file("TEMP123.A"), "another run's A");
    EXPECT_EQ(test::read_file("TEMP123.C"), "another run's C");
}

TEST_F(StoreTest, ExitCleanUpDeletesOnlyThisRunsFiles) {
    test::write_file("TEMP123.A", "another run's");
    printer_start(UnitKind::RASTER);
    limit_heap_to_records(3);
    for (int i = 0; i < 8; ++i) store_segment(static_cast<std::int16_t>(i), 0, 9, 0);
    // With room for three, spills come at records 3 and 6; records 6 and 7 are still in memory.
    // The directory therefore holds two runs and the foreign file.
    ASSERT_EQ(scratch_count(), 2);
    EXPECT_EQ(test::scratch_files(dir_).size(), 3u);
    delete_scratch_files();
    EXPECT_EQ(test::scratch_files(dir_), (std::vector<std::string>{"TEMP123.A"}));
    EXPECT_EQ(test::read_file("TEMP123.A"), "another run's");
}

TEST_F(StoreTest, ExitCleanUpRegistryHoldsExactlyTheRunsThatExist) {
    // What a signal handler runs: it removes the runs that exist now ...
    printer_start(UnitKind::RASTER);
    limit_heap_to_records(3);
    for (int i = 0; i < 8; ++i) store_segment(static_cast<std::int16_t>(i), 0, 9, 0);
    ASSERT_EQ(scratch_count(), 2);
    dos::run_exit_cleanup();
    EXPECT_TRUE(test::scratch_files(dir_).empty());
    // ... and never a file that took the name of a run this program had already deleted.
    reset_printer_state();
    // The whole start is repeated, budget included, since the lowered one from the first half
    // would otherwise still apply.
    reset_heap();
    set_heap_budget_bytes(64u * 1024u * 1024u);
    printer_start(UnitKind::RASTER);
    limit_heap_to_records(3);
    for (int i = 0; i < 8; ++i) store_segment(static_cast<std::int16_t>(i), 0, 9, 0);
    // The clean-up freed this name, so the new series begins with it again.
    ASSERT_EQ(printer.runs[0].name, "TEMP123.A");
    spill_segments();
    RunStream stream;
    open_run_stream(stream);
    // Must also take the names out of the exit clean-up; otherwise the file written next under the
    // same name would be deleted by it.
    close_and_delete_runs(stream);
    test::write_file("TEMP123.A", "another run's");
    dos::run_exit_cleanup();
    EXPECT_EQ(test::read_file("TEMP123.A"), "another run's");
}

TEST_F(StoreTest, RunThatCannotBeCreatedIsError9) {
    printer_start(UnitKind::RASTER);
    store_segment(1, 2, 3, 4);
    // The directory change happens in the child, so the parent stays in its temporary directory.
    // The exit code is 100 plus the error number, 9.
    EXPECT_EXIT(
        {
            std::freopen("/dev/null", "r", stdin);
            dup2(2, 1);
            // No file can be created in /proc, not even by root.
            std::filesystem::current_path("/proc");
            spill_segments();
        },
        ::testing::ExitedWithCode(109), "Unable to write scratch file TEMP123.A");
}

TEST_F(StoreTest, MissingRunIsError12AndAbortEnds112) {
    printer_start(UnitKind::RASTER);
    limit_heap_to_records(3);
    for (int i = 0; i < 8; ++i) store_segment(static_cast<std::int16_t>(i), 0, 9, 0);
    ASSERT_GE(scratch_count(), 1);
    // The printer's list still names this run, so opening the stream is what discovers that the
    // file is gone.
    std::remove("TEMP123.A");
    // R retries the open (and fails again), then the end of input answers Abort.
    test::write_file("keys", "xR");
    // The pattern asks for the prompt twice: once for the first failed open and once for the retry
    // after R.
    EXPECT_EXIT(
        {
            std::freopen("keys", "r", stdin);
            dup2(2, 1);
            RunStream stream;
            open_run_stream(stream);
        },
        ::testing::ExitedWithCode(112),
        "TEMP123 file not found - replace disk; Retry or Abort\\?(.|\n)*"
        "TEMP123 file not found - replace disk; Retry or Abort\\?");
}

TEST_F(StoreTest, ErrorExitLeavesNoScratchFile) {
    printer_start(UnitKind::RASTER);
    limit_heap_to_records(3);
    for (int i = 0; i < 8; ++i) store_segment(static_cast<std::int16_t>(i), 0, 9, 0);
    // Makes sure that there is something to delete, without which the final check would prove
    // nothing.
    ASSERT_FALSE(test::scratch_files(dir_).empty());
    EXPECT_EXIT(
        {
            std::freopen("/dev/null", "r", stdin);
            dup2(2, 1);
            report_error("test", ErrorNumber::NO_MEMORY);
        },
        ::testing::ExitedWithCode(107), "");
    // The death test's child ran the exit clean-up in this same directory.
    EXPECT_TRUE(test::scratch_files(dir_).empty());
}

}  // namespace
}  // namespace zv::driver::raster
