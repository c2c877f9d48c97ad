// Reading DISPLAY.DEV and PLOT.DEV into device lists, and marking the entries ZV.CFG names.
//
// Lines are read in pieces of at most 79 characters; a piece that does not begin with a
// record marker is skipped wherever it stands. A group starts with any record, takes up to four
// description records, then skips to its first label record; each entry takes its name record
// (if the record after the label is not one, that record is used up all the same) and up to
// four description records. The first record that fits none of this starts the next group.
#include "setup/device_list.h"

#include <cctype>
#include <cstring>

#include "setup/config.h"

namespace zv::setup {

namespace {

enum class Record { END, TITLE, LABEL, NAME, DESCRIPTION };

Record kind_of(bool present, const char* line) {
    if (!present) return Record::END;
    switch (line[0]) {
        case '$':
            return Record::TITLE;
        case '%':
            return Record::LABEL;
        case '!':
            return Record::NAME;
        default:
            return Record::DESCRIPTION;
    }
}

bool is_marker(char c) {
    return c == '!' || c == '$' || c == '"' || c == '%';
}

// Reads and drops a decimal number as "%d" would: blanks and line ends before it, a sign and
// its digits. The first byte that does not fit is given back to the file.
void skip_number(dos::DosFile& file) {
    int c = dos::read_byte(file);
    while (c >= 0 && std::isspace(c)) c = dos::read_byte(file);
    if (c == '+' || c == '-') c = dos::read_byte(file);
    while (c >= 0 && std::isdigit(c)) c = dos::read_byte(file);
    if (c >= 0 && file.held_back < 0) file.held_back = c;
}

struct Reader {
    dos::DosFile& file;
    char line[DEV_LINE_LIMIT + 1];
    Record current = Record::END;

    void next() { current = kind_of(read_record_line(file, line), line); }
    const char* text() const { return line + 1; }

    // Up to four description records into `lines`; the missing ones show one blank.
    void take_descriptions(std::string (&lines)[DESCRIPTION_LINES]) {
        int stored = 0;
        while (current == Record::DESCRIPTION && stored < DESCRIPTION_LINES) {
            lines[stored++] = text();
            next();
        }
        // A string made first: GCC 12 at -O3 warns (falsely) of an overlapping copy when the
        // pointer is assigned straight into the string.
        for (; stored < DESCRIPTION_LINES; ++stored) lines[stored] = std::string(NO_DESCRIPTION);
    }
};

void lay_out(DeviceGroup& group, int g) {
    int place = g % GROUPS_PER_SCREEN;
    group.entry_count = static_cast<std::int16_t>(group.entries.size());
    group.left_column = static_cast<std::int16_t>(5 + 12 * place);
    group.top_row = 13;
    group.right_column = static_cast<std::int16_t>(group.left_column + 12);
    group.bottom_row =
        static_cast<std::int16_t>(group.entry_count < 7 ? 14 + group.entry_count : 20);
}

bool is_chosen(const std::string& name, const SelectionList& list) {
    if (name.empty()) return false;
    for (int k = 0; k < list.count && k < SLOT_COUNT; ++k) {
        if (name == std::string(list.slots[k], strnlen(list.slots[k], SLOT_BYTES))) return true;
    }
    return false;
}

void mark_list(DeviceList& list, const SelectionList& chosen) {
    for (auto& group : list.groups) {
        for (auto& entry : group.entries) {
            if (is_chosen(entry.device_name, chosen)) entry.selection_mark = CHOSEN_MARK;
        }
    }
}

}  // namespace

const char* const NO_DESCRIPTION = " ";

DeviceList display_list;
DeviceList output_list;
std::string program_directory;

bool read_text_line(dos::DosFile& file, char* buffer) {
    if (dos::read_line(file, buffer, DEV_LINE_LIMIT) == 0) return false;
    std::size_t n = std::strlen(buffer);
    if (n > 0 && buffer[n - 1] == '\n') buffer[n - 1] = '\0';
    return true;
}

bool read_record_line(dos::DosFile& file, char* buffer) {
    while (read_text_line(file, buffer)) {
        if (is_marker(buffer[0])) return true;
    }
    return false;
}

int load_device_list(const char* name, DeviceList& list) {
    list = DeviceList{};
    dos::ScopedFile owner;
    dos::DosFile& file = owner.file;
    auto open_in = [&file, name](const std::string& directory) {
        std::string path = dos::find_case_blind(directory + name);
        return !path.empty() && dos::open_read(file, path, dos::FileMode::TEXT);
    };
    if (!open_in("") && (program_directory.empty() || !open_in(program_directory))) return -1;

    char first[DEV_LINE_LIMIT + 1];
    if (!read_text_line(file, first)) first[0] = '\0';
    if (std::strcmp(first, REVISION_TAG) != 0) {
        owner.close();  // the mismatch ends the program, which skips destructors
        revision_mismatch(first);
    }
    skip_number(file);

    Reader in{file, {}, Record::END};
    in.next();
    int g = 0;
    while (in.current != Record::END) {
        DeviceGroup group;
        group.title = in.text();
        in.next();
        in.take_descriptions(group.description);
        while (in.current != Record::END && in.current != Record::LABEL) in.next();
        while (in.current == Record::LABEL) {
            DeviceEntry entry;
            entry.label = in.text();
            in.next();
            if (in.current == Record::NAME) entry.device_name = in.text();
            if (in.current != Record::END) in.next();
            in.take_descriptions(entry.description);
            if (group.entries.size() < MAX_ENTRIES) group.entries.push_back(std::move(entry));
        }
        // A group the screen could not show is left out, and so is any group past the table.
        if (group.entries.empty() || g >= MAX_GROUPS) continue;
        lay_out(group, g);
        list.groups.push_back(std::move(group));
        ++g;
    }
    list.group_count = static_cast<std::int16_t>(g);
    return g;
}

void mark_chosen_entries() {
    mark_list(display_list, setup_settings.display_selection);
    mark_list(output_list, setup_settings.output_selection);
}

}  // namespace zv::setup
