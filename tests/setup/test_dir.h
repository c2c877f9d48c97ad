// A temporary directory that the test makes the current one, as PREPARO works in the
// current directory, with helpers to put and read files byte for byte.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace zv::setup::testing {

struct CurrentTempDir {
    std::filesystem::path path;
    std::filesystem::path previous;
    CurrentTempDir() {
        char tmpl[] = "/tmp/zvsetupXXXXXX";
        path = mkdtemp(tmpl);
        previous = std::filesystem::current_path();
        std::filesystem::current_path(path);
    }
    ~CurrentTempDir() {
        std::filesystem::current_path(previous);
        std::error_code ec;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path, ec);
    }
    void put(const std::string& name, const std::string& bytes) const {
        std::ofstream(path / name, std::ios::binary) << bytes;
    }
    std::string get(const std::string& name) const {
        std::ifstream in(path / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool has(const std::string& name) const { return std::filesystem::exists(path / name); }
    int file_count() const {
        int n = 0;
        for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(path)) ++n;
        return n;
    }
};

// LF line ends as CR LF, the way DOS text files lie on disk.
inline std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace zv::setup::testing
