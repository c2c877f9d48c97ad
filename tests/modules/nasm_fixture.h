// Test fixtures written in assembly: NASM turns a few lines of 16-bit code into the flat
// image bytes, so a test reads as the instructions it runs.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zv::test {

// Assembles `source` (bits 16, org 0 prepended) and returns the image; empty on failure.
inline std::vector<std::uint8_t> assemble(const std::string& source) {
    char dir[] = "/tmp/zv-nasm-XXXXXX";
    if (!mkdtemp(dir)) return {};
    std::string src = std::string(dir) + "/m.asm", out = std::string(dir) + "/m.bin";
    {
        std::ofstream f(src);
        f << "bits 16\norg 0\n" << source << "\n";
    }
    std::string cmd = "nasm -f bin -o '" + out + "' '" + src + "' 2>&1";
    int rc = std::system(cmd.c_str());
    std::vector<std::uint8_t> image;
    if (rc == 0) {
        std::ifstream f(out, std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(f), {});
    }
    std::remove(src.c_str());
    std::remove(out.c_str());
    rmdir(dir);
    return image;
}

inline std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

inline void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zv::test
