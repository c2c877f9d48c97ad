// Whole files and text in the shapes the tests compare: a file read or written in one piece,
// text split into lines, and LF line ends turned into the CR LF of DOS text files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zv::test {

// The file's bytes; empty when it cannot be read (a test that polls for a file sees it so).
std::string read_file(const std::filesystem::path& path);
// The same as bytes, for images and binary output.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);
// Replaces the file with these bytes; a failure fails the test.
void write_file(const std::filesystem::path& path, std::string_view bytes);
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
// The lines of the text without their line ends.
std::vector<std::string> lines_of(const std::string& text);
// LF line ends as CR LF, the way DOS text files lie on disk.
std::string crlf(std::string_view text);
// A name for a case of a table of test cases: the case's number, then the text with letters
// and digits kept and every run of other bytes made one '_' ("3_PD_" for ";PD "), cut at 48
// characters.
std::string case_name(std::size_t index, std::string_view text);

}  // namespace zv::test
