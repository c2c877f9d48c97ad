// The device lists PREPARO offers, read from DISPLAY.DEV and PLOT.DEV: device groups (one
// column each on the selection screen) of device entries, each with its label, the device name
// that goes into ZV.CFG, description lines and a selection mark.
//
// File format: the revision line "PREPARO-1.0", a decimal number (not used), then record lines
// whose first character is a marker: $ group title, % entry label, ! device name, " description.
// Every other line is skipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/file.h"

namespace zv::setup {

inline constexpr char REVISION_TAG[] = "PREPARO-1.0";
inline constexpr char DISPLAY_FILE[] = "DISPLAY.DEV";
inline constexpr char PLOT_FILE[] = "PLOT.DEV";

inline constexpr int MAX_GROUPS = 15;
inline constexpr int MAX_ENTRIES = 35;
inline constexpr int DESCRIPTION_LINES = 4;
// The selection screen shows this many groups side by side; a list with more groups is shown
// six at a time.
inline constexpr int GROUPS_PER_SCREEN = 6;
inline constexpr std::int16_t CHOSEN_MARK = 42;  // '*'

inline constexpr std::size_t DEV_LINE_LIMIT = 80;

// The text a missing description line shows: one blank.
extern const char* const NO_DESCRIPTION;

struct DeviceEntry {
    std::string label;
    std::string device_name;  // empty when the name record is missing
    std::string description[DESCRIPTION_LINES];
    std::int16_t selection_mark = 0;  // 0 or CHOSEN_MARK
};

struct DeviceGroup {
    std::string title;
    std::string description[DESCRIPTION_LINES];
    std::vector<DeviceEntry> entries;
    std::int16_t entry_count = 0;
    // Layout on the selection screen: the column of the group's left rule, the row of the
    // heading box's bottom rule, and the rows that frame its visible entries.
    std::int16_t left_column = 0;
    std::int16_t top_row = 0;
    std::int16_t right_column = 0;
    std::int16_t bottom_row = 0;
};

struct DeviceList {
    std::vector<DeviceGroup> groups;
    std::int16_t group_count = 0;
};

extern DeviceList display_list;
extern DeviceList output_list;

// The program's own directory, ending in "/" (empty when it cannot be told): a device list
// file that the current directory does not hold is read from there.
extern std::string program_directory;

// Reads a device list file into `list`, from the current directory or else from the program
// directory (each without regard to case). Returns the number of groups read, or -1 when the
// file cannot be opened. A first line other than the revision tag ends the program through
// revision_mismatch. Groups without entries are left out; at most MAX_GROUPS groups of at most
// MAX_ENTRIES entries are kept, the rest of the file is read and dropped.
int load_device_list(const char* name, DeviceList& list);

// How a first line that is not the revision tag ends the program: the screen is cleared, the
// two revisions are printed, and after a key the program ends with exit status 1. Does not
// return.
[[noreturn]] void revision_mismatch(const char* first_line);

// One line of at most 79 characters without its newline; false at the end of the file.
bool read_text_line(dos::DosFile& file, char* buffer);
// The next line that begins with a record marker; false at the end of the file.
bool read_record_line(dos::DosFile& file, char* buffer);

// Marks every entry whose device name is one of the chosen names of its list.
void mark_chosen_entries();

}  // namespace zv::setup
