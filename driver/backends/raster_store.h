// The raster printer's segment store: every drawn segment kept as a five-word record, with its
// first end on the smaller printer row, in a circular doubly linked list with a head node.
// When the heap runs short the list is sorted by starting row and written out as one sorted
// run to a scratch file (TEMP123.A, TEMP123.B, ...); the dump reads the runs back band by band
// with refill_segments, a merge of sorted runs one band at a time.
//
// The dump keeps at most RUN_TABLE_SIZE runs open. A drawing whose runs fit that table keeps
// one file per spill. To let any larger drawing print, runs are merged on disk: once the runs
// have outgrown the table, after each spill the two newest runs are merged while the newer is
// at least as long as the older (so the run lengths halve from the oldest on and there are
// only logarithmically many), and the dump merges the newest runs until RUN_TABLE_SIZE are
// left. A merge keeps the records of the older run first among equal rows and needs no heap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cpu/module_cpu.h"
#include "platform/dos/file.h"

namespace zv::driver::raster {

// One stored segment; row0 <= row1 always. On disk: the five values in this order, each a
// 16-bit little-endian word, 10 bytes per record.
struct SegmentRecord {
    std::int16_t column0;
    std::int16_t row0;  // the sort key
    std::int16_t column1;
    std::int16_t row1;
    std::int16_t colour;  // current_colour when the segment was stored
};
constexpr std::size_t RECORD_BYTES = 10;

struct SegmentNode {
    SegmentRecord record;
    SegmentNode* previous;
    SegmentNode* next;
};

// Free memory below which storing a segment spills the list first.
constexpr std::size_t SPILL_THRESHOLD_BYTES = 512;
// Runs the dump reads at once, its own final spill included.
constexpr int RUN_TABLE_SIZE = 3;

// One run opened for reading by the dump.
struct RunFile {
    dos::DosFile file;
    bool exhausted;
};

// The blocks in the module CPU's memory that the module reads and writes: the raster settings
// record and the band buffer. Taken once per CPU, since that memory only grows.
struct SharedBlocks {
    const cpu::ModuleCpu* owner = nullptr;
    cpu::FarPtr settings_record;
    cpu::FarPtr band_buffer;
    std::uint16_t band_buffer_bytes = 0;
};

// The printer state shared by the store and the dump. Plain record; reset_printer_state()
// gives the state of program start.
struct PrinterState {
    bool rotated;                     // unit kind 4
    std::uint16_t band_buffer_bytes;  // 7200 to 28800 by MAXCOL
    int scratch_count;                // runs on disk now, TEMP123.A to scratch_file_name(count)
    std::int16_t minimum_row;         // smallest row0 met so far
    SegmentNode* head;                // null before printer_start
    SegmentNode* tail;                // the node the next record is appended after
    std::vector<std::uint32_t> run_records;  // records of run 1, 2, ... on disk
    std::uint32_t spills;                    // runs written in all (merges not counted)
    std::uint32_t merges;
    bool merging;  // the runs have outgrown the run table: spills merge from now on
    SharedBlocks shared;
};

extern PrinterState printer;

// Back to program start; gives back any nodes still held (tests, a new run in one process).
void reset_printer_state();

// The band buffer size for a MAXCOL value.
std::uint16_t band_buffer_bytes_for(std::uint8_t maxcol);

// Creates the head node (the list is then empty). Memory from allocate_or_fail, "storing
// vector".
void create_segment_list();
bool segment_list_empty();
SegmentNode* first_segment();
SegmentNode* last_segment();
// Gives every node back, the head node too when `with_head`.
void release_segment_list(bool with_head);

// Adds the segment from the new point A to the previous point B.
void store_segment(std::int16_t row_a, std::int16_t column_a, std::int16_t row_b,
                   std::int16_t column_b);

// Writes the list out as a new sorted run and empties it. An empty list writes nothing. A run
// that cannot be created or written completely is error 9.
void spill_segments();

// Quicksort of the nodes first..last (inclusive) by row0, taking the first record as pivot and
// exchanging record contents. The recursion goes into the shorter part only, so its depth stays
// logarithmic; the resulting order is that of recursing into both parts.
void sort_segments(SegmentNode* first, SegmentNode* last);

// Name of run n (1 upwards): TEMP123.A to TEMP123.Z, then TEMP123.AB, TEMP123.BB, ...
std::string scratch_file_name(int n);

// Merges runs n and n + 1 into run n; later runs move down by one.
void merge_runs(int n);
// Merges the newest runs until at most `count` are left.
void reduce_runs_to(int count);

// Opens runs 1 to scratch_count for reading; a run that cannot be opened is error 12, and a
// Retry opens it again.
void open_runs(RunFile* runs);
// Appends the records of the open runs up to the row limit (each run's first record beyond it
// included), then sorts the whole list.
void refill_segments(RunFile* runs, std::int16_t limit);
// Closes the runs and deletes their files; scratch_count becomes 0.
void close_and_delete_runs(RunFile* runs);
// Deletes every scratch file of this run that still exists (any way out of the program).
void delete_scratch_files();

}  // namespace zv::driver::raster
