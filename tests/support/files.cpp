// Whole files and text lines for the tests. See files.h.
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace zv::test {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // An empty file makes this insertion set the fail bit, as no byte was copied; str() still
    // returns "", the same result as for a file that did not open.
    bytes << in.rdbuf();  // in blocks: some files are many megabytes, compared many times
    return std::move(bytes).str();
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    const std::string bytes = read_file(path);
    return {bytes.begin(), bytes.end()};
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    // The explicit string_view selects the other overload, which does the writing; it only points
    // at the vector's bytes.
    write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what the stream still buffers, so a failure at that point shows in the check
    // below; a failed open shows there too.
    out.close();
    EXPECT_TRUE(out) << "could not write " << path;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A CR stays on its line: "a\r\nb" gives "a\r" and "b". A final line end adds no empty line,
    // and empty text gives no lines.
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::string crlf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string case_name(std::size_t index, std::string_view text) {
    std::string name = std::to_string(index) + "_";
    for (char c : text) {
        // The number and its '_' count towards the 48, and the test comes before each append, so a
        // name grows to 48 characters at most.
        if (name.size() >= 48) break;  // long enough to tell the cases apart
        const bool kept =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (kept) {
            name += c;
        } else if (name.back() != '_') {
            name += '_';
        }
    }
    return name;
}

}  // namespace zv::test
