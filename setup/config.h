// The set-up settings that PREPARO edits and keeps in ZV.CFG: four Yes/No display attributes
// and two selection lists of chosen device names (display devices and output devices), with
// the reading of ZV.CFG at start, the writing of it on save and the selection list operations
// the device selection screen uses.
#pragma once

#include <cstdint>
#include <string>

namespace zv::setup {

// The two shared value texts; a display attribute always points at one of them.
extern const char* const YES;
extern const char* const NO;

inline constexpr int ATTRIBUTE_COUNT = 4;
inline constexpr int LABEL_WIDTH = 29;
// The labels as shown on the main screen and written to ZV.CFG, padded to 29 characters.
extern const char* const attribute_labels[ATTRIBUTE_COUNT];

inline constexpr int SLOT_COUNT = 5;
inline constexpr int SLOT_BYTES = 16;  // a name of at most 15 characters and its terminator
inline constexpr int SUMMARY_BYTES = 128;
inline constexpr int SUMMARY_FIELD = 10;

inline constexpr char DISPLAY_OPTIONS_LABEL[] = "Display Options:  ";
inline constexpr char OUTPUT_DEVICES_LABEL[] = "Output Devices:   ";

// The name of the configuration file in the current directory.
inline constexpr char CONFIG_FILE[] = "ZV.CFG";

// One list of chosen device names. The summary has one 10-character field ("%-10.8s") per
// chosen name, in slot order.
struct SelectionList {
    std::int16_t count = 0;
    std::int16_t capacity = SLOT_COUNT;  // 5 for the display list, 4 for the output list
    char slots[SLOT_COUNT][SLOT_BYTES] = {};
    char summary[SUMMARY_BYTES] = {};
};

struct SetupSettings {
    const char* display_attributes[ATTRIBUTE_COUNT] = {};  // index order: Use Color, Slow
                                                           // Redisplay, Solid Line Headings,
                                                           // Bottom Prompt Line
    SelectionList display_selection{0, 5, {}, {}};
    SelectionList output_selection{0, 4, {}, {}};
};

// The one instance, alive for the whole run.
extern SetupSettings setup_settings;

// Fills setup_settings from ZV.CFG in the current directory, or with the defaults (all Yes,
// no devices) when there is no such file.
void read_config();
// Writes setup_settings to ZV.CFG: the new file is written beside the old one and put in its
// place only once it is complete, so a failure (cannot create, disk full, I/O error) leaves
// the old file as it was. Returns 0 when ZV.CFG now holds the settings, else the errno value
// of the failure.
int write_config();
// The text write_config produces (LF line ends; text mode turns them into CR LF).
std::string config_text();

const char* parse_yes_no(const char* line);
void parse_selection_line(const char* line, SelectionList& list);
void strip_line_end(char* line);

void add_selection(SelectionList& list, const char* name);
void remove_selection(SelectionList& list, const char* name);
void clear_selection(SelectionList& list);

}  // namespace zv::setup
