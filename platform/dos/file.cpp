// DOS text and binary file semantics over stdio.
#include "platform/dos/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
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
// call with many short lines costs one fwrite per stage, not two per line.
constexpr std::size_t TEXT_STAGE_BYTES = 1 << 16;

// The position (0 to 7) of the first byte of `word` that is `c`, or 8 if none is; the word
// as loaded from memory on this little-endian machine. Flags above the first match may be
// false, the lowest one never is.
inline unsigned first_byte(std::uint64_t word, unsigned char c) {
    static_assert(std::endian::native == std::endian::little);
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;
    std::uint64_t v = word ^ (ONES * c);
    std::uint64_t hits = (v - ONES) & ~v & HIGHS;
    return hits == 0 ? 8 : static_cast<unsigned>(std::countr_zero(hits)) / 8;
}

// Reads a block of at most `room` raw bytes into `out` and translates it there as a whole:
// the input ends at the first 1Ah, CR LF becomes LF, a lone CR stays. A CR that is the block's
// last byte looks at the byte after it as next_text_byte does (holding it back when it is not
// an LF). Returns the number of translated bytes now in `out`; sets at_end when the input
// ends (0 bytes read, a 1Ah, a read error).
std::size_t read_text_block(DosFile& file, char* out, std::size_t room) {
    std::size_t got = std::fread(out, 1, room, file.fp);
    if (got == 0) {
        file.at_end = true;
        return 0;
    }
    char* end = out + got;
    if (void* z = std::memchr(out, CTRL_Z, got)) {
        end = static_cast<char*>(z);
        file.at_end = true;
    }
    char* to = out;
    const char* from = out;
    while (from < end) {
        // Eight bytes without a CR move as one word. In place that is safe: `to` never passes
        // `from`, so the store only covers bytes of the word just loaded.
        if (end - from >= 8) {
            std::uint64_t word;
            std::memcpy(&word, from, 8);
            unsigned plain = first_byte(word, '\r');
            if (plain == 8) {
                std::memcpy(to, &word, 8);
                to += 8;
                from += 8;
                continue;
            }
            // Byte by byte up to the CR: a word store here would cover the CR itself.
            for (unsigned k = 0; k < plain; ++k) *to++ = *from++;
        }
        char c = *from;
        if (c != '\r') {
            *to++ = c;
            ++from;
            continue;
        }
        if (from + 1 < end) {
            bool crlf = from[1] == '\n';
            *to++ = crlf ? '\n' : '\r';
            from += crlf ? 2 : 1;
            continue;
        }
        // The CR ends the block: before a 1Ah it stays a CR; otherwise the next byte decides.
        from = end;
        *to++ = '\r';
        if (file.at_end) break;
        int next = getc_unlocked(file.fp);
        if (next == '\n') {
            to[-1] = '\n';
        } else if (next == EOF || next == CTRL_Z) {
            file.at_end = true;
        } else {
            file.held_back = next;
        }
    }
    return static_cast<std::size_t>(to - out);
}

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
    auto* out = static_cast<char*>(buffer);
    std::size_t n = 0;
    while (n < count) {
        if (file.held_back >= 0) {
            int c = next_text_byte(file);
            if (c < 0) break;
            out[n++] = static_cast<char>(c);
            continue;
        }
        if (file.at_end) break;
        n += read_text_block(file, out + n, count - n);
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
    // Runs between line ends are copied whole.
    unsigned char stage[TEXT_STAGE_BYTES];
    std::size_t done = 0;
    while (done < count) {
        std::size_t block = count - done;
        if (block > sizeof stage / 2) block = sizeof stage / 2;
        const unsigned char* from = in + done;
        const unsigned char* end = from + block;
        std::size_t staged = 0;
        while (from < end) {
            // Eight bytes at a time up to the next LF, moved as one word (the stage has room:
            // each input byte takes at most two).
            if (end - from >= 8) {
                std::uint64_t word;
                std::memcpy(&word, from, 8);
                unsigned plain = first_byte(word, '\n');
                std::memcpy(stage + staged, &word, 8);
                staged += plain;
                from += plain;
                if (plain == 8) continue;
            }
            unsigned char c = *from++;
            stage[staged] = '\r';
            staged += c == '\n';
            stage[staged++] = c;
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
