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

// Opens `path` as given, else the entry of its directory that equals its last part without
// regard to case, as DOS names were. `found`, when given, receives the path that opened. False
// with errno ENOENT, or the first reason a file that is there was refused.
bool open_case_blind(dos::DosFile& file, const std::string& path, dos::FileMode mode,
                     std::string* found = nullptr);

// Opens `name` for reading in `mode`: as given (then case-blind), else the program directory
// followed by the name (then case-blind). False when neither opens, with errno ENOENT, or
// the reason a file that is there was refused (not a regular file, no permission).
bool open_data_file(dos::DosFile& file, const char* name, dos::FileMode mode);

// Why the last open_data_file that failed found a file it could not open (EACCES, EISDIR,
// dos::NOT_A_REGULAR_FILE), or 0 when there simply was none: the reason line of the "not
// found" errors (dos::open_error_text words it).
int data_file_error();

using dos::ScopedFile;

}  // namespace zv::driver
