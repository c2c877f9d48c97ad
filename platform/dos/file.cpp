// DOS text and binary file semantics over stdio.
#include "platform/dos/file.h"

#include <dirent.h>
#include <sys/stat.h>
#include <strings.h>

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

}  // namespace

bool open_read(DosFile& file, const std::string& path, FileMode mode) {
    if (!open_with(file, path, mode, "rb")) return false;
    struct stat st {};
    // A directory opens under stdio but reads fail; DOS would refuse to open it.
    if (fstat(fileno(file.fp), &st) == 0 && S_ISDIR(st.st_mode)) {
        close(file);
        return false;
    }
    return true;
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
    int c;
    if (file.held_back >= 0) {
        // A byte read ahead after a lone CR; it may itself be the CR of a CR LF.
        c = file.held_back;
        file.held_back = -1;
    } else {
        if (file.at_end) return -1;
        c = getc_unlocked(file.fp);
    }
    if (c == EOF || c == CTRL_Z) {
        file.at_end = true;
        return -1;
    }
    if (c == '\r') {
        int next = getc_unlocked(file.fp);
        if (next == '\n') return '\n';
        if (next == EOF || next == CTRL_Z) {
            file.at_end = true;
        } else {
            file.held_back = next;
        }
    }
    return c;
}

std::size_t read_bytes(DosFile& file, void* buffer, std::size_t count) {
    if (!file.fp) return 0;
    if (file.mode == FileMode::BINARY) return std::fread(buffer, 1, count, file.fp);
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t n = 0;
    while (n < count) {
        int c = read_byte(file);
        if (c < 0) break;
        out[n++] = static_cast<unsigned char>(c);
    }
    return n;
}

std::size_t read_line(DosFile& file, char* buffer, std::size_t limit) {
    std::size_t n = 0;
    while (n + 1 < limit) {
        int c = read_byte(file);
        if (c < 0) break;
        buffer[n++] = static_cast<char>(c);
        if (c == '\n') break;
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
    std::size_t start = 0;
    for (std::size_t i = 0; i < count && !file.write_failed; ++i) {
        if (in[i] != '\n') continue;
        if (std::fwrite(in + start, 1, i - start, file.fp) != i - start ||
            std::fwrite("\r\n", 1, 2, file.fp) != 2) {
            file.write_failed = true;
        }
        start = i + 1;
    }
    if (!file.write_failed && start < count &&
        std::fwrite(in + start, 1, count - start, file.fp) != count - start) {
        file.write_failed = true;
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

}  // namespace zv::dos
