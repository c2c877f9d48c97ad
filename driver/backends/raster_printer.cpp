// The raster printer back-end: start, pen selection, lines into the store, and the band dump.
// See raster_printer.h.
#include "driver/backends/raster_printer.h"

#include <unistd.h>

#include <cstring>
#include <new>
#include <vector>

#include "driver/backends/device_module.h"
#include "driver/backends/output_channel.h"
#include "driver/backends/output_target.h"
#include "driver/backends/raster_settings.h"
#include "driver/errors.h"
#include "driver/heap.h"
#include "driver/messages.h"

namespace zv::driver {

std::string raster_output_place() {
    return output_name(raster_settings.DEVICE);
}

const Backend raster_printer_backend = {
    "raster printer",
    {reset_raster_settings, nullptr, raster_parameter_line, end_raster_parameters},
    {raster::printer_start, raster::printer_line, raster::printer_select_pen, raster::dump_raster},
    raster_output_place,
};

}  // namespace zv::driver

namespace zv::driver::raster {

namespace {

constexpr std::size_t START_RESERVE_BYTES = 5120;

DotRoutine dot_routine = ras_pixel;

std::int16_t wrap16(std::int32_t v) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF));
}

cpu::FarPtr shared_block(std::uint16_t bytes, const char* activity) {
    cpu::FarPtr p = module_cpu().allocate_shared(bytes);
    if (p.segment == 0) {
        report_fatal_error(activity, ErrorNumber::NO_MEMORY);
    }
    return p;
}

void prepare_shared_blocks(std::uint16_t band_bytes) {
    SharedBlocks& shared = printer.shared;
    cpu::ModuleCpu& cpu = module_cpu();
    if (shared.owner != &cpu) {
        shared = SharedBlocks{};
        shared.owner = &cpu;
        shared.settings_record = shared_block(static_cast<std::uint16_t>(RASTER_SETTINGS_BYTES),
                                              "allocating raster buffer");
    }
    if (shared.band_buffer_bytes < band_bytes) {
        shared.band_buffer = shared_block(band_bytes, "allocating raster buffer");
        shared.band_buffer_bytes = band_bytes;
    }
}

void clear_band_buffer(std::uint16_t bytes) {
    cpu::ModuleCpu& cpu = module_cpu();
    std::memset(cpu.memory() + cpu::linear(printer.shared.band_buffer), 0, bytes);
}

}  // namespace

void set_dot_routine(DotRoutine routine) {
    dot_routine = routine ? routine : ras_pixel;
}

void printer_start(UnitKind kind) {
    RasterSettings& r = raster_settings;
    printer.band_buffer_bytes = band_buffer_bytes_for(r.MAXCOL);
    printer.merging = false;
    if (free_memory() < std::size_t{printer.band_buffer_bytes} + START_RESERVE_BYTES) {
        report_fatal_error("", ErrorNumber::NO_RASTER_MEMORY);
    }
    create_segment_store();
    printer.rotated = kind == UnitKind::RASTER_TURNED;
    // Products and the division in signed 16 bits, as the page geometry always was.
    const std::int32_t dpih = static_cast<std::int16_t>(r.DPIH);
    const std::int32_t dpiv = static_cast<std::int16_t>(r.DPIV);
    const std::int32_t width = static_cast<std::int16_t>(r.WIDTH);
    const std::int32_t length = static_cast<std::int16_t>(r.LENGTH);
    std::int16_t x_mul, y_mul, across, down;
    if (!printer.rotated) {
        across = wrap16(dpih * width);
        x_mul = across;
        y_mul = wrap16(dpiv * width);
        down = static_cast<std::int16_t>(wrap16(7 * wrap16(dpiv * width)) / 10);
    } else {
        down = wrap16(dpiv * length);
        x_mul = down;
        y_mul = wrap16(dpih * length);
        std::int16_t inches = static_cast<std::int16_t>(wrap16(7 * length) / 10);
        if (static_cast<std::int16_t>(width) < inches) inches = static_cast<std::int16_t>(width);
        across = wrap16(inches * dpih);
    }
    r.dots_across = static_cast<std::uint16_t>(across);
    r.dots_down = static_cast<std::uint16_t>(down);
    device_scale = {static_cast<std::uint16_t>(x_mul), 10000, static_cast<std::uint16_t>(y_mul),
                    10000};
    printer.minimum_row = down;
}

void printer_select_pen(std::uint8_t pen) {
    RasterSettings& r = raster_settings;
    int colour = pen + 1;
    if (colour > r.MAXCOL) colour = r.MAXCOL;
    if (colour < 1) colour = 1;
    r.current_colour = static_cast<std::uint8_t>(colour);
}

void printer_line(std::uint16_t x0, std::uint16_t y0, std::uint16_t x1, std::uint16_t y1,
                  PenAction action) {
    if (action != PenAction::DRAW) return;
    const std::int16_t v = static_cast<std::int16_t>(raster_settings.dots_down);
    const auto s = [](std::uint16_t u) { return static_cast<std::int16_t>(u); };
    if (!printer.rotated) {
        store_segment(wrap16(v - s(y1)), s(x1), wrap16(v - s(y0)), s(x0));
    } else {
        store_segment(s(x1), s(y1), s(x0), s(y0));
    }
}

namespace {

// The steps of draw_band_line. With CHECKED, a column that does not fit the module's 16-bit
// word is not drawn (it would land somewhere else); without, the caller knows every column
// between x0 and x1 fits.
template <bool CHECKED>
void band_line_steps(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                     std::uint16_t colour, cpu::FarPtr buffer) {
    const std::int32_t last = raster_settings.last_band_row;
    const DotRoutine routine = dot_routine;
    const auto put = [&](std::int32_t x, std::int32_t y) {
        if (!CHECKED || (x >= -32768 && x <= 32767)) {
            routine(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), colour, buffer);
        }
    };
    const std::int32_t dx = x1 >= x0 ? x1 - x0 : x0 - x1;
    const std::int32_t sx = x1 >= x0 ? 1 : -1;
    const std::int32_t dy = y1 - y0;
    if (dx <= dy) {
        const std::int32_t y_last = last < y1 ? last : y1;
        std::int32_t e = dy >> 1;
        if (y0 < 0) {
            // Rows above the band: the same steps as drawing them, without the dots.
            const std::int64_t skip = -static_cast<std::int64_t>(y0);
            const std::int64_t total = e + skip * dx;
            x0 += static_cast<std::int32_t>(sx * (dy > 0 ? total / dy : 0));
            e = static_cast<std::int32_t>(dy > 0 ? total % dy : total);
            // The loop sets e -= dy only while e > dy; total % dy leaves e in 0..dy-1, but the
            // stepwise rule keeps e in 1..dy, so an exact multiple stays at dy.
            if (dy > 0 && e == 0 && total > 0) {
                e = dy;
                x0 -= sx;
            }
            y0 = 0;
        }
        // The error steps without branches: which way they go is as good as random.
        while (y0 <= y_last) {
            put(x0, y0);
            ++y0;
            e += dx;
            const std::int32_t step = -static_cast<std::int32_t>(e > dy);
            e -= dy & step;
            x0 += sx & step;
        }
    } else {
        std::int32_t e = dx >> 1;
        if (y0 < 0) {
            // Columns before the band: dy < dx, so each step adds at most one row, and the
            // rows rise to y1 >= 0 within dx steps. Row 0 is reached at the first step k with
            // e + k * dy > -y0 * dx, which leaves e in 1..dx-1 as the stepwise rule does.
            const std::int64_t rows = -static_cast<std::int64_t>(y0);
            const std::int64_t need = rows * dx + 1 - e;
            const std::int64_t k = (need + dy - 1) / dy;
            x0 += static_cast<std::int32_t>(sx * k);
            e = static_cast<std::int32_t>(e + k * dy - rows * dx);
            y0 = 0;
        }
        while (x0 != x1) {
            if (y0 > last) break;
            put(x0, y0);
            x0 += sx;
            e += dy;
            const std::int32_t step = static_cast<std::int32_t>(e > dx);
            e -= dx & -step;
            y0 += step;
        }
    }
    if (y1 <= last) put(x1, y1);
}

}  // namespace

void draw_band_line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                    std::uint16_t colour, cpu::FarPtr buffer) {
    // Wholly above the band: nothing to draw (and the row steps would never end).
    if (y1 < 0) return;
    // Columns only run from x0 to x1, so both ends in 16 bits mean every column is.
    const std::int32_t low = x0 < x1 ? x0 : x1;
    const std::int32_t high = x0 < x1 ? x1 : x0;
    if (low >= -32768 && high <= 32767)
        band_line_steps<false>(x0, y0, x1, y1, colour, buffer);
    else
        band_line_steps<true>(x0, y0, x1, y1, colour, buffer);
}

namespace {

// What a band needs to draw one record.
struct BandContext {
    std::int32_t band_start;
    std::int32_t band_end;
    std::int16_t limit;  // band_end within 16 bits: rows beyond hold no record
    std::int32_t left_offset;
    cpu::FarPtr buffer;
};

// Draws the record unless the bands have passed it; true if later bands still need it.
bool visit(const SegmentRecord& s, const BandContext& band) {
    if (s.row1 < band.band_start) return false;
    const std::int32_t x0 = s.column0 + band.left_offset, x1 = s.column1 + band.left_offset;
    const auto colour = static_cast<std::uint16_t>(s.colour);
    // The steps straight from the band loop when every column fits (row1 is in or below it).
    if ((x0 | x1) >= 0 && (x0 | x1) <= 32767)
        band_line_steps<false>(x0, s.row0 - band.band_start, x1, s.row1 - band.band_start, colour,
                               band.buffer);
    else
        draw_band_line(x0, s.row0 - band.band_start, x1, s.row1 - band.band_start, colour,
                       band.buffer);
    return true;
}

// The dump of a store that never spilled: the sorted blocks stay where they are. In each
// block, [begin, active_end) holds the records that reached a band and are still needed and
// [pending, count) those that no band has reached; every band merges the blocks' active
// records into row order (older blocks first among equal rows) and packs the ones still needed
// to the front of their range. A block whose records are all passed is given back.
void walk_store_band(const BandContext& band) {
    std::vector<RecordBlock*> blocks;
    std::vector<std::uint32_t> read, write;
    MergeHeap heap;
    for (RecordBlock* b = printer.first_block; b; b = b->next) {
        SegmentRecord* rec = b->records();
        std::uint32_t from = b->pending, to = b->active_end;
        while (from < b->count && rec[from].row0 <= band.limit) rec[to++] = rec[from++];
        b->pending = from;
        b->active_end = to;
        if (b->begin == b->active_end) continue;
        heap.push(rec[b->begin].row0, static_cast<std::uint32_t>(blocks.size()));
        blocks.push_back(b);
        read.push_back(b->begin);
        write.push_back(b->begin);
    }
    // The top block's records of the top row all come before any other block's records (the
    // heap orders by row, then block), so each heap step takes a whole group of equal rows.
    while (!heap.empty()) {
        const std::uint32_t i = heap.top_source();
        const std::int16_t row = heap.top_row();
        SegmentRecord* rec = blocks[i]->records();
        const std::uint32_t end = blocks[i]->active_end;
        std::uint32_t r = read[i], w = write[i];
        do {
            const SegmentRecord s = rec[r++];
            if (visit(s, band)) rec[w++] = s;
        } while (r < end && rec[r].row0 == row);
        read[i] = r;
        write[i] = w;
        if (r < end)
            heap.replace_top(rec[r].row0);
        else
            heap.pop();
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i]->active_end = write[i];
    // Give back the blocks that are done.
    RecordBlock* previous = nullptr;
    RecordBlock* b = printer.first_block;
    while (b) {
        RecordBlock* next = b->next;
        if (b->begin == b->active_end && b->pending == b->count) {
            if (previous)
                previous->next = next;
            else
                printer.first_block = next;
            if (printer.last_block == b) printer.last_block = previous;
            printer.stored -= b->count;
            release_block(b);
        } else {
            previous = b;
        }
        b = next;
    }
}

// The records read from the runs that later bands still need, in row order: first as many as
// the heap holds, in a chain of blocks, then the rest in an overflow scratch file that every
// band reads through and writes anew (two files taking turns).
struct ActiveRecords {
    RecordBlock* first = nullptr;
    RecordBlock* last = nullptr;  // the block appended to
    ScratchFile files[2] = {};
    int fds[2] = {-1, -1};
    std::uint64_t counts[2] = {0, 0};  // records in each file
    int in = 0;                        // the file read this band; the other is written
    RunWriter writer;
    RunReader reader;
};

bool append_in_memory(ActiveRecords& a, const SegmentRecord& s) {
    if (!a.last || a.last->count == a.last->capacity) {
        std::size_t free = free_memory();
        const std::size_t overhead = HEAP_BLOCK_HEADER_BYTES + sizeof(RecordBlock);
        if (free <= overhead + RECORD_BYTES) return false;
        std::size_t n = (free - overhead) / RECORD_BYTES;
        if (n > printer.block_records) n = printer.block_records;
        void* memory = allocate_or_fail(block_bytes(n), "attempting to rasterize");
        auto* block = new (memory) RecordBlock{};
        block->capacity = static_cast<std::uint32_t>(n);
        if (a.last)
            a.last->next = block;
        else
            a.first = block;
        a.last = block;
    }
    a.last->records()[a.last->count++] = s;
    return true;
}

void keep(ActiveRecords& a, const SegmentRecord& s) {
    const int out = 1 - a.in;
    if (a.counts[out] == 0 && append_in_memory(a, s)) return;
    if (a.fds[out] < 0) {
        a.fds[out] = create_scratch_file(a.files[out]);
        start_writer(a.writer, a.fds[out]);
    }
    put_record(a.writer, s);
    ++a.counts[out];
    ++printer.overflowed;
}

// One band of the dump from runs: the records in memory, then those in the overflow file, then
// the records of the runs that reach this band, each drawn and kept while later bands need it.
void walk_runs_band(ActiveRecords& a, RunStream& stream, const BandContext& band) {
    // The blocks, packed in place: what is kept moves towards the front of the chain.
    RecordBlock* w = a.first;
    std::uint32_t wi = 0;
    for (RecordBlock* b = a.first; b; b = b->next) {
        const SegmentRecord* rec = b->records();
        const std::uint32_t n = b->count;
        for (std::uint32_t i = 0; i < n; ++i) {
            const SegmentRecord s = rec[i];
            if (!visit(s, band)) continue;
            if (wi == w->capacity) {
                w->count = wi;
                w = w->next;
                wi = 0;
            }
            w->records()[wi++] = s;
        }
    }
    if (w) {
        w->count = wi;
        RecordBlock* spare = w->next;
        w->next = nullptr;
        while (spare) {
            RecordBlock* next = spare->next;
            release_block(spare);
            spare = next;
        }
        a.last = w;
        if (wi == 0 && w == a.first) {
            release_block(w);
            a.first = a.last = nullptr;
        }
    }
    // The overflow of the bands before, read through once.
    const int out = 1 - a.in;
    if (a.fds[out] >= 0) {
        if (::ftruncate(a.fds[out], 0) != 0 || ::lseek(a.fds[out], 0, SEEK_SET) != 0) {
            report_error(a.files[out].name.c_str(), ErrorNumber::SCRATCH_WRITE, errno);
        }
        a.counts[out] = 0;
        start_writer(a.writer, a.fds[out]);
    }
    if (a.counts[a.in] > 0) {
        ::lseek(a.fds[a.in], 0, SEEK_SET);
        start_reader(a.reader, a.fds[a.in]);
        SegmentRecord s;
        for (std::uint64_t i = 0; i < a.counts[a.in] && next_record(a.reader, s); ++i) {
            if (visit(s, band)) keep(a, s);
        }
        a.counts[a.in] = 0;
    }
    // The records that reach this band.
    SegmentRecord s;
    while (next_record_up_to(stream, band.limit, s)) {
        if (visit(s, band)) keep(a, s);
    }
    if (a.fds[out] >= 0 && !flush_writer(a.writer)) {
        report_error(a.files[out].name.c_str(), ErrorNumber::SCRATCH_WRITE, errno);
    }
    a.in = out;
}

bool active_empty(const ActiveRecords& a) {
    return !a.first && a.counts[0] == 0 && a.counts[1] == 0;
}

void release_active(ActiveRecords& a) {
    RecordBlock* b = a.first;
    while (b) {
        RecordBlock* next = b->next;
        release_block(b);
        b = next;
    }
    a.first = a.last = nullptr;
    for (int i = 0; i < 2; ++i) {
        if (a.fds[i] < 0) continue;
        ::close(a.fds[i]);
        a.fds[i] = -1;
        delete_scratch_file(a.files[i]);
    }
}

}  // namespace

void dump_raster() {
    RasterSettings& r = raster_settings;
    show_progress("Dumping Raster...");
    RunStream stream;
    const bool from_runs = scratch_count() > 0;
    if (!from_runs) {
        sort_store_blocks();
        release_block(printer.sort_buffer);
        printer.sort_buffer = nullptr;
    }
    // A store that has left no room for the band buffer goes to disk as a run, so a drawing
    // that fits in memory never fails where a larger one, which spilled, would print.
    const bool spill_all =
        !from_runs && !segment_store_empty() &&
        free_memory() < std::size_t{printer.band_buffer_bytes} + HEAP_BLOCK_HEADER_BYTES;
    if (from_runs || spill_all) {
        spill_segments();
        release_block(printer.sort_buffer);
        printer.sort_buffer = nullptr;
        reduce_runs_to(MAX_OPEN_RUNS);
        open_run_stream(stream);
    } else {
        for (RecordBlock* b = printer.first_block; b; b = b->next) {
            b->begin = b->active_end = b->pending = 0;
            if (b->count > 0 && b->records()[0].row0 < printer.minimum_row) {
                printer.minimum_row = b->records()[0].row0;
            }
        }
    }
    const bool runs = scratch_count() > 0;
    void* band_block = allocate_or_fail(printer.band_buffer_bytes, "allocating raster buffer");
    prepare_shared_blocks(printer.band_buffer_bytes);
    const cpu::FarPtr buffer = printer.shared.band_buffer;

    r.last_band_row = static_cast<std::uint8_t>((8 * r.NPASS + 7) & 0xFF);
    const std::int32_t h = r.last_band_row + 1;
    std::int32_t band_start = printer.rotated ? -h : printer.minimum_row - h;
    const std::int32_t dots_down = static_cast<std::int16_t>(r.dots_down);

    OutputStream* device = open_device(r.DEVICE);
    set_output_stream(device);
    const auto record = raster_settings_to_bytes(r);
    module_cpu().write_bytes(printer.shared.settings_record, record.data(), record.size());
    ras_init(printer.shared.settings_record);

    // The progress line counts the bands of the page from the first one printed.
    const std::int32_t first_band = band_start + h;
    begin_progress("Printing", dots_down > first_band ? (dots_down - first_band + h - 1) / h : 1,
                   "band");
    long bands_done = 0;
    ActiveRecords active;
    for (;;) {
        if (take_break_request()) break;
        band_start += h;
        const std::int32_t band_end = band_start + r.last_band_row;
        BandContext band{band_start, band_end,
                         static_cast<std::int16_t>(band_end > 32767 ? 32767 : band_end),
                         static_cast<std::int16_t>(r.left_offset), buffer};
        clear_band_buffer(printer.band_buffer_bytes);
        bool empty;
        if (runs) {
            walk_runs_band(active, stream, band);
            empty = active_empty(active) && run_stream_done(stream);
        } else {
            walk_store_band(band);
            empty = printer.first_block == nullptr;
        }
        ras_band(buffer);
        update_progress(++bands_done);
        if (band_end >= dots_down || empty) break;
    }
    end_progress();

    release_active(active);
    release_segment_store(true);
    release_block(band_block);
    ras_end();
    close_and_delete_runs(stream);
    close_device(device);
}

}  // namespace zv::driver::raster
