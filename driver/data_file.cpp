// open_data_file and the program directory.
#include "driver/data_file.h"

#include "platform/dos/program_path.h"

namespace zv::driver {

std::string program_directory;

void set_program_directory(const char* argument0) {
    program_directory = dos::executable_directory(argument0);
}

namespace {

bool open_case_blind(dos::DosFile& file, const std::string& path, dos::FileMode mode) {
    if (dos::open_read(file, path, mode)) return true;
    std::string found = dos::find_case_blind(path);
    return !found.empty() && found != path && dos::open_read(file, found, mode);
}

}  // namespace

bool open_data_file(dos::DosFile& file, const char* name, dos::FileMode mode) {
    if (!name || !*name) return false;
    if (open_case_blind(file, name, mode)) return true;
    if (program_directory.empty() || name[0] == '/') return false;
    return open_case_blind(file, program_directory + name, mode);
}

}  // namespace zv::driver
