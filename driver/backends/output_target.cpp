// The output place of a run and its check before drawing. See output_target.h.
#include "driver/backends/output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "driver/backends/device_map.h"
#include "driver/backends/output_channel.h"
#include "driver/errors.h"

namespace zv::driver {

// Decides what an output name refers to and whether it can be written, without opening or creating
// the output. output_problem strips trailing blanks, then tries the name as standard output, a
// command, a DOS device and a plain file, in that order, and answers with 0 or an errno value.
// check_output turns a nonzero answer into error 10.
std::string output_override;

namespace {

// DOS pads device names with blanks; the device map ignores them too.
std::string trimmed(const char* name) {
    std::string s = name ? name : "";
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

int writable_existing(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    // A directory can pass the W_OK test below, so it is turned down by its type first.
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (::access(path.c_str(), W_OK) != 0) return errno;
    return 0;
}

}  // namespace

const char* output_name(const char* device_setting) {
    // With an override the pointer leads into output_override itself, so it holds only until that
    // string changes.
    return output_override.empty() ? device_setting : output_override.c_str();
}

int output_problem(const char* name) {
    const std::string n = trimmed(name);
    if (n == STANDARD_OUTPUT_NAME) {
        const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
        if (flags < 0) return EBADF;
        // The access mode is a field, not separate flags, so it is masked out and compared; a
        // read-only descriptor gives EBADF just as a closed one does.
        const int access = flags & O_ACCMODE;
        return access == O_WRONLY || access == O_RDWR ? 0 : EBADF;
    }
    // A command ("| lp") is started when the drawing is written; how it fares is its own.
    if (output_command(n.c_str())) return 0;
    const DosDevice dos = dos_device_of(n.c_str());
    if (dos != DosDevice::NONE) {
        // A DOS device is never created: it must be there.
        const DeviceMap map = load_device_map();
        const std::string& path = map.paths[static_cast<int>(dos)];
        if (output_command(path.c_str())) return 0;
        return writable_existing(path);
    }
    if (n.empty()) return ENOENT;
    struct stat st {};
    if (::stat(n.c_str(), &st) == 0) return writable_existing(n);
    // Only ENOENT can mean a new name; the parent directory then decides.
    if (errno != ENOENT) return errno;
    const std::size_t slash = n.rfind('/');
    // "plot.plt" gives ".", "/plot.plt" gives "/" and "out/plot.plt" gives "out"; without the
    // middle case the root would come out as an empty path.
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : n.substr(0, slash);
    if (::stat(dir.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return errno;
    return 0;
}

void check_output(const char* name) {
    const int problem = output_problem(name);
    if (problem == 0) return;
    const std::string n = trimmed(name);
    const DosDevice dos = dos_device_of(n.c_str());
    if (dos != DosDevice::NONE) {
        const std::string path = load_device_map().paths[static_cast<int>(dos)];
        report_error(name, ErrorNumber::OPEN_OUTPUT, problem, path.c_str());
    } else {
        report_error(name, ErrorNumber::OPEN_OUTPUT, problem);
    }
}

std::string output_description(const char* name) {
    const std::string n = trimmed(name);
    if (n == STANDARD_OUTPUT_NAME) return "standard output";
    const DosDevice dos = dos_device_of(n.c_str());
    if (dos == DosDevice::NONE) return n;
    return std::string(dos_device_name(dos)) + " (" +
           load_device_map().paths[static_cast<int>(dos)] + ")";
}

}  // namespace zv::driver
