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

// `refusal` keeps the first reason other than a missing file.
bool open_case_blind(dos::DosFile& file, const std::string& path, dos::FileMode mode,
                     int& refusal) {
    if (dos::open_read(file, path, mode)) return true;
    if (errno != ENOENT && refusal == 0) refusal = errno;
    std::string found = dos::find_case_blind(path);
    if (found.empty() || found == path) return false;
    if (dos::open_read(file, found, mode)) return true;
    if (errno != ENOENT && refusal == 0) refusal = errno;
    return false;
}

}  // namespace

bool open_data_file(dos::DosFile& file, const char* name, dos::FileMode mode) {
    int refusal = 0;
    bool opened = name && *name && open_case_blind(file, name, mode, refusal);
    if (!opened && name && *name && !program_directory.empty() && name[0] != '/')
        opened = open_case_blind(file, program_directory + name, mode, refusal);
    if (!opened) errno = refusal != 0 ? refusal : ENOENT;
    return opened;
}

std::string open_failure_argument(const std::string& name, int error) {
    if (error == ENOENT || error == 0) return name;
    return name + " (" + dos::open_error_text(error) + ")";
}

}  // namespace zv::driver
