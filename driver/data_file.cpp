// open_data_file and the program directory.
#include "driver/data_file.h"

#include <cerrno>

#include "platform/dos/program_path.h"

namespace zv::driver {

std::string program_directory;

void set_program_directory(const char* argument0) {
    program_directory = dos::executable_directory(argument0);
}

namespace {

int last_error = 0;

// Keeps in last_error the first reason other than a missing file (not a regular file, no
// permission, a directory).
bool open_case_blind(dos::DosFile& file, const std::string& path, dos::FileMode mode) {
    if (dos::open_read(file, path, mode)) return true;
    if (errno != ENOENT && last_error == 0) last_error = errno;
    std::string found = dos::find_case_blind(path);
    if (found.empty() || found == path) return false;
    if (dos::open_read(file, found, mode)) return true;
    if (errno != ENOENT && last_error == 0) last_error = errno;
    return false;
}

}  // namespace

int data_file_error() {
    return last_error;
}

bool open_data_file(dos::DosFile& file, const char* name, dos::FileMode mode) {
    last_error = 0;
    bool opened = name && *name && open_case_blind(file, name, mode);
    if (!opened && name && *name && !program_directory.empty() && name[0] != '/')
        opened = open_case_blind(file, program_directory + name, mode);
    if (!opened) errno = last_error != 0 ? last_error : ENOENT;
    return opened;
}

}  // namespace zv::driver
