// The program directory rule: a data file (device parameter file, font, device module) is
// looked for in the current directory first and then in the program's own directory, each
// time as named and then without regard to case, as DOS names were case-blind.
#pragma once

#include <string>

#include "platform/dos/file.h"

namespace zv::driver {

// The directory of the running program, ending in "/"; empty when it cannot be told.
extern std::string program_directory;

// Sets program_directory from the running executable (argument 0 as a fallback).
void set_program_directory(const char* argument0);

// Opens `name` for reading in `mode`: as given (then case-blind), else the program directory
// followed by the name (then case-blind). False when neither opens, with errno ENOENT, or
// the reason a file that is there was refused (not a regular file, no permission).
bool open_data_file(dos::DosFile& file, const char* name, dos::FileMode mode);

// The argument of a "not found" message for `name` after an open failed with `error`: the
// name alone when there is no such file, else the name and why, as "G.GRF (not a regular
// file)".
std::string open_failure_argument(const std::string& name, int error);

// A DosFile that closes itself when it goes out of scope.
struct ScopedFile {
    dos::DosFile file;
    ScopedFile() = default;
    ScopedFile(const ScopedFile&) = delete;
    ScopedFile& operator=(const ScopedFile&) = delete;
    ~ScopedFile() { dos::close(file); }
};

}  // namespace zv::driver
