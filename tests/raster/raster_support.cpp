// Test support for the raster printer. See raster_support.h.
#include "tests/raster/raster_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace zv::test {

// Turns raster printer output into dot bitmaps that tests can compare, and prepares the settings
// text and child processes those tests use. Bitmap is the meeting point: parse_pbm, decode_escp9
// and reference_line each fill one, and differences then names the dots on which two disagree.
// ESC/P data is decoded here command by command, while ESC/P2 data goes through the external
// escp2topbm and comes back as PBM; split_escp2_by_colour can cut it into one stream per colour.
// The functions share no state, so results travel in return values and out arguments.
void Bitmap::set(int x, int y) {
    if (x < 0 || y < 0) return;
    // Allocated rows, which may run past height; a stride of 0 means that nothing is allocated
    // yet.
    const int rows = stride ? static_cast<int>(dots.size()) / stride : 0;
    if (x >= stride || y >= rows) {
        // Grow by doubling, so that drawing a picture dot by dot stays linear.
        const int new_stride = x >= stride ? std::max(x + 1, 2 * stride) : stride;
        // With 100 rows allocated, y = 100 gives 200 rows, while y = 500 gives 501.
        const int new_rows = y >= rows ? std::max(y + 1, 2 * rows) : rows;
        std::vector<std::uint8_t> grown(static_cast<std::size_t>(new_stride) * new_rows, 0);
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) grown[r * new_stride + c] = dots[r * stride + c];
        dots.swap(grown);
        stride = new_stride;
    }
    // The extents grow after the copy above, which must read the old storage with the old width
    // and height.
    if (x >= width) width = x + 1;
    if (y >= height) height = y + 1;
    dots[y * stride + x] = 1;
}

long Bitmap::count() const {
    long n = 0;
    // Spare cells beyond width and height hold 0, so they add nothing to the sum.
    for (auto d : dots) n += d;
    return n;
}

// Runs over the larger of the two sizes; get() gives false outside a bitmap, so blank margins make
// no difference. A "+" marks a dot set here but not in other, a "-" the reverse.
std::string Bitmap::differences(const Bitmap& other, int limit) const {
    std::string out;
    int found = 0;
    const int w = width > other.width ? width : other.width;
    const int h = height > other.height ? height : other.height;
    for (int y = 0; y < h && found < limit; ++y) {
        for (int x = 0; x < w && found < limit; ++x) {
            if (get(x, y) != other.get(x, y)) {
                out += (get(x, y) ? "+" : "-") + std::to_string(x) + "," + std::to_string(y) + " ";
                ++found;
            }
        }
    }
    return out;
}

bool parse_pbm(const std::string& bytes, Bitmap& out) {
    std::size_t pos = 0;
    // At the end of the data this gives an empty string, which atoi turns into 0 and the size
    // check below refuses.
    auto token = [&]() {
        while (pos < bytes.size()) {
            if (bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
            } else if (isspace(static_cast<unsigned char>(bytes[pos]))) {
                ++pos;
            } else {
                break;
            }
        }
        std::string t;
        while (pos < bytes.size() && !isspace(static_cast<unsigned char>(bytes[pos])))
            t += bytes[pos++];
        return t;
    };
    if (token() != "P4") return false;
    const int w = std::atoi(token().c_str());
    const int h = std::atoi(token().c_str());
    // Exactly one byte is skipped, since the first raster byte may itself have the value of a
    // white space character.
    ++pos;  // the one whitespace byte before the raster
    const int row_bytes = (w + 7) / 8;
    // A raster shorter than its header promises is refused with out untouched; extra bytes after
    // it are accepted.
    if (w <= 0 || h <= 0 || bytes.size() < pos + static_cast<std::size_t>(row_bytes) * h)
        return false;
    out = Bitmap{};
    out.width = w;
    out.height = h;
    out.stride = w;
    out.dots.assign(static_cast<std::size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto byte = static_cast<std::uint8_t>(bytes[pos + y * row_bytes + x / 8]);
            // The leftmost dot is the high bit: x = 10 reads byte 1 of the row, shifted right by
            // 5.
            out.dots[y * w + x] = (byte >> (7 - x % 8)) & 1;
        }
    return true;
}

bool read_pbm(const std::string& path, Bitmap& out) {
    return parse_pbm(read_file(path), out);
}

void write_pbm(const std::string& path, const Bitmap& b) {
    std::string data = "P4\n" + std::to_string(b.width) + " " + std::to_string(b.height) + "\n";
    const int row_bytes = (b.width + 7) / 8;
    for (int y = 0; y < b.height; ++y) {
        // Starting from zero bytes leaves the padding bits after the last dot clear: 10 dots take
        // 2 bytes, 6 bits of them padding.
        std::string row(row_bytes, '\0');
        for (int x = 0; x < b.width; ++x)
            if (b.get(x, y)) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        data += row;
    }
    write_file(path, data);
}

EscpPage decode_escp9(const std::string& data, int dpiv) {
    EscpPage page;
    int x = 0;
    long y216 = 0;
    // Vertical positions count in 1/216 inch, so 36 is a sixth of an inch.
    int spacing = 36;
    int colour = 0;
    std::size_t i = 0;
    auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(data[at]); };
    // Draws one bit image line whose two-byte length, low byte first, stands at `at`, and returns
    // the index after its data. A line cut short draws nothing and returns the end of the data,
    // which ends the main loop.
    auto image = [&](int density, std::size_t at) {
        if (at + 2 > data.size()) {
            page.truncated = true;
            return data.size();
        }
        const int n = byte(at) | (byte(at + 1) << 8);
        at += 2;
        if (at + n > data.size()) {
            page.truncated = true;
            return data.size();
        }
        page.densities.push_back(density);
        if (n > page.max_columns) page.max_columns = n;
        // At 72 dpi a row is 3 units: y216 = 24 gives row 8 exactly, while 25 also gives row 8 but
        // sets off_grid.
        const long row = y216 * dpiv / 216;
        if ((y216 * dpiv) % 216 != 0) page.off_grid = true;
        // Indexing the map creates the colour's bitmap, so a colour appears in the page even if
        // its lines are blank.
        Bitmap& b = page.colours[colour];
        for (int c = 0; c < n; ++c) {
            const std::uint8_t pins = byte(at + c);
            if ((density == 2 || density == 3) && c + 1 < n && (pins & byte(at + c + 1)))
                page.adjacent_dots_at_high_density = true;
            for (int pin = 0; pin < 8; ++pin)
                if (pins & (0x80 >> pin)) b.set(x + c, static_cast<int>(row) + pin);
        }
        // The head stays at the end of the image, so a further image without CR continues to the
        // right.
        x += n;
        return at + n;
    };
    while (i < data.size()) {
        const std::uint8_t c = byte(i++);
        if (c == 0x0D) {
            x = 0;
        } else if (c == 0x0A) {
            x = 0;
            y216 += spacing;
        } else if (c == 0x0C) {
            ++page.form_feeds;
            x = 0;
        } else if (c == 0x1B) {
            if (i >= data.size()) {
                page.truncated = true;
                break;
            }
            const std::uint8_t cmd = byte(i++);
            // A missing argument reads as 0 and marks the page truncated.
            auto arg = [&]() -> int {
                if (i >= data.size()) {
                    page.truncated = true;
                    return 0;
                }
                return byte(i++);
            };
            switch (cmd) {
                case '@':
                    ++page.resets;
                    spacing = 36;
                    colour = 0;
                    break;
                case '*': {
                    // Read in a statement of its own because arg() advances i, and the order in
                    // which call arguments are evaluated is not fixed.
                    const int m = arg();
                    i = image(m, i);
                    break;
                }
                case 'K':
                    i = image(0, i);
                    break;
                case 'L':
                    i = image(1, i);
                    break;
                case 'Y':
                    i = image(2, i);
                    break;
                case 'Z':
                    i = image(3, i);
                    break;
                case 'J': {
                    const int n = arg();
                    page.feeds.push_back(n);
                    y216 += n;
                    break;
                }
                case 'A':
                    // ESC A counts in 1/72 inch: 8 becomes 24 units.
                    spacing = 3 * arg();
                    break;
                case '3':
                    spacing = arg();
                    break;
                case '2':
                    spacing = 36;
                    break;
                case 'r':
                    colour = arg();
                    page.ribbon_commands.push_back(colour);
                    break;
                // The length of an unknown command is not known here, so bytes after its letter
                // are read as ordinary input.
                default:
                    page.unknown += "ESC ";
                    page.unknown += static_cast<char>(cmd);
                    page.unknown += ' ';
            }
        } else {
            page.unknown += static_cast<char>(c);
        }
    }
    return page;
}

bool escp2topbm(const std::string& data, Bitmap& out, std::string* messages) {
    const TempDir dir("zv-escp2topbm");
    RunOptions options;
    options.input_file = dir.put("in.prn", data);
    const RunResult r = run({"escp2topbm"}, options);
    if (messages) *messages = r.err;
    // The output is parsed only after a zero exit code; messages are handed over either way.
    return r.exit_code == 0 && parse_pbm(r.out, out);
}

std::map<int, std::string> split_escp2_by_colour(const std::string& data) {
    std::map<int, std::string> out;
    int colour = 0;
    std::size_t i = 0;
    auto byte = [&](std::size_t at) {
        // Reading past the end gives 0, so a command cut short needs no check of its own.
        return at < data.size() ? static_cast<std::uint8_t>(data[at]) : 0;
    };
    while (i < data.size()) {
        if (byte(i) != 0x1B) {
            ++i;
            continue;
        }
        const std::uint8_t cmd = byte(i + 1);
        if (cmd == 'r') {
            colour = byte(i + 2);
            i += 3;
        } else if (cmd == '.') {
            const int rows = byte(i + 5);
            const int dots = byte(i + 6) | (byte(i + 7) << 8);
            // Eight header bytes, then whole bytes per row: 24 rows of 100 dots make 8 + 24 * 13 =
            // 320 bytes.
            const std::size_t n = 8 + static_cast<std::size_t>(rows) * ((dots + 7) / 8);
            out[colour] += data.substr(i, n);
            i += n;
        } else if (cmd == '(') {
            // Skips the counted data too, so that an ESC value inside it is not taken for a
            // command.
            i += 5 + (byte(i + 3) | (byte(i + 4) << 8));
        } else {
            i += 2;
        }
    }
    return out;
}

void reference_line(Bitmap& b, int x0, int y0, int x1, int y1, int width_limit) {
    auto put = [&](int x, int y) {
        if (x >= 0 && x < width_limit) b.set(x, y);
    };
    const int dx = x1 >= x0 ? x1 - x0 : x0 - x1;
    const int sx = x1 >= x0 ? 1 : -1;
    const int dy = y1 - y0;
    int x = x0, y = y0;
    if (dx <= dy) {
        // The error starts at half the longer side. From (0,0) to (1,3) it runs 1, 2, 3, 4;
        // passing 3 on the third step moves x, giving columns 0, 0, 0, 1.
        int e = dy >> 1;
        for (; y <= y1; ++y) {
            put(x, y);
            e += dx;
            if (e > dy) {
                e -= dy;
                x += sx;
            }
        }
    } else {
        int e = dx >> 1;
        while (x != x1) {
            put(x, y);
            x += sx;
            e += dy;
            if (e > dx) {
                e -= dx;
                ++y;
            }
        }
    }
    // The flat loop stops before x1, and a steep line of one row down and one column across ends
    // its loop still at x0; both get their end dot here.
    put(x1, y1);
}

std::string stage_dir() {
    return ZV_STAGE_DIR;
}
std::string source_dir() {
    return ZV_SOURCE_DIR;
}

RunResult run_kartos(const std::vector<std::string>& args, const std::string& cwd,
                     const std::string& input, const std::vector<std::string>& wrapper,
                     const std::function<void()>& in_child) {
    RunOptions options;
    options.cwd = cwd;
    options.input = input;
    options.merge_stderr = true;
    options.in_child = in_child;
    // The wrapper comes first because it is the program started, with kartos and its arguments as
    // its own arguments.
    std::vector<std::string> argv = wrapper;
    argv.push_back(staged_program("kartos"));
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, options);
}

std::vector<std::string> scratch_files(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string n = entry.path().filename().string();
        if (n.rfind("TEMP123", 0) == 0) names.push_back(n);
    }
    // Directory order is unspecified, so sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

std::string raster_cfg(int unit, int dpih, int dpiv, int width, int length, int npass, int maxcol,
                       const std::string& device, const std::string& module,
                       const std::string& extra) {
    std::string s = "UNIT = " + std::to_string(unit) + "\r\n";
    s += "DPIH = " + std::to_string(dpih) + "\r\nDPIV = " + std::to_string(dpiv) + "\r\n";
    s += "WIDTH = " + std::to_string(width) + "\r\nLENGTH = " + std::to_string(length) + "\r\n";
    s += "NPASS = " + std::to_string(npass) + "\r\nMAXCOL = " + std::to_string(maxcol) + "\r\n";
    // `extra` is appended as it stands and must bring its own line ends.
    s += "DEVICE = " + device + "\r\nFILE = " + module + "\r\n" + extra;
    return s;
}

}  // namespace zv::test
