// The device list of kartos -l: every device parameter file (NAME.CFG) of the current and the
// program directory, with its unit kind and the description that the device list files
// DISPLAY.DEV and PLOT.DEV give the device.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace zv::driver {

struct CatalogEntry {
    std::string name;         // the device name: the file name without ".CFG"
    int unit;                 // the UNIT line's value, a unit of the unit table
    bool in_current;          // found in the current directory (else the program directory)
    std::string description;  // "label: first description line" from a .DEV file, or ""
};

// The devices, sorted by name; a file of the current directory hides the program
// directory's file of the same name (without regard to case), as the lookup does. Files
// whose first parameter line is no valid UNIT line are no devices and are left out.
std::vector<CatalogEntry> device_catalog(const std::string& program_dir);

// The kind of a unit as the table names it.
const char* unit_kind_text(int unit);

// Writes the table with a heading line.
void print_device_catalog(std::FILE* out, const std::vector<CatalogEntry>& entries);

}  // namespace zv::driver
