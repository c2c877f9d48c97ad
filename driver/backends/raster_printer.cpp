// The raster printer back-end: start, pen selection, lines into the store, and the band dump.
// See raster_printer.h.
#include "driver/backends/raster_printer.h"
#include "driver/backends/output_target.h"

#include <cstring>

#include "driver/backends/device_module.h"
#include "driver/backends/output_channel.h"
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
// The heap counts every block with a header of this size (errors.h).
constexpr std::size_t HEAP_BLOCK_HEADER_BYTES = 16;

DotRoutine dot_routine = nullptr;

std::int16_t wrap16(std::int32_t v) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF));
}

void dot(std::uint16_t x, std::uint16_t y, std::uint16_t colour, cpu::FarPtr buffer) {
    if (dot_routine)
        dot_routine(x, y, colour, buffer);
    else
        ras_pixel(x, y, colour, buffer);
}

cpu::FarPtr shared_block(std::uint16_t bytes, const char* activity) {
    cpu::FarPtr p = module_cpu().allocate_shared(bytes);
    if (p.segment == 0) {
        report_error(activity, ErrorNumber::NO_MEMORY);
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
    dot_routine = routine;
}

void printer_start(UnitKind kind) {
    RasterSettings& r = raster_settings;
    printer.band_buffer_bytes = band_buffer_bytes_for(r.MAXCOL);
    printer.scratch_count = 0;
    printer.run_records.clear();
    printer.merging = false;
    if (free_memory() < std::size_t{printer.band_buffer_bytes} + START_RESERVE_BYTES) {
        report_error("", ErrorNumber::NO_RASTER_MEMORY);
    }
    create_segment_list();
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

void remove_next_segment(SegmentNode* node) {
    SegmentNode* gone = node->next;
    node->next = gone->next;
    gone->next->previous = node;
    if (printer.tail == gone) printer.tail = node;
    release_block(gone);
}

void draw_band_line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                    std::uint16_t colour, cpu::FarPtr buffer) {
    const std::int32_t last = raster_settings.last_band_row;
    // A column that does not fit the module's 16-bit word would land somewhere else.
    const auto put = [&](std::int32_t x, std::int32_t y) {
        if (x >= -32768 && x <= 32767) {
            dot(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), colour, buffer);
        }
    };
    // Wholly above the band: nothing to draw (and the row steps below would never end).
    if (y1 < 0) return;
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
        while (y0 <= y_last) {
            put(x0, y0);
            ++y0;
            e += dx;
            if (e > dy) {
                e -= dy;
                x0 += sx;
            }
        }
    } else {
        std::int32_t e = dx >> 1;
        while (y0 < 0) {
            x0 += sx;
            e += dy;
            if (e > dx) {
                e -= dx;
                ++y0;
            }
        }
        while (x0 != x1) {
            if (y0 > last) break;
            put(x0, y0);
            x0 += sx;
            e += dy;
            if (e > dx) {
                e -= dx;
                ++y0;
            }
        }
    }
    if (y1 >= 0 && y1 <= last) put(x1, y1);
}

void dump_raster() {
    RasterSettings& r = raster_settings;
    show_progress("Dumping Raster...");
    RunFile runs[RUN_TABLE_SIZE] = {};
    // A list that has left no room for the band buffer goes to disk as a run, so a drawing
    // that fits in memory never fails where a larger one, which spilled, would print.
    if (printer.scratch_count == 0 && !segment_list_empty() &&
        free_memory() < std::size_t{printer.band_buffer_bytes} + HEAP_BLOCK_HEADER_BYTES) {
        spill_segments();
    }
    if (printer.scratch_count > 0) {
        spill_segments();
        reduce_runs_to(RUN_TABLE_SIZE);
        open_runs(runs);
    } else {
        sort_segments(first_segment(), last_segment());
        if (!segment_list_empty()) printer.minimum_row = first_segment()->record.row0;
    }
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
    for (;;) {
        if (take_break_request()) break;
        band_start += h;
        const std::int32_t band_end = band_start + r.last_band_row;
        if (printer.scratch_count > 0) {
            // Rows beyond 16 bits hold no record; the limit stays where records can be.
            const std::int16_t limit =
                static_cast<std::int16_t>(band_end > 32767 ? 32767 : band_end);
            refill_segments(runs, limit);
        }
        clear_band_buffer(printer.band_buffer_bytes);
        SegmentNode* node = printer.head;
        while (node->next != printer.head) {
            SegmentNode* next = node->next;
            const SegmentRecord& s = next->record;
            if (s.row1 < band_start) {
                remove_next_segment(node);
                continue;
            }
            if (s.row0 > band_end) break;
            const std::int32_t offset = static_cast<std::int16_t>(r.left_offset);
            draw_band_line(s.column0 + offset, s.row0 - band_start, s.column1 + offset,
                           s.row1 - band_start, static_cast<std::uint16_t>(s.colour), buffer);
            node = next;
        }
        ras_band(buffer);
        update_progress(++bands_done);
        if (band_end >= dots_down || segment_list_empty()) break;
    }
    end_progress();

    release_segment_list(true);
    release_block(band_block);
    ras_end();
    close_and_delete_runs(runs);
    close_device(device);
}

}  // namespace zv::driver::raster
