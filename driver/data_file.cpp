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

}  // namespace

bool open_case_blind(dos::DosFile& file, const std::string& path, dos::FileMode mode,
                     std::string* found) {
    int refusal = 0;
    auto attempt = [&](const std::string& candidate) {
        if (dos::open_read(file, candidate, mode)) {
            if (found) *found = candidate;
            return true;
        }
        if (errno != ENOENT && refusal == 0) refusal = errno;
        return false;
    };
    if (!path.empty() && attempt(path)) return true;
    // The directory is searched only when the name as given does not open.
    const std::string other = path.empty() ? std::string() : dos::find_case_blind(path);
    if (!other.empty() && other != path && attempt(other)) return true;
    errno = refusal != 0 ? refusal : ENOENT;
    return false;
}

int data_file_error() {
    return last_error;
}

bool open_data_file(dos::DosFile& file, const char* name, dos::FileMode mode) {
    last_error = 0;
    if (!name || !*name) {
        errno = ENOENT;
        return false;
    }
    // The first reason other than a missing file is kept for the message (not a regular file,
    // no permission, a directory).
    auto attempt = [&file, mode](const std::string& path) {
        if (open_case_blind(file, path, mode)) return true;
        if (errno != ENOENT && last_error == 0) last_error = errno;
        return false;
    };
    bool opened = attempt(name);
    if (!opened && !program_directory.empty() && name[0] != '/')
        opened = attempt(program_directory + name);
    if (!opened) errno = last_error != 0 ? last_error : ENOENT;
    return opened;
}

}  // namespace zv::driver
