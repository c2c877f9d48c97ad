// The program directory from /proc/self/exe, read into a buffer that grows with the path so
// a long path is never cut.
#include "platform/dos/program_path.h"

#include <unistd.h>

#include <vector>

namespace zv::dos {

namespace {

std::string up_to_last_slash(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::string executable_directory(const char* argument0) {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) break;
        if (static_cast<std::size_t>(n) < buffer.size()) {
            return up_to_last_slash(std::string(buffer.data(), static_cast<std::size_t>(n)));
        }
        if (buffer.size() > (1u << 20)) break;
        buffer.resize(buffer.size() * 2);
    }
    return up_to_last_slash(argument0 ? argument0 : "");
}

}  // namespace zv::dos
