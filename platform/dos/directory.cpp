// Directory search, no-replace rename and exclusive create over POSIX.
#include "platform/dos/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace zv::dos {

// Lists, renames and creates files through direct POSIX calls and keeps no state between them. The
// search returns bare names, so a caller must put the directory in front again before opening one.
// Rename and create leave the test for an existing name to the kernel call that makes the new one,
// so no other process can slip a file in between.
std::vector<std::string> find_files_with_extension(const std::string& dir,
                                                   const std::string& extension) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    const std::string suffix = "." + extension;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // With extension "TXT" the suffix is 4 bytes: ".txt" is dropped here, while "a.txt" (5
        // bytes) is compared from offset 1.
        if (name.size() <= suffix.size() || name[0] == '.') continue;
        if (strcasecmp(name.c_str() + name.size() - suffix.size(), suffix.c_str()) != 0) continue;
        struct stat st {};
        // Looked up relative to the open directory, since the bare name would otherwise resolve
        // against the working directory.
        if (fstatat(dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode)) continue;
        names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

RenameResult rename_no_replace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return RenameResult::DONE;
    }
    if (errno == EEXIST) return RenameResult::TARGET_EXISTS;
    if (errno != EINVAL && errno != ENOSYS) return RenameResult::FAILED;
    // The file system cannot rename without replacing: a hard link fails on an existing name
    // just the same, and the old name goes only once the new one stands.
    if (link(from.c_str(), to.c_str()) != 0) {
        return errno == EEXIST ? RenameResult::TARGET_EXISTS : RenameResult::FAILED;
    }
    // If the old name cannot go, the new link is taken back, so a failed rename does not leave the
    // file under two names.
    if (unlink(from.c_str()) != 0) {
        unlink(to.c_str());
        return RenameResult::FAILED;
    }
    return RenameResult::DONE;
}

bool create_new(DosFile& file, const std::string& path, FileMode mode) {
    close(file);
    // Clears the text-mode state of an earlier file; on failure the record stays closed.
    file = DosFile{};
    file.mode = mode;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    file.fp = fdopen(fd, "wb");
    if (!file.fp) {
        ::close(fd);
        unlink(path.c_str());
        return false;
    }
    return true;
}

bool name_exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links; stat would report a dangling one as absent.
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace zv::dos
