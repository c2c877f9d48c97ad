// The device list. See device_catalog.h.
#include "driver/device_catalog.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "driver/device_parameters.h"
#include "platform/dos/directory.h"
#include "platform/dos/file.h"

namespace zv::driver {

namespace {

// The order decides which text wins: device_catalog reads DISPLAY.DEV from both directories before
// PLOT.DEV, and the first description found for a name stays.
constexpr const char* LIST_FILES[] = {"DISPLAY.DEV", "PLOT.DEV"};

// Changes ASCII letters only, independent of the locale. Descriptions are stored and looked up
// under this form, so both sides must use it.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string without_line_end(const char* line) {
    std::string s = line;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// The UNIT value of a device parameter file, or -1 when it has no valid UNIT line.
int unit_of(const std::string& path) {
    dos::ScopedFile f;
    if (!dos::open_read(f.file, path, dos::FileMode::TEXT)) return -1;
    char line[80];
    if (!next_parameter_line(line, f.file)) return -1;
    char* key;
    char* value;
    split_parameter(line, key, value);
    const auto unit = parse_decimal(value);
    // The first parameter line must be UNIT, in capitals, with a number the unit table knows. Any
    // other file gives -1, and scan leaves it out.
    if (std::strcmp(key, "UNIT") != 0 || !unit_entry(static_cast<UnitKind>(unit))) return -1;
    return unit;
}

// Device name (upper case) to "label: description" from one device list file; a name that
// `out` already holds keeps its text.
void read_descriptions(const std::string& path, std::map<std::string, std::string>& all) {
    // Collected apart from `all`, so that within one file a later entry for a name replaces an
    // earlier one, while names from files read before are kept by the insert at the end.
    std::map<std::string, std::string> out;
    dos::ScopedFile f;
    if (path.empty() || !dos::open_read(f.file, path, dos::FileMode::TEXT)) return;
    char line[81];
    std::string label, name;
    bool want_description = false;
    while (dos::read_line(f.file, line, sizeof line) > 0) {
        const std::string text = without_line_end(line);
        if (text.empty()) continue;
        if (text[0] == '%') {
            // The label holds for every following device until the next % line. For example
            // "%Plotters", "!pen1" and "\"A4 size" store "Plotters: A4 size" under PEN1.
            label = text.substr(1);
            want_description = false;
        } else if (text[0] == '!') {
            name = upper(text.substr(1));
            // The label alone stands as the description unless a quote line follows.
            out[name] = label;
            want_description = true;
        } else if (text[0] == '"' && want_description) {
            out[name] = label.empty() ? text.substr(1) : label + ": " + text.substr(1);
            // Only the first quote line is taken; further ones are skipped until the next device
            // name.
            want_description = false;
        } else if (text[0] == '$') {
            want_description = false;
        }
    }
    // insert leaves existing keys untouched, which gives earlier files precedence.
    all.insert(out.begin(), out.end());
}

void scan(const std::string& dir, bool current, std::vector<CatalogEntry>& entries) {
    for (const std::string& file : dos::find_files_with_extension(dir, "CFG")) {
        // Cuts the four characters of ".CFG", in whatever case the file has them.
        std::string name = file.substr(0, file.size() - 4);
        // Entries found so far hide the same name in another case or directory, so the current
        // directory must be scanned first.
        const bool hidden = std::any_of(entries.begin(), entries.end(), [&](const auto& e) {
            return strcasecmp(e.name.c_str(), name.c_str()) == 0;
        });
        if (hidden) continue;
        const int unit = unit_of(dir + "/" + file);
        if (unit < 0) continue;
        entries.push_back({name, unit, current, ""});
    }
}

}  // namespace

const char* unit_kind_text(int unit) {
    switch (unit) {
        case 0:
            return "screen";
        case 1:
            return "screen (LOW)";
        case 2:
            return "pen plotter";
        case 3:
            return "raster printer";
        case 4:
            return "raster printer, turned";
        default: {
            // A back-end added later is named by its unit table line.
            const UnitEntry* entry = unit_entry(static_cast<UnitKind>(unit));
            // A unit without a table line or without a back-end shows as "?".
            return entry && entry->backend ? entry->backend->name : "?";
        }
    }
}

std::vector<CatalogEntry> device_catalog(const std::string& program_dir) {
    std::vector<CatalogEntry> entries;
    scan(".", true, entries);
    std::string dir = program_dir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (!dir.empty()) scan(dir, false, entries);
    std::map<std::string, std::string> descriptions;
    for (const char* list : LIST_FILES) {
        // An empty path, when no such file is found, makes read_descriptions return at once.
        read_descriptions(dos::find_case_blind(list), descriptions);
        if (!dir.empty()) read_descriptions(dos::find_case_blind(dir + "/" + list), descriptions);
    }
    for (CatalogEntry& e : entries) {
        auto it = descriptions.find(upper(e.name));
        if (it != descriptions.end()) e.description = it->second;
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        // Names that differ only in case cannot both be listed, so the order is unambiguous.
        return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    return entries;
}

void print_device_catalog(std::FILE* out, const std::vector<CatalogEntry>& entries) {
    // Starts at the length of the heading "DEVICE" and grows to the longest name. The fixed width
    // of 22 just holds "raster printer, turned".
    std::size_t width = 6;
    for (const auto& e : entries) width = std::max(width, e.name.size());
    const int w = static_cast<int>(width);
    std::fprintf(out, "%-*s  %-22s  %-8s  %s\n", w, "DEVICE", "KIND", "FOUND IN", "DESCRIPTION");
    for (const auto& e : entries) {
        std::fprintf(out, "%-*s  %-22s  %-8s  %s\n", w, e.name.c_str(), unit_kind_text(e.unit),
                     e.in_current ? "current" : "program", e.description.c_str());
    }
}

}  // namespace zv::driver
