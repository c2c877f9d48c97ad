// The segment list, its sort, the sorted runs on disk (spill, merge, refill) and their names.
#include "driver/backends/raster_store.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

#include "driver/backends/raster_settings.h"
#include "driver/errors.h"
#include "platform/dos/exit_cleanup.h"
#include "driver/heap.h"

namespace zv::driver::raster {

PrinterState printer{};

namespace {

const char* const STORING = "storing vector";
const char* const RASTERIZING = "attempting to rasterize";

bool cleanup_registered = false;

void exit_cleanup() {
    delete_scratch_files();
}

// Scratch files must not outlive the program, whichever way it ends (an error, an Abort).
void register_cleanup() {
    if (!cleanup_registered) {
        cleanup_registered = true;
        std::atexit(exit_cleanup);
    }
}

SegmentNode* take_node(const char* activity) {
    void* block = allocate_or_fail(sizeof(SegmentNode), activity);
    return new (block) SegmentNode{};
}

void give_back(SegmentNode* node) {
    release_block(node);
}

// Appends after the last node of the list; the new node becomes the tail.
void append(SegmentNode* node) {
    SegmentNode* last = printer.head->previous;
    node->previous = last;
    node->next = printer.head;
    last->next = node;
    printer.head->previous = node;
    printer.tail = node;
}

void encode(const SegmentRecord& r, std::uint8_t* out) {
    const std::int16_t values[5] = {r.column0, r.row0, r.column1, r.row1, r.colour};
    for (int i = 0; i < 5; ++i) {
        auto v = static_cast<std::uint16_t>(values[i]);
        out[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
        out[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
}

SegmentRecord decode(const std::uint8_t* in) {
    std::int16_t v[5];
    for (int i = 0; i < 5; ++i) {
        v[i] = static_cast<std::int16_t>(in[2 * i] | (in[2 * i + 1] << 8));
    }
    return {v[0], v[1], v[2], v[3], v[4]};
}

bool read_record(dos::DosFile& file, SegmentRecord& record) {
    std::uint8_t bytes[RECORD_BYTES];
    if (dos::read_bytes(file, bytes, RECORD_BYTES) != RECORD_BYTES) return false;
    record = decode(bytes);
    return true;
}

void write_record(dos::DosFile& file, const SegmentRecord& record) {
    std::uint8_t bytes[RECORD_BYTES];
    encode(record, bytes);
    dos::write_bytes(file, bytes, RECORD_BYTES);
}

// The exit cleanup knows every scratch name up to the highest one used, so an ending signal,
// which leaves no time for delete_scratch_files, still removes them.
int names_registered = 0;

void register_scratch_names(int up_to) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return;
    for (; names_registered < up_to; ++names_registered) {
        const std::string path = std::string(cwd) + "/" + scratch_file_name(names_registered + 1);
        dos::add_cleanup_file(path.c_str());
    }
}

void create_or_fail(dos::DosFile& file, const std::string& name) {
    register_scratch_names(printer.scratch_count);
    if (!dos::create_write(file, name, dos::FileMode::BINARY)) {
        report_error(name.c_str(), ErrorNumber::SCRATCH_WRITE, errno);
    }
}

// A run whose bytes did not all reach the disk would lose segments: error 9 as for a run that
// cannot be created.
void close_or_fail(dos::DosFile& file, const std::string& name) {
    if (!dos::close(file)) report_error(name.c_str(), ErrorNumber::SCRATCH_WRITE);
}

void open_run_or_retry(dos::DosFile& file, const std::string& name) {
    while (!dos::open_read(file, name, dos::FileMode::BINARY)) {
        report_error("", ErrorNumber::SCRATCH_MISSING);
    }
}

// One partition pass over lo..hi (n nodes, n >= 2); returns the pivot's node and its index.
SegmentNode* partition(SegmentNode* lo, SegmentNode* hi, long n, long& pivot_index) {
    SegmentNode* p = lo;
    SegmentNode* q = hi;
    long ip = 0;
    long iq = n - 1;
    while (p != q) {
        while (p != q && p->record.row0 < q->record.row0) {
            q = q->previous;
            --iq;
        }
        if (p != q) {
            std::swap(p->record, q->record);
            p = p->next;
            ++ip;
        }
        while (p != q && p->record.row0 < q->record.row0) {
            p = p->next;
            ++ip;
        }
        if (p != q) {
            std::swap(p->record, q->record);
            q = q->previous;
            --iq;
        }
    }
    pivot_index = ip;
    return p;
}

void sort_range(SegmentNode* lo, SegmentNode* hi, long n) {
    while (n >= 2) {
        long ip = 0;
        SegmentNode* p = partition(lo, hi, n, ip);
        const long left = ip;           // lo .. p->previous
        const long right = n - 1 - ip;  // p->next .. hi
        if (left >= 2 && right >= 2) {
            if (left <= right) {
                sort_range(lo, p->previous, left);
                lo = p->next;
                n = right;
            } else {
                sort_range(p->next, hi, right);
                hi = p->previous;
                n = left;
            }
        } else if (left >= 2) {
            hi = p->previous;
            n = left;
        } else if (right >= 2) {
            lo = p->next;
            n = right;
        } else {
            return;
        }
    }
}

}  // namespace

void reset_printer_state() {
    if (printer.head) release_segment_list(true);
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

void create_segment_list() {
    SegmentNode* head = take_node(STORING);
    head->previous = head;
    head->next = head;
    printer.head = head;
    printer.tail = head;
}

bool segment_list_empty() {
    return printer.head->next == printer.head;
}
SegmentNode* first_segment() {
    return printer.head->next;
}
SegmentNode* last_segment() {
    return printer.head->previous;
}

void release_segment_list(bool with_head) {
    SegmentNode* head = printer.head;
    SegmentNode* node = head->next;
    while (node != head) {
        SegmentNode* next = node->next;
        give_back(node);
        node = next;
    }
    head->next = head;
    head->previous = head;
    printer.tail = head;
    if (with_head) {
        give_back(head);
        printer.head = nullptr;
        printer.tail = nullptr;
    }
}

void store_segment(std::int16_t row_a, std::int16_t column_a, std::int16_t row_b,
                   std::int16_t column_b) {
    if (free_memory() < SPILL_THRESHOLD_BYTES) spill_segments();
    SegmentNode* node = take_node(STORING);
    append(node);
    const std::int16_t colour = raster_settings.current_colour;
    SegmentRecord& r = node->record;
    if (row_a <= row_b) {
        r = {column_a, row_a, column_b, row_b, colour};
    } else {
        r = {column_b, row_b, column_a, row_a, colour};
    }
}

void spill_segments() {
    // A spill of an empty list would only add an empty run.
    if (segment_list_empty()) return;
    register_cleanup();
    ++printer.scratch_count;
    const std::string name = scratch_file_name(printer.scratch_count);
    dos::DosFile file;
    create_or_fail(file, name);
    sort_segments(first_segment(), last_segment());
    if (first_segment()->record.row0 < printer.minimum_row) {
        printer.minimum_row = first_segment()->record.row0;
    }
    std::uint32_t records = 0;
    SegmentNode* node = first_segment();
    while (node != printer.head) {
        SegmentNode* next = node->next;
        write_record(file, node->record);
        give_back(node);
        ++records;
        node = next;
    }
    printer.head->next = printer.head;
    printer.head->previous = printer.head;
    printer.tail = printer.head;
    printer.run_records.push_back(records);
    ++printer.spills;
    close_or_fail(file, name);
    // Runs that fit the run table stay as they are. Beyond it, keep the run lengths halving
    // from the oldest run on.
    if (printer.scratch_count > RUN_TABLE_SIZE) printer.merging = true;
    while (printer.merging && printer.scratch_count >= 2 &&
           printer.run_records[printer.scratch_count - 1] >=
               printer.run_records[printer.scratch_count - 2]) {
        merge_runs(printer.scratch_count - 1);
    }
}

void sort_segments(SegmentNode* first, SegmentNode* last) {
    if (first == printer.head || last == printer.head) return;
    long n = 1;
    for (SegmentNode* p = first; p != last; p = p->next) ++n;
    sort_range(first, last, n);
}

std::string scratch_file_name(int n) {
    const int k = n - 1;
    std::string name = "TEMP123.";
    name += static_cast<char>('A' + k % 26);
    if (k / 26 != 0) name += static_cast<char>('A' + k / 26);
    return name;
}

void merge_runs(int n) {
    const int count = printer.scratch_count;
    if (n < 1 || n >= count) return;
    const std::string older_name = scratch_file_name(n);
    const std::string newer_name = scratch_file_name(n + 1);
    const std::string target_name = scratch_file_name(count + 1);
    dos::DosFile older, newer, target;
    open_run_or_retry(older, older_name);
    open_run_or_retry(newer, newer_name);
    // The target is a scratch file too until it is renamed.
    printer.scratch_count = count + 1;
    create_or_fail(target, target_name);
    SegmentRecord a{}, b{};
    bool have_a = read_record(older, a);
    bool have_b = read_record(newer, b);
    std::uint32_t records = 0;
    while (have_a || have_b) {
        if (have_a && (!have_b || a.row0 <= b.row0)) {
            write_record(target, a);
            have_a = read_record(older, a);
        } else {
            write_record(target, b);
            have_b = read_record(newer, b);
        }
        ++records;
    }
    dos::close(older);
    dos::close(newer);
    close_or_fail(target, target_name);
    std::remove(older_name.c_str());
    std::remove(newer_name.c_str());
    std::rename(target_name.c_str(), older_name.c_str());
    for (int i = n + 2; i <= count; ++i) {
        std::rename(scratch_file_name(i).c_str(), scratch_file_name(i - 1).c_str());
    }
    printer.scratch_count = count - 1;
    printer.run_records[n - 1] = records;
    printer.run_records.erase(printer.run_records.begin() + n);
    ++printer.merges;
}

void reduce_runs_to(int count) {
    while (printer.scratch_count > count && printer.scratch_count >= 2) {
        merge_runs(printer.scratch_count - 1);
    }
}

void open_runs(RunFile* runs) {
    for (int i = 1; i <= printer.scratch_count; ++i) {
        runs[i - 1].exhausted = false;
        open_run_or_retry(runs[i - 1].file, scratch_file_name(i));
    }
}

void refill_segments(RunFile* runs, std::int16_t limit) {
    for (int i = 0; i < printer.scratch_count; ++i) {
        RunFile& run = runs[i];
        while (!run.exhausted) {
            SegmentRecord record;
            if (!read_record(run.file, record)) {
                run.exhausted = true;
                break;
            }
            SegmentNode* node = take_node(RASTERIZING);
            node->record = record;
            append(node);
            if (record.row0 > limit) break;
        }
    }
    sort_segments(first_segment(), last_segment());
}

void close_and_delete_runs(RunFile* runs) {
    for (int i = 1; i <= printer.scratch_count; ++i) {
        dos::close(runs[i - 1].file);
        std::remove(scratch_file_name(i).c_str());
    }
    printer.scratch_count = 0;
    printer.run_records.clear();
}

void delete_scratch_files() {
    for (int i = 1; i <= printer.scratch_count; ++i) std::remove(scratch_file_name(i).c_str());
}

}  // namespace zv::driver::raster
