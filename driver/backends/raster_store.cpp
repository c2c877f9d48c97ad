// The segment store in heap blocks, its stable sort, the sorted runs on disk (spill, k-way
// merge, buffered reading) and the scratch files of this run with their names.
#include "driver/backends/raster_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "driver/backends/raster_settings.h"
#include "driver/errors.h"
#include "driver/heap.h"
#include "platform/dos/exit_cleanup.h"

namespace zv::driver::raster {

PrinterState printer{};

namespace {

const char* const STORING = "storing vector";

// Scratch file I/O goes through buffers of this size.
constexpr std::size_t IO_BUFFER_BYTES = 64 * 1024;
// Names tried before a spill gives up: every name of the series up to TEMP123.ZZ.
constexpr int MAX_SCRATCH_NAMES = 26 * 26;

bool cleanup_registered = false;

void exit_cleanup() {
    delete_scratch_files();
}

// Scratch files must not outlive the program, whichever way it ends (an error, an Abort).
// A signal reaches them through the exit clean-up registry.
void register_cleanup() {
    if (!cleanup_registered) {
        cleanup_registered = true;
        std::atexit(exit_cleanup);
    }
}

RecordBlock* take_block(std::uint32_t records, const char* activity) {
    void* memory = allocate_or_fail(block_bytes(records), activity);
    auto* block = new (memory) RecordBlock{};
    block->capacity = records;
    return block;
}

// Records a new block can hold in `free` bytes of heap, at most `most`.
std::uint32_t records_that_fit(std::size_t free, std::uint32_t most) {
    const std::size_t overhead = HEAP_BLOCK_HEADER_BYTES + sizeof(RecordBlock);
    if (free <= overhead) return 0;
    const std::size_t n = (free - overhead) / RECORD_BYTES;
    return n < most ? static_cast<std::uint32_t>(n) : most;
}

// On a little-endian host a record's bytes in memory are its bytes on disk.
void encode(const SegmentRecord& r, std::uint8_t* out) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &r, RECORD_BYTES);
    } else {
        const std::int16_t values[5] = {r.column0, r.row0, r.column1, r.row1, r.colour};
        for (int i = 0; i < 5; ++i) {
            auto v = static_cast<std::uint16_t>(values[i]);
            out[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
            out[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
    }
}

SegmentRecord decode(const std::uint8_t* in) {
    if constexpr (std::endian::native == std::endian::little) {
        SegmentRecord r;
        std::memcpy(&r, in, RECORD_BYTES);
        return r;
    } else {
        std::int16_t v[5];
        for (int i = 0; i < 5; ++i) {
            v[i] = static_cast<std::int16_t>(in[2 * i] | (in[2 * i + 1] << 8));
        }
        return {v[0], v[1], v[2], v[3], v[4]};
    }
}

bool own_name(const std::string& name) {
    for (const ScratchFile& f : printer.runs)
        if (f.name == name) return true;
    for (const ScratchFile& f : printer.others)
        if (f.name == name) return true;
    return false;
}

// Registers a scratch file with the exit clean-up by its full path, so that a signal handler
// removes it whatever the directory is by then; the bare name if the path does not fit.
int register_for_cleanup(const std::string& name) {
    char cwd[dos::CLEANUP_PATH_BYTES];
    if (getcwd(cwd, sizeof cwd)) {
        const std::string path = std::string(cwd) + "/" + name;
        if (path.size() < dos::CLEANUP_PATH_BYTES) return dos::add_cleanup_file(path.c_str());
    }
    return dos::add_cleanup_file(name.c_str());
}

int open_run_or_retry(const std::string& name) {
    for (;;) {
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) return fd;
        report_error("", ErrorNumber::SCRATCH_MISSING);
    }
}

void finish_run_or_fail(RunWriter& w, const ScratchFile& file) {
    const bool written = flush_writer(w);
    const bool closed = ::close(w.fd) == 0;
    w.fd = -1;
    if (!written || !closed) report_error(file.name.c_str(), ErrorNumber::SCRATCH_WRITE, errno);
}

// Merges runs first..last (indices into printer.runs) into one new run that takes their place.
void merge_run_range(std::size_t first, std::size_t last) {
    if (last <= first || last >= printer.runs.size()) return;
    const std::size_t k = last - first + 1;
    std::vector<RunReader> readers(k);
    std::vector<SegmentRecord> heads(k);
    MergeHeap heap;
    for (std::size_t i = 0; i < k; ++i) {
        start_reader(readers[i], open_run_or_retry(printer.runs[first + i].name));
        if (next_record(readers[i], heads[i]))
            heap.push(heads[i].row0, static_cast<std::uint32_t>(i));
    }
    ScratchFile target{};
    RunWriter w;
    start_writer(w, create_scratch_file(target));
    std::uint64_t records = 0;
    while (!heap.empty()) {
        const std::uint32_t i = heap.top_source();
        put_record(w, heads[i]);
        ++records;
        if (next_record(readers[i], heads[i]))
            heap.replace_top(heads[i].row0);
        else
            heap.pop();
    }
    for (RunReader& r : readers) ::close(r.fd);
    finish_run_or_fail(w, target);
    target.records = records;
    for (std::size_t i = first; i <= last; ++i) {
        ::unlink(printer.runs[i].name.c_str());
        dos::drop_cleanup_file(printer.runs[i].cleanup_slot);
    }
    // The merged run is in `others` until it takes the place of the runs it replaces.
    for (std::size_t i = 0; i < printer.others.size(); ++i) {
        if (printer.others[i].name == target.name) {
            printer.others.erase(printer.others.begin() + static_cast<long>(i));
            break;
        }
    }
    printer.runs.erase(printer.runs.begin() + static_cast<long>(first) + 1,
                       printer.runs.begin() + static_cast<long>(last) + 1);
    printer.runs[first] = target;
    ++printer.merges;
}

}  // namespace

void reset_printer_state() {
    if (printer.started) release_segment_store(true);
    printer = PrinterState{};
}

std::uint16_t band_buffer_bytes_for(std::uint8_t maxcol) {
    switch (maxcol) {
        case 3:
            return 14400;
        case 7:
            return 21600;
        case 15:
            return 28800;
        default:
            return 7200;
    }
}

void create_segment_store() {
    // Blocks of about 1/32 of the heap (so the dump merges few of them), within the bounds,
    // and a sort buffer of one block that takes at most an eighth of what is free.
    std::size_t records = heap_budget_bytes() / 32 / RECORD_BYTES;
    if (records > free_memory() / 8 / RECORD_BYTES) records = free_memory() / 8 / RECORD_BYTES;
    if (records > MAX_BLOCK_RECORDS) records = MAX_BLOCK_RECORDS;
    if (records < MIN_BLOCK_RECORDS) records = MIN_BLOCK_RECORDS;
    printer.block_records = static_cast<std::uint32_t>(records);
    printer.sort_buffer =
        static_cast<SegmentRecord*>(allocate_or_fail(records * RECORD_BYTES, STORING));
    printer.first_block = nullptr;
    printer.last_block = nullptr;
    printer.stored = 0;
    printer.started = true;
}

void release_segment_store(bool with_sort_buffer) {
    RecordBlock* b = printer.first_block;
    while (b) {
        RecordBlock* next = b->next;
        release_block(b);
        b = next;
    }
    printer.first_block = nullptr;
    printer.last_block = nullptr;
    printer.stored = 0;
    if (with_sort_buffer) {
        release_block(printer.sort_buffer);
        printer.sort_buffer = nullptr;
    }
}

bool segment_store_empty() {
    return printer.stored == 0;
}

int scratch_count() {
    return static_cast<int>(printer.runs.size());
}

namespace {

// The block the next record goes to when the last block's room is short of the spill
// threshold: a spill first if the heap is short too, then a new block if the last is full.
[[gnu::noinline]] RecordBlock* block_for_next_record() {
    RecordBlock* last = printer.last_block;
    const std::size_t spare = last ? (last->capacity - last->count) * RECORD_BYTES : 0;
    if (free_memory() + spare < SPILL_THRESHOLD_BYTES) {
        spill_segments();
        last = nullptr;
    }
    if (!last || last->count == last->capacity) {
        // The free memory is at least SPILL_THRESHOLD_BYTES here, room for a small block.
        std::uint32_t n = records_that_fit(free_memory(), printer.block_records);
        if (n == 0) n = 1;  // allocate_or_fail reports the shortage
        RecordBlock* block = take_block(n, STORING);
        if (last)
            last->next = block;
        else
            printer.first_block = block;
        printer.last_block = last = block;
    }
    return last;
}

}  // namespace

void store_segment(std::int16_t row_a, std::int16_t column_a, std::int16_t row_b,
                   std::int16_t column_b) {
    // Room in the last block for the spill threshold means neither a spill nor a new block:
    // its empty places count as free memory.
    RecordBlock* last = printer.last_block;
    if (!last || (last->capacity - last->count) * RECORD_BYTES < SPILL_THRESHOLD_BYTES)
        last = block_for_next_record();
    const std::int16_t colour = raster_settings.current_colour;
    SegmentRecord& r = last->records()[last->count++];
    if (row_a <= row_b) {
        r = {column_a, row_a, column_b, row_b, colour};
    } else {
        r = {column_b, row_b, column_a, row_a, colour};
    }
    last->sorted = false;
    ++printer.stored;
}

void sort_records(SegmentRecord* records, std::size_t count, SegmentRecord* scratch) {
    if (count < 2) return;
    std::size_t i = 1;
    while (i < count && records[i - 1].row0 <= records[i].row0) ++i;
    if (i == count) return;  // already in order: drawings made down the page
    if (count <= 32) {
        // Insertion sort, stable, for the few.
        for (std::size_t j = i; j < count; ++j) {
            const SegmentRecord r = records[j];
            std::size_t k = j;
            while (k > 0 && records[k - 1].row0 > r.row0) {
                records[k] = records[k - 1];
                --k;
            }
            records[k] = r;
        }
        return;
    }
    // Two stable counting passes on the low and the high byte of the key (row0 with its sign
    // bit flipped, so that the unsigned order is the signed one).
    std::uint32_t counts[2][256] = {};
    for (std::size_t j = 0; j < count; ++j) {
        const auto key =
            static_cast<std::uint16_t>(static_cast<std::uint16_t>(records[j].row0) ^ 0x8000u);
        ++counts[0][key & 0xFF];
        ++counts[1][key >> 8];
    }
    SegmentRecord* from = records;
    SegmentRecord* to = scratch;
    for (int pass = 0; pass < 2; ++pass) {
        std::uint32_t* c = counts[pass];
        bool one_bucket = false;
        for (int b = 0; b < 256; ++b) {
            if (c[b] == count) one_bucket = true;
        }
        if (one_bucket) continue;
        std::uint32_t at = 0;
        for (int b = 0; b < 256; ++b) {
            const std::uint32_t n = c[b];
            c[b] = at;
            at += n;
        }
        const int shift = pass * 8;
        for (std::size_t j = 0; j < count; ++j) {
            const auto key =
                static_cast<std::uint16_t>(static_cast<std::uint16_t>(from[j].row0) ^ 0x8000u);
            to[c[(key >> shift) & 0xFF]++] = from[j];
        }
        std::swap(from, to);
    }
    if (from != records) std::memcpy(records, from, count * RECORD_BYTES);
}

void sort_store_blocks() {
    for (RecordBlock* b = printer.first_block; b; b = b->next) {
        if (!b->sorted) {
            sort_records(b->records(), b->count, printer.sort_buffer);
            b->sorted = true;
        }
    }
}

void spill_segments() {
    // A spill of an empty store would only add an empty run.
    if (segment_store_empty()) return;
    ScratchFile file{};
    RunWriter w;
    start_writer(w, create_scratch_file(file));
    sort_store_blocks();
    // Merge the sorted blocks into the run, older blocks first among equal rows.
    std::vector<RecordBlock*> blocks;
    MergeHeap heap;
    for (RecordBlock* b = printer.first_block; b; b = b->next) {
        if (b->count == 0) continue;
        b->begin = 0;
        heap.push(b->records()[0].row0, static_cast<std::uint32_t>(blocks.size()));
        blocks.push_back(b);
    }
    if (!heap.empty() && heap.top_row() < printer.minimum_row) printer.minimum_row = heap.top_row();
    std::uint64_t records = 0;
    while (!heap.empty()) {
        RecordBlock* b = blocks[heap.top_source()];
        put_record(w, b->records()[b->begin++]);
        ++records;
        if (b->begin < b->count)
            heap.replace_top(b->records()[b->begin].row0);
        else
            heap.pop();
    }
    release_segment_store(false);
    finish_run_or_fail(w, file);
    file.records = records;
    // The file moves from the other scratch files to the runs.
    for (std::size_t i = 0; i < printer.others.size(); ++i) {
        if (printer.others[i].name == file.name) {
            printer.others.erase(printer.others.begin() + static_cast<long>(i));
            break;
        }
    }
    printer.runs.push_back(file);
    ++printer.spills;
    // Runs that fit MAX_OPEN_RUNS stay as they are. Beyond it, merge the newest runs while
    // the newest is at least as long as the run before it, so the lengths fall from the oldest
    // run on: only logarithmically many runs, each record merged logarithmically often.
    if (scratch_count() > MAX_OPEN_RUNS) printer.merging = true;
    if (printer.merging) {
        std::size_t first = printer.runs.size() - 1;
        std::uint64_t length = printer.runs[first].records;
        while (first > 0 && length >= printer.runs[first - 1].records) {
            --first;
            length += printer.runs[first].records;
        }
        merge_run_range(first, printer.runs.size() - 1);
    }
}

std::string scratch_file_name(int n) {
    const int k = n - 1;
    std::string name = "TEMP123.";
    name += static_cast<char>('A' + k % 26);
    if (k / 26 != 0) name += static_cast<char>('A' + k / 26);
    return name;
}

int create_scratch_file(ScratchFile& file) {
    register_cleanup();
    std::string first_name;
    for (int n = 1; n <= MAX_SCRATCH_NAMES; ++n) {
        const std::string name = scratch_file_name(n);
        if (first_name.empty()) first_name = name;
        if (own_name(name)) continue;
        // Exclusive: a name that another program run holds is left to it.
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            file.name = name;
            file.cleanup_slot = register_for_cleanup(name);
            file.records = 0;
            printer.others.push_back(file);
            return fd;
        }
        if (errno != EEXIST) {
            report_error(name.c_str(), ErrorNumber::SCRATCH_WRITE, errno);
            break;
        }
    }
    report_fatal_error(first_name.c_str(), ErrorNumber::SCRATCH_WRITE);
}

void delete_scratch_file(ScratchFile& file) {
    ::unlink(file.name.c_str());
    dos::drop_cleanup_file(file.cleanup_slot);
    for (auto* list : {&printer.runs, &printer.others}) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            if ((*list)[i].name == file.name) {
                list->erase(list->begin() + static_cast<long>(i));
                return;
            }
        }
    }
}

void reduce_runs_to(int count) {
    if (count < 1) count = 1;
    const std::size_t n = printer.runs.size();
    if (n > static_cast<std::size_t>(count))
        merge_run_range(static_cast<std::size_t>(count) - 1, n - 1);
}

void delete_scratch_files() {
    for (auto* list : {&printer.runs, &printer.others}) {
        for (ScratchFile& f : *list) {
            ::unlink(f.name.c_str());
            dos::drop_cleanup_file(f.cleanup_slot);
        }
        list->clear();
    }
}

void start_writer(RunWriter& w, int fd) {
    w.fd = fd;
    w.buffer.resize(IO_BUFFER_BYTES - IO_BUFFER_BYTES % RECORD_BYTES);
    w.used = 0;
    w.failed = false;
}

bool flush_writer(RunWriter& w) {
    std::size_t done = 0;
    while (!w.failed && done < w.used) {
        const ssize_t n = ::write(w.fd, w.buffer.data() + done, w.used - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            w.failed = true;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    w.used = 0;
    return !w.failed;
}

void put_record(RunWriter& w, const SegmentRecord& r) {
    if (w.used == w.buffer.size()) flush_writer(w);
    encode(r, w.buffer.data() + w.used);
    w.used += RECORD_BYTES;
}

void start_reader(RunReader& r, int fd) {
    r.fd = fd;
    r.buffer.resize(IO_BUFFER_BYTES - IO_BUFFER_BYTES % RECORD_BYTES);
    r.at = 0;
    r.filled = 0;
}

bool next_record(RunReader& r, SegmentRecord& out) {
    if (r.filled - r.at < RECORD_BYTES) {
        // Keep a partial record's bytes and read on after them.
        const std::size_t left = r.filled - r.at;
        std::memmove(r.buffer.data(), r.buffer.data() + r.at, left);
        r.at = 0;
        r.filled = left;
        while (r.filled < RECORD_BYTES) {
            const ssize_t n = ::read(r.fd, r.buffer.data() + r.filled, r.buffer.size() - r.filled);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            r.filled += static_cast<std::size_t>(n);
        }
    }
    out = decode(r.buffer.data() + r.at);
    r.at += RECORD_BYTES;
    return true;
}

void MergeHeap::push(std::int16_t row0, std::uint32_t source) {
    keys_.push_back(key(row0, source));
    std::size_t i = keys_.size() - 1;
    while (i > 0) {
        const std::size_t parent = (i - 1) / 2;
        if (keys_[parent] <= keys_[i]) break;
        std::swap(keys_[parent], keys_[i]);
        i = parent;
    }
}

void MergeHeap::pop() {
    keys_[0] = keys_.back();
    keys_.pop_back();
    if (!keys_.empty()) sift_down(0);
}

void MergeHeap::sift_down(std::size_t i) {
    const std::size_t n = keys_.size();
    const std::uint32_t k = keys_[i];
    for (;;) {
        std::size_t child = 2 * i + 1;
        if (child >= n) break;
        if (child + 1 < n && keys_[child + 1] < keys_[child]) ++child;
        if (k <= keys_[child]) break;
        keys_[i] = keys_[child];
        i = child;
    }
    keys_[i] = k;
}

void open_run_stream(RunStream& s) {
    const std::size_t k = printer.runs.size();
    s.readers.assign(k, RunReader{});
    s.heads.assign(k, SegmentRecord{});
    s.heap.clear();
    for (std::size_t i = 0; i < k; ++i) {
        start_reader(s.readers[i], open_run_or_retry(printer.runs[i].name));
        if (next_record(s.readers[i], s.heads[i]))
            s.heap.push(s.heads[i].row0, static_cast<std::uint32_t>(i));
    }
}

bool next_record_up_to(RunStream& s, std::int16_t limit, SegmentRecord& out) {
    if (s.heap.empty() || s.heap.top_row() > limit) return false;
    const std::uint32_t i = s.heap.top_source();
    out = s.heads[i];
    if (next_record(s.readers[i], s.heads[i]))
        s.heap.replace_top(s.heads[i].row0);
    else
        s.heap.pop();
    return true;
}

bool run_stream_done(const RunStream& s) {
    return s.heap.empty();
}

void close_and_delete_runs(RunStream& s) {
    for (RunReader& r : s.readers) {
        if (r.fd >= 0) ::close(r.fd);
        r.fd = -1;
    }
    s.readers.clear();
    s.heads.clear();
    s.heap.clear();
    for (ScratchFile& f : printer.runs) {
        ::unlink(f.name.c_str());
        dos::drop_cleanup_file(f.cleanup_slot);
    }
    printer.runs.clear();
}

}  // namespace zv::driver::raster
