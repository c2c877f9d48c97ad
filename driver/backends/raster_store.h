// The raster printer's segment store: every drawn segment kept as a five-word record, with its
// first end on the smaller printer row, in blocks of records taken from the heap. When the
// heap runs short the records are sorted by starting row and written out as one sorted run to
// a scratch file (TEMP123.A, TEMP123.B, ...); the dump reads the runs back band by band
// through a k-way merge (RunStream), one band at a time.
//
// Order: records are sorted by row0 alone, and records of equal row0 keep the order in which
// they were drawn, in memory, in every run and through every merge (a stable order over the
// whole drawing).
//
// Memory: a record takes RECORD_BYTES in a block; every block is taken with allocate_or_fail
// and counted by the heap with its header, so free_memory() sees every record. A store
// spills when less than SPILL_THRESHOLD_BYTES would remain free, counting the empty places of
// its last block as free. The file buffers of scratch I/O are fixed buffers outside the heap,
// as DOS's file buffers were.
//
// Scratch files belong to this program run: each is created exclusively, under the first name
// of TEMP123.A, TEMP123.B, ... that no file holds, so two runs in one directory never share
// one; the names taken are remembered, registered with the exit clean-up, and only those are
// ever opened or deleted. At most MAX_OPEN_RUNS runs are kept apart: beyond that, runs are
// merged on disk (a k-way merge) so that their lengths fall from the oldest on and only
// logarithmically many exist.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cpu/module_cpu.h"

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
static_assert(sizeof(SegmentRecord) == RECORD_BYTES);

// Records in one heap block. While storing, records[0, count) in the order drawn (sorted once
// `sorted`). The dump uses the other fields: [begin, active_end) are records the bands still
// need, [pending, count) records no band has reached yet.
struct RecordBlock {
    RecordBlock* next;
    std::uint32_t capacity;
    std::uint32_t count;
    std::uint32_t begin;
    std::uint32_t active_end;
    std::uint32_t pending;
    bool sorted;
    SegmentRecord* records() { return reinterpret_cast<SegmentRecord*>(this + 1); }
    const SegmentRecord* records() const {
        return reinterpret_cast<const SegmentRecord*>(this + 1);
    }
};

// Heap bytes of a block of `records` records, without the heap's own header.
constexpr std::size_t block_bytes(std::size_t records) {
    return sizeof(RecordBlock) + records * RECORD_BYTES;
}
// The heap counts every block with a header of this size (errors.h).
constexpr std::size_t HEAP_BLOCK_HEADER_BYTES = 16;
// The most records in one block, and the fewest a block is made for.
constexpr std::uint32_t MAX_BLOCK_RECORDS = 65536;
constexpr std::uint32_t MIN_BLOCK_RECORDS = 16;

// Free memory below which storing a segment spills the store first.
constexpr std::size_t SPILL_THRESHOLD_BYTES = 512;
// Runs kept apart on disk and read at once by the dump.
constexpr int MAX_OPEN_RUNS = 16;

// One scratch file of this program run.
struct ScratchFile {
    std::string name;
    int cleanup_slot;       // in the exit clean-up registry, or -1
    std::uint64_t records;  // records in it (runs)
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
    std::int16_t minimum_row;         // smallest row0 met so far
    bool started;                     // printer_start has set the store up
    RecordBlock* first_block;         // the store: blocks in the order filled
    RecordBlock* last_block;
    std::uint64_t stored;             // records in the store
    std::uint32_t block_records;      // records of a full block
    SegmentRecord* sort_buffer;       // block_records records, for sorting a block
    std::vector<ScratchFile> runs;    // this run's sorted runs on disk, oldest first
    std::vector<ScratchFile> others;  // this run's other scratch files (the dump's overflow)
    std::uint32_t spills;             // runs written in all (merges not counted)
    std::uint32_t merges;
    bool merging;              // the runs have outgrown MAX_OPEN_RUNS: spills merge
    std::uint64_t overflowed;  // records the dump kept on disk for lack of heap
    SharedBlocks shared;
};

extern PrinterState printer;

// Back to program start; gives back the blocks still held (tests, a new run in one process).
void reset_printer_state();

// The band buffer size for a MAXCOL value.
std::uint16_t band_buffer_bytes_for(std::uint8_t maxcol);

// Sets the store up, empty: the block size from the heap budget and the sort buffer (memory
// from allocate_or_fail, "storing vector").
void create_segment_store();
// Gives every block of the store back; the sort buffer too when `with_sort_buffer`.
void release_segment_store(bool with_sort_buffer);
bool segment_store_empty();
// Runs on disk now.
int scratch_count();

// Adds the segment from the new point A to the previous point B.
void store_segment(std::int16_t row_a, std::int16_t column_a, std::int16_t row_b,
                   std::int16_t column_b);

// Sorts every block of the store that is not sorted yet.
void sort_store_blocks();
// Writes the store out as a new sorted run and empties it. An empty store writes nothing. A
// run that cannot be created or written completely is error 9.
void spill_segments();

// Sorts `count` records by row0 (signed), keeping records of equal row0 in their order.
// `scratch` has room for `count` records.
void sort_records(SegmentRecord* records, std::size_t count, SegmentRecord* scratch);

// Name n (1 upwards) of the scratch file series: TEMP123.A to TEMP123.Z, then TEMP123.AB,
// TEMP123.BB, ...
std::string scratch_file_name(int n);

// Creates a scratch file of this run under the first free name of the series and opens it for
// reading and writing; error 9 if no name can be created. Returns the descriptor.
int create_scratch_file(ScratchFile& file);
// Deletes a scratch file of this run and forgets it.
void delete_scratch_file(ScratchFile& file);

// Merges the newest runs until at most `count` are left (one k-way merge).
void reduce_runs_to(int count);
// Deletes every scratch file of this run that still exists (any way out of the program).
void delete_scratch_files();

// Buffered writing of records to a scratch file.
struct RunWriter {
    int fd = -1;
    std::vector<std::uint8_t> buffer;
    std::size_t used = 0;
    bool failed = false;
};
void start_writer(RunWriter& w, int fd);
void put_record(RunWriter& w, const SegmentRecord& r);
// Writes what is buffered; false if any write failed.
bool flush_writer(RunWriter& w);

// Buffered reading of records from a scratch file.
struct RunReader {
    int fd = -1;
    std::vector<std::uint8_t> buffer;
    std::size_t at = 0;
    std::size_t filled = 0;
};
void start_reader(RunReader& r, int fd);
// The next whole record; false at the end (a partial record at the end is not read).
bool next_record(RunReader& r, SegmentRecord& out);

// A binary heap of merge sources ordered by (row0 of the source's next record, source index):
// the k-way merge that keeps older sources first among equal rows.
class MergeHeap {
  public:
    void clear() { keys_.clear(); }
    bool empty() const { return keys_.empty(); }
    void push(std::int16_t row0, std::uint32_t source);
    std::uint32_t top_source() const { return keys_[0] & 0xFFFFu; }
    std::int16_t top_row() const {
        return static_cast<std::int16_t>(static_cast<int>(keys_[0] >> 16) - 32768);
    }
    // The top source's next record now has this row0. The same row leaves the heap as it is,
    // so a source's records of one row cost no heap step.
    void replace_top(std::int16_t row0) {
        const std::uint32_t k = key(row0, top_source());
        if (k == keys_[0]) return;
        keys_[0] = k;
        sift_down(0);
    }
    void pop();

  private:
    static std::uint32_t key(std::int16_t row0, std::uint32_t source) {
        return (static_cast<std::uint32_t>(row0 + 32768) << 16) | source;
    }
    void sift_down(std::size_t i);
    std::vector<std::uint32_t> keys_;
};

// Every record of the runs on disk, merged by row0 (older runs first among equal rows). Each
// run's next record waits in `heads`: the look-ahead beyond the current band.
struct RunStream {
    std::vector<RunReader> readers;
    std::vector<SegmentRecord> heads;
    MergeHeap heap;
};
// Opens every run for reading; a run that cannot be opened is error 12, and a Retry opens it
// again.
void open_run_stream(RunStream& s);
// The next record of the merge if its row0 <= limit.
bool next_record_up_to(RunStream& s, std::int16_t limit, SegmentRecord& out);
bool run_stream_done(const RunStream& s);
// Closes the runs and deletes their files.
void close_and_delete_runs(RunStream& s);

}  // namespace zv::driver::raster
