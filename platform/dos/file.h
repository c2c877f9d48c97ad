// DOS file semantics on this machine: files opened in text mode (CR LF read as LF, a byte
// 1Ah ends the input, LF written as CR LF) or binary mode, line reads with the C library's
// fgets limit (at most limit-1 bytes, stopping after LF, so a longer line arrives in pieces),
// and DOS-era names looked up without regard to case. A file opened for reading must be a
// regular file unless the caller asks for any kind: a FIFO would block the open and a device
// or a stream might never end.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>

namespace zv::dos {

enum class FileMode { TEXT, BINARY };

// One open file. Plain record; a default-constructed one is closed.
struct DosFile {
    std::FILE* fp = nullptr;
    FileMode mode = FileMode::BINARY;
    bool at_end = false;  // text mode: a 1Ah byte or the physical end was reached
    int held_back = -1;   // text mode: a byte read ahead after a CR that was not a CR LF
    bool write_failed = false;
};

// What open_read accepts: a regular file only (a FIFO, a device, a socket or a directory is
// refused without ever blocking in the open), or anything that opens.
enum class OpenKind { REGULAR_FILE, ANY };

// errno after open_read refused a path that is no regular file (EISDIR for a directory).
constexpr int NOT_A_REGULAR_FILE = EINVAL;

// Opens an existing file for reading. False if it cannot be opened, with errno telling why.
bool open_read(DosFile& file, const std::string& path, FileMode mode,
               OpenKind kind = OpenKind::REGULAR_FILE);
// Why an open failed with `error`, for a message: "Not a regular file", "Is a directory",
// "Permission denied" and so on.
const char* open_error_text(int error);

// Owns one DosFile and closes it when it goes out of scope, on every way out of a function.
// Move-only; close() closes early and tells whether every write reached the file.
struct ScopedFile {
    DosFile file;

    ScopedFile() = default;
    ScopedFile(const ScopedFile&) = delete;
    ScopedFile& operator=(const ScopedFile&) = delete;
    ScopedFile(ScopedFile&& other) noexcept : file(other.file) { other.file = DosFile{}; }
    ScopedFile& operator=(ScopedFile&& other) noexcept;
    ~ScopedFile();
    bool close();
};

// Creates a file (or empties an existing one) for writing. False if that fails.
bool create_write(DosFile& file, const std::string& path, FileMode mode);
// Closes the file; false if any write or the final flush failed. Safe on a closed file.
bool close(DosFile& file);

// Reads one byte; -1 at the end of input.
int read_byte(DosFile& file);
// Reads up to `count` bytes; returns how many arrived.
std::size_t read_bytes(DosFile& file, void* buffer, std::size_t count);
// fgets: reads at most limit-1 bytes into buffer, stopping after an LF, and ends the text
// with a NUL. Returns the number of bytes read (0 at the end of input). limit must be >= 2.
std::size_t read_line(DosFile& file, char* buffer, std::size_t limit);

// Writes bytes (text mode: each LF as CR LF). False once a write has failed.
bool write_bytes(DosFile& file, const void* data, std::size_t count);
bool write_text(DosFile& file, const std::string& text);

// The length of an open file in bytes, or -1.
long file_length(DosFile& file);

// Finds a DOS-era file name: `path` itself if it exists, else an entry of its directory whose
// name equals its last component without regard to ASCII case. Returns "" when neither exists.
std::string find_case_blind(const std::string& path);

}  // namespace zv::dos
