// Safe file replacement: exclusive temporary, fsync, rename, directory fsync.
#include "platform/dos/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dos/exit_cleanup.h"

namespace zv::dos {

namespace {

// The part of the target's name kept in the temporary's name: enough to tell whose it is,
// short enough that the temporary's name fits wherever the target's does.
constexpr std::size_t NAME_PART_BYTES = 40;
constexpr char TEMP_SUFFIX[] = ".XXXXXX";
// How much is written before writeback of the temporary is started.
constexpr std::size_t WRITEBACK_BYTES = std::size_t{8} << 20;

std::string directory_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void forget_temporary(ReplaceFile& r) {
    drop_cleanup_file(r.cleanup_slot);
    r.cleanup_slot = -1;
    r.temp_path[0] = '\0';
}

// Renames without replacing an existing target. Where the file system cannot do that in one
// call, a hard link fails on an existing name just the same, and the old name goes only once
// the new one stands.
int rename_keeping_existing(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (link(from, to) != 0) return errno;
    unlink(from);
    return 0;
}

}  // namespace

int begin_replace(ReplaceFile& r, const std::string& target, FileMode mode, mode_t permissions) {
    abandon_replace(r);
    r = ReplaceFile{};
    r.target = target;
    auto slash = target.find_last_of('/');
    std::string prefix = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty()) return EISDIR;
    std::string temp = prefix + "." + name.substr(0, NAME_PART_BYTES) + TEMP_SUFFIX;
    if (temp.size() >= sizeof r.temp_path) return ENAMETOOLONG;
    // mkostemp fills the name in place, so the buffer a handler reads always names the file.
    std::memcpy(r.temp_path, temp.c_str(), temp.size() + 1);
    int fd = mkostemp(r.temp_path, O_CLOEXEC);
    if (fd < 0) {
        int reason = errno;
        r.temp_path[0] = '\0';
        return reason;
    }
    r.cleanup_slot = add_cleanup_file(r.temp_path);
    int reason = 0;
    if (fchmod(fd, permissions & 07777) != 0) reason = errno;
    if (reason == 0) {
        r.file.fp = fdopen(fd, "wb");
        if (!r.file.fp) reason = errno;
    }
    if (reason != 0) {
        if (!r.file.fp) ::close(fd);
        unlink(r.temp_path);
        forget_temporary(r);
        return reason;
    }
    r.file.mode = mode;
    return 0;
}

bool replace_write(ReplaceFile& r, const void* data, std::size_t count) {
    if (r.error != 0) return false;
    if (!r.file.fp) {
        r.error = EBADF;
        return false;
    }
    errno = 0;
    if (!write_bytes(r.file, data, count)) {
        r.error = errno != 0 ? errno : EIO;
        return false;
    }
    r.unsynced += count;
    if (r.unsynced >= WRITEBACK_BYTES) {
        r.unsynced = 0;
        // Only a hint: what it cannot start now, the fsync at commit does.
        sync_file_range(fileno(r.file.fp), 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    return true;
}

int commit_replace(ReplaceFile& r, ReplaceMode how) {
    if (!r.file.fp) {
        abandon_replace(r);
        return r.error != 0 ? r.error : EBADF;
    }
    int reason = r.error;
    if (reason == 0 && std::fflush(r.file.fp) != 0) reason = errno != 0 ? errno : EIO;
    if (reason == 0 && fsync(fileno(r.file.fp)) != 0) reason = errno;
    // Closing can still report a deferred write error (network file systems do).
    errno = 0;
    bool closed = close(r.file);
    if (reason == 0 && !closed) reason = errno != 0 ? errno : EIO;
    if (reason == 0) {
        if (how == ReplaceMode::REPLACE_EXISTING) {
            if (std::rename(r.temp_path, r.target.c_str()) != 0) reason = errno;
        } else {
            reason = rename_keeping_existing(r.temp_path, r.target.c_str());
        }
    }
    if (reason != 0) {
        abandon_replace(r);
        return reason;
    }
    forget_temporary(r);
    r.renamed = true;
    return sync_parent_directory(r.target);
}

void abandon_replace(ReplaceFile& r) {
    close(r.file);
    if (r.temp_path[0] != '\0') unlink(r.temp_path);
    forget_temporary(r);
}

int replace_whole_file(const std::string& target, const void* data, std::size_t count,
                       FileMode mode, mode_t permissions, ReplaceMode how) {
    ReplaceFile r;
    int reason = begin_replace(r, target, mode, permissions);
    if (reason != 0) return reason;
    replace_write(r, data, count);
    return commit_replace(r, how);
}

mode_t replacement_permissions(const std::string& target) {
    struct stat st {};
    if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

int sync_parent_directory(const std::string& path) {
    // A directory that may be written but not read cannot be opened to sync it; the rename
    // stands all the same, so that is not a failure.
    int fd = open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    int reason = 0;
    if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) reason = errno;
    ::close(fd);
    return reason;
}

}  // namespace zv::dos
