// ZV.CFG reading and writing and the selection list operations.
//
// The file is read in text mode in pieces of at most 127 characters; each line is recognised
// by its first characters only, and everything else in the file is ignored. Writing goes to a
// fresh file beside ZV.CFG which replaces it by a rename once every byte is on disk.
#include "setup/config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos/file.h"
#include "platform/dos/replace_file.h"

namespace zv::setup {

namespace {

constexpr char YES_TEXT[] = "Yes";
constexpr char NO_TEXT[] = "No";
constexpr std::size_t LINE_BUFFER_BYTES = 130;
constexpr std::size_t LINE_LIMIT = 128;
constexpr char HEADER_LINE[] = "\" Zandrel configuration file";

bool is_line_end(char c) {
    return c == '\r' || c == '\n';
}

// "%-29.29s%s" of a label and a value, ended with a newline.
std::string labelled_line(const char* label, const std::string& value) {
    std::string line(label, strnlen(label, LABEL_WIDTH));
    line.resize(LABEL_WIDTH, ' ');
    return line + value + "\n";
}

std::string joined_names(const SelectionList& list) {
    std::string value;
    int count = list.count < 0 ? 0 : (list.count > SLOT_COUNT ? SLOT_COUNT : list.count);
    for (int k = 0; k < count; ++k) {
        if (k > 0) value += ',';
        value.append(list.slots[k], strnlen(list.slots[k], SLOT_BYTES));
    }
    return value;
}

}  // namespace

const char* const YES = YES_TEXT;
const char* const NO = NO_TEXT;

const char* const attribute_labels[ATTRIBUTE_COUNT] = {
    "Use Color:                   ",
    "Slow Redisplay:              ",
    "Solid Line Headings:         ",
    "Bottom Prompt Line:          ",
};

SetupSettings setup_settings;

void strip_line_end(char* line) {
    // At most two characters go, and never the first one of the line.
    std::size_t n = std::strlen(line);
    if (n >= 2 && is_line_end(line[n - 1])) {
        line[n - 1] = '\0';
        if (n >= 3 && is_line_end(line[n - 2])) line[n - 2] = '\0';
    }
}

const char* parse_yes_no(const char* line) {
    const char* colon = std::strchr(line, ':');
    if (!colon) return NO;
    const char* word = colon + 1;
    while (*word == ' ') ++word;
    return *word == 'Y' ? YES : NO;
}

void clear_selection(SelectionList& list) {
    list.count = 0;
    list.summary[0] = '\0';
}

void add_selection(SelectionList& list, const char* name) {
    if (list.count < 0) list.count = 0;
    if (list.count >= list.capacity || list.count >= SLOT_COUNT) return;
    char* slot = list.slots[list.count];
    std::memset(slot, 0, SLOT_BYTES);
    std::memcpy(slot, name, strnlen(name, SLOT_BYTES - 1));  // the slot keeps its zero end
    std::size_t used = strnlen(list.summary, SUMMARY_BYTES - 1);
    std::snprintf(list.summary + used, SUMMARY_BYTES - used, "%-10.8s", name);
    ++list.count;
}

void remove_selection(SelectionList& list, const char* name) {
    char field[SUMMARY_FIELD + 1];
    std::snprintf(field, sizeof field, "%-10.8s", name);
    if (char* comma = std::strchr(field, ',')) *comma = '\0';
    char* found = std::strstr(list.summary, field);
    if (!found) return;
    list.count = list.count > 0 ? list.count - 1 : 0;
    int index = static_cast<int>(found - list.summary) / SUMMARY_FIELD;
    for (int k = index; k < list.count && k + 1 < SLOT_COUNT; ++k) {
        std::memcpy(list.slots[k], list.slots[k + 1], SLOT_BYTES);
    }
    std::size_t rest = std::strlen(found);
    std::size_t cut = rest < SUMMARY_FIELD ? rest : SUMMARY_FIELD;
    std::memmove(found, found + cut, rest - cut + 1);
}

void parse_selection_line(const char* line, SelectionList& list) {
    const char* colon = std::strchr(line, ':');
    const char* p = colon ? colon + 1 : line + std::strlen(line);
    while (*p == ' ') ++p;
    int taken = 0;
    while (*p != '\0' && taken < list.capacity) {
        while (*p == ',') ++p;
        if (*p == '\0') break;
        const char* end = std::strchr(p, ',');
        if (!end) end = p + std::strlen(p);
        // A line piece is at most 127 characters, so every token fits.
        char token[LINE_BUFFER_BYTES];
        std::size_t len = static_cast<std::size_t>(end - p);
        if (len >= sizeof token) len = sizeof token - 1;
        std::memcpy(token, p, len);
        token[len] = '\0';
        add_selection(list, token);
        ++taken;
        p = end;
    }
}

void read_config() {
    SetupSettings& s = setup_settings;
    // An attribute the file does not name keeps the value a missing file gives it.
    for (auto& value : s.display_attributes) value = YES;
    clear_selection(s.display_selection);
    clear_selection(s.output_selection);

    std::string path = dos::find_case_blind(CONFIG_FILE);
    dos::ScopedFile owner;
    dos::DosFile& file = owner.file;
    if (path.empty() || !dos::open_read(file, path, dos::FileMode::TEXT)) return;
    char line[LINE_BUFFER_BYTES];
    while (dos::read_line(file, line, LINE_LIMIT) > 0) {
        strip_line_end(line);
        switch (line[0]) {
            case 'B':
                s.display_attributes[3] = parse_yes_no(line);
                break;
            case 'D':
                clear_selection(s.display_selection);
                parse_selection_line(line, s.display_selection);
                break;
            case 'O':
                clear_selection(s.output_selection);
                parse_selection_line(line, s.output_selection);
                break;
            case 'S':
                s.display_attributes[line[1] == 'l' ? 1 : 2] = parse_yes_no(line);
                break;
            case 'U':
                s.display_attributes[0] = parse_yes_no(line);
                break;
            default:
                break;
        }
    }
}

std::string config_text() {
    const SetupSettings& s = setup_settings;
    std::string text = std::string(HEADER_LINE) + "\n";
    for (int i = 0; i < ATTRIBUTE_COUNT; ++i) {
        text += labelled_line(attribute_labels[i], s.display_attributes[i] == YES ? YES : NO);
    }
    text += labelled_line(DISPLAY_OPTIONS_LABEL, joined_names(s.display_selection));
    text += labelled_line(OUTPUT_DEVICES_LABEL, joined_names(s.output_selection));
    return text;
}

int write_config() {
    std::string target = dos::find_case_blind(CONFIG_FILE);
    if (target.empty()) target = CONFIG_FILE;
    // A ZV.CFG that may not be written to cannot be created anew, just as opening it for
    // writing would fail; the rename alone would need no more than the directory.
    if (faccessat(AT_FDCWD, target.c_str(), F_OK, AT_EACCESS) == 0 &&
        faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        return errno != 0 ? errno : EACCES;
    }
    const std::string text = config_text();
    return dos::replace_whole_file(target, text.data(), text.size(), dos::FileMode::TEXT,
                                   dos::replacement_permissions(target),
                                   dos::ReplaceMode::REPLACE_EXISTING);
}

}  // namespace zv::setup
