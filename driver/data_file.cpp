// open_data_file and the program directory.
#include "driver/data_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/dos/program_path.h"

namespace zv::driver {

std::string program_directory;

void set_program_directory(const char* argument0) {
    program_directory = dos::executable_directory(argument0);
}

namespace {

int last_error = 0;

// Opens one path; a path that is there but does not open leaves its reason in last_error
// (the file layer refuses a directory without an errno of its own).
bool open_path(dos::DosFile& file, const std::string& path, dos::FileMode mode) {
    errno = 0;
    if (dos::open_read(file, path, mode)) return true;
    const int error = errno;
    struct stat st {};
    if (last_error == 0 && ::stat(path.c_str(), &st) == 0)
        last_error = S_ISDIR(st.st_mode) ? EISDIR : error;
    return false;
}

bool open_case_blind(dos::DosFile& file, const std::string& path, dos::FileMode mode) {
    if (open_path(file, path, mode)) return true;
    std::string found = dos::find_case_blind(path);
    return !found.empty() && found != path && open_path(file, found, mode);
}

}  // namespace

int data_file_error() {
    return last_error;
}

bool open_data_file(dos::DosFile& file, const char* name, dos::FileMode mode) {
    last_error = 0;
    if (!name || !*name) return false;
    if (open_case_blind(file, name, mode)) return true;
    if (program_directory.empty() || name[0] == '/') return false;
    return open_case_blind(file, program_directory + name, mode);
}

}  // namespace zv::driver
