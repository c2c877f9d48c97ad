// Test support for the raster printer: a dot bitmap, PBM reading and writing, a decoder of
// Epson ESC/P 9-pin printer data, a reference line rasteriser that draws whole segments (no
// bands), the band line's steps taken one by one, kartos run as a child process, and a fixture in a
// temporary current directory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "driver/backends/device_module.h"
#include "driver/backends/raster_store.h"
#include "driver/heap.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace zv::test {

struct Bitmap {
    int width = 0;                   // one more than the rightmost column that was set (or read)
    int height = 0;                  // one more than the lowest row
    int stride = 0;                  // dots of a row in `dots`, at least width
    std::vector<std::uint8_t> dots;  // stride * rows, 1 where a dot is set

    bool get(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height && dots[y * stride + x];
    }
    // Grows the bitmap as needed.
    void set(int x, int y);
    long count() const;
    // Dots set in one and not the other, each as "x,y"; at most `limit` of them.
    std::string differences(const Bitmap& other, int limit = 10) const;
    bool same_dots(const Bitmap& other) const { return differences(other, 1).empty(); }
};

bool read_pbm(const std::string& path, Bitmap& out);
bool parse_pbm(const std::string& bytes, Bitmap& out);
void write_pbm(const std::string& path, const Bitmap& bitmap);

// What a 9-pin printer puts on paper: one bitmap per ribbon colour (ESC r value), rows at
// `dpiv` dots per inch from the paper position at the start, columns in dots of the bit image
// density. `form_feeds` counts FF, `resets` ESC @; `unknown` collects commands it did not know.
struct EscpPage {
    std::map<int, Bitmap> colours;
    int form_feeds = 0;
    int resets = 0;
    std::vector<int> densities;        // m of every bit image line
    std::vector<int> feeds;            // n of every ESC J
    std::vector<int> ribbon_commands;  // n of every ESC r
    int max_columns = 0;               // widest bit image line
    std::string unknown;
    bool truncated = false;
    bool adjacent_dots_at_high_density = false;
    bool off_grid =
        false;  // a line between two rows of `dpiv`  // ESC * 2 or 3 firing a pin in two columns
};
EscpPage decode_escp9(const std::string& data, int dpiv = 72);

// netpbm's escp2topbm on ESC/P2 data; false when it fails.
bool escp2topbm(const std::string& data, Bitmap& out, std::string* messages = nullptr);
// The ESC . stripes of ESC/P2 data, one stream for each ESC r colour (0 before any ESC r).
std::map<int, std::string> split_escp2_by_colour(const std::string& data);

// The dots of a segment drawn whole by Bresenham's method (y0 <= y1), as the printer draws
// it across all its bands.
void reference_line(Bitmap& b, int x0, int y0, int x1, int y1, int width_limit);

// Runs the staged kartos with `args` in directory `cwd`, stdin from `input`; `out` holds its
// standard output and error. A `wrapper` goes in front of kartos (setpriv ...); `in_child`
// prepares the child (a file size limit, say).
RunResult run_kartos(const std::vector<std::string>& args, const std::string& cwd,
                     const std::string& input = "", const std::vector<std::string>& wrapper = {},
                     const std::function<void()>& in_child = {});
// Files in `dir` whose names begin with TEMP123, sorted.
std::vector<std::string> scratch_files(const std::string& dir);

std::string stage_dir();
std::string source_dir();

// A device parameter file for a raster printer (CR LF lines).
std::string raster_cfg(int unit, int dpih, int dpiv, int width, int length, int npass, int maxcol,
                       const std::string& device, const std::string& module,
                       const std::string& extra = "");

// A raster test in a temporary current directory of its own (`dir_`); the printer's records,
// the device module and the heap are reset after it.
class RasterDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = temp_.path().string();
        in_dir_.emplace(temp_.path());
    }
    void TearDown() override {
        driver::raster::reset_printer_state();
        driver::reset_device_module();
        driver::reset_heap();
        in_dir_.reset();
    }
    std::string dir_;

  private:
    TempDir temp_{"zv-raster"};
    std::optional<CurrentDirectory> in_dir_;
};

// The dots of one segment in a band of rows 0 to `last`, its steps taken one by one as the
// band line takes them: rows above the band stepped over dot by dot, the end dot last.
// Rows are band rows; y0 <= y1. Each dot goes to dot(x, y).
template <typename Dot>
void band_line_steps_one_by_one(int last, int x0, int y0, int x1, int y1, Dot&& dot) {
    const int dx = std::abs(x1 - x0), sx = x1 >= x0 ? 1 : -1, dy = y1 - y0;
    if (y1 < 0) return;
    if (dx <= dy) {
        const int y_last = std::min(last, y1);
        int e = dy >> 1;
        while (y0 < 0) {
            ++y0;
            e += dx;
            if (e > dy) e -= dy, x0 += sx;
        }
        while (y0 <= y_last) {
            dot(x0, y0);
            ++y0;
            e += dx;
            if (e > dy) e -= dy, x0 += sx;
        }
    } else {
        int e = dx >> 1;
        while (y0 < 0) {
            x0 += sx;
            e += dy;
            if (e > dx) e -= dx, ++y0;
        }
        while (x0 != x1 && y0 <= last) {
            dot(x0, y0);
            x0 += sx;
            e += dy;
            if (e > dx) e -= dx, ++y0;
        }
    }
    if (y1 <= last) dot(x1, y1);
}

}  // namespace zv::test
