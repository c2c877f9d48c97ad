// DOS text and binary file semantics over stdio.
#include "platform/dos/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace zv::dos {

namespace {

constexpr int CTRL_Z = 0x1A;

bool open_with(DosFile& file, const std::string& path, FileMode mode, const char* how) {
    close(file);
    file = DosFile{};
    file.fp = std::fopen(path.c_str(), how);
    file.mode = mode;
    return file.fp != nullptr;
}

// The next byte of a text-mode file: CR LF as LF, the input ended by 1Ah or the physical
// end. Inline so that line reads run through the stdio buffer without a call per byte.
inline int next_text_byte(DosFile& file) {
    int c;
    if (file.held_back >= 0) [[unlikely]] {
        // A byte read ahead after a lone CR; it may itself be the CR of a CR LF.
        c = file.held_back;
        file.held_back = -1;
    } else {
        if (file.at_end) return -1;
        c = getc_unlocked(file.fp);
    }
    if (c > '\r') [[likely]] {
        if (c != CTRL_Z) return c;
    } else if (c != EOF && c != '\r') {
        return c;
    }
    if (c == EOF || c == CTRL_Z) {
        file.at_end = true;
        return -1;
    }
    int next = getc_unlocked(file.fp);
    if (next == '\n') return '\n';
    if (next == EOF || next == CTRL_Z) {
        file.at_end = true;
    } else {
        file.held_back = next;
    }
    return '\r';
}

// Copies at most `room` bytes that need no translation (anything but LF, CR and 1Ah) straight
// out of stdio's read buffer, as getc would take them one by one. Returns how many; 0 when
// the next byte needs next_text_byte (or the buffer is empty, or the C library is not glibc).
inline std::size_t take_plain_text(DosFile& file, char* out, std::size_t room) {
#if defined(__GLIBC__)
    if (file.held_back >= 0 || file.at_end) return 0;
    std::FILE* fp = file.fp;
    const char* from = fp->_IO_read_ptr;
    std::size_t available = static_cast<std::size_t>(fp->_IO_read_end - from);
    if (available > room) available = room;
    // Lines are short: copying while looking beats a call to memcpy afterwards.
    std::size_t k = 0;
    while (k < available) {
        char c = from[k];
        if (c == '\n' || c == '\r' || c == CTRL_Z) break;
        out[k++] = c;
    }
    if (k > 0) fp->_IO_read_ptr += k;  // none before stdio has a buffer (null pointers)
    return k;
#else
    (void)file;
    (void)out;
    (void)room;
    return 0;
#endif
}

// Text written in one piece to stdio: LF turned into CR LF in a staging buffer, so that a
// call with many short lines costs a few fwrite calls, not two per line.
constexpr std::size_t TEXT_STAGE_BYTES = 8192;

}  // namespace

bool open_read(DosFile& file, const std::string& path, FileMode mode, OpenKind kind) {
    close(file);
    file = DosFile{};
    file.mode = mode;
    // Non-blocking, so that a FIFO without a writer does not hang the open; the descriptor
    // blocks again once it is known to be a file.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    // A directory opens but reads fail; DOS would refuse to open it.
    if (S_ISDIR(st.st_mode) || (kind == OpenKind::REGULAR_FILE && !S_ISREG(st.st_mode))) {
        ::close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : NOT_A_REGULAR_FILE;
        return false;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file.fp = fdopen(fd, "rb");
    if (!file.fp) {
        int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    return true;
}

const char* open_error_text(int error) {
    if (error == NOT_A_REGULAR_FILE) return "Not a regular file";
    return std::strerror(error);
}

bool create_write(DosFile& file, const std::string& path, FileMode mode) {
    return open_with(file, path, mode, "wb");
}

bool close(DosFile& file) {
    bool ok = !file.write_failed;
    if (file.fp) {
        if (std::fclose(file.fp) != 0) ok = false;
    }
    file.fp = nullptr;
    file.write_failed = false;
    return ok;
}

int read_byte(DosFile& file) {
    if (!file.fp) return -1;
    if (file.mode == FileMode::BINARY) return getc_unlocked(file.fp);
    return next_text_byte(file);
}

std::size_t read_bytes(DosFile& file, void* buffer, std::size_t count) {
    if (!file.fp) return 0;
    if (file.mode == FileMode::BINARY) return std::fread(buffer, 1, count, file.fp);
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t n = 0;
    while (n < count) {
        int c = next_text_byte(file);
        if (c < 0) break;
        out[n++] = static_cast<unsigned char>(c);
    }
    return n;
}

std::size_t read_line(DosFile& file, char* buffer, std::size_t limit) {
    std::size_t n = 0;
    if (!file.fp) {
        // nothing to read
    } else if (file.mode == FileMode::BINARY) {
        while (n + 1 < limit) {
            int c = getc_unlocked(file.fp);
            if (c == EOF) break;
            buffer[n++] = static_cast<char>(c);
            if (c == '\n') break;
        }
    } else {
        while (n + 1 < limit) {
            n += take_plain_text(file, buffer + n, limit - 1 - n);
            if (n + 1 >= limit) break;
            // A line end, CR, 1Ah, the end of stdio's buffer or a byte held back.
            int c = next_text_byte(file);
            if (c < 0) break;
            buffer[n++] = static_cast<char>(c);
            if (c == '\n') break;
        }
    }
    if (limit > 0) buffer[n] = '\0';
    return n;
}

bool write_bytes(DosFile& file, const void* data, std::size_t count) {
    if (!file.fp || file.write_failed) return false;
    const auto* in = static_cast<const unsigned char*>(data);
    if (file.mode == FileMode::BINARY) {
        if (std::fwrite(in, 1, count, file.fp) != count) file.write_failed = true;
        return !file.write_failed;
    }
    // Each input byte takes at most two staged bytes: a block of half the stage always fits.
    unsigned char stage[TEXT_STAGE_BYTES];
    std::size_t done = 0;
    while (done < count) {
        std::size_t block = count - done;
        if (block > sizeof stage / 2) block = sizeof stage / 2;
        std::size_t staged = 0;
        for (std::size_t i = done; i < done + block; ++i) {
            stage[staged] = '\r';
            staged += in[i] == '\n';
            stage[staged++] = in[i];
        }
        done += block;
        if (std::fwrite(stage, 1, staged, file.fp) != staged) {
            file.write_failed = true;
            break;
        }
    }
    return !file.write_failed;
}

bool write_text(DosFile& file, const std::string& text) {
    return write_bytes(file, text.data(), text.size());
}

long file_length(DosFile& file) {
    if (!file.fp) return -1;
    struct stat st {};
    if (fstat(fileno(file.fp), &st) != 0) return -1;
    return static_cast<long>(st.st_size);
}

std::string find_case_blind(const std::string& path) {
    struct stat st {};
    if (path.empty()) return "";
    if (stat(path.c_str(), &st) == 0) return path;
    std::string dir = ".";
    std::string base = path;
    std::string prefix;
    auto slash = path.find_last_of('/');
    if (slash != std::string::npos) {
        dir = slash == 0 ? "/" : path.substr(0, slash);
        prefix = path.substr(0, slash + 1);
        base = path.substr(slash + 1);
    }
    if (base.empty()) return "";
    DIR* d = opendir(dir.c_str());
    if (!d) return "";
    std::string found;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, base.c_str()) == 0) {
            found = prefix + e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

ScopedFile& ScopedFile::operator=(ScopedFile&& other) noexcept {
    if (this != &other) {
        close();
        file = other.file;
        other.file = DosFile{};
    }
    return *this;
}

ScopedFile::~ScopedFile() {
    close();
}

bool ScopedFile::close() {
    return dos::close(file);
}

}  // namespace zv::dos
