// Replacing a file safely: the new contents go to a hidden temporary file beside the target
// (created exclusively, so no other file is ever touched), are flushed and synced to disk, and
// only then take the target's name by a rename, after which the directory is synced too. A
// crash or a failure at any point leaves the target as it was or wholly replaced, never
// partly written; a failure removes the temporary and tells the caller the errno reason.
//
// The stream form (begin / write / commit or abandon) keeps memory flat however large the
// file; replace_whole_file does all of it for contents held in memory. While a temporary
// exists its path is in the exit cleanup registry (when it fits there) and in the record's
// fixed buffer, so a signal handler can remove it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/dos/file.h"

namespace zv::dos {

enum class ReplaceMode {
    REPLACE_EXISTING,  // the rename replaces a target that exists
    KEEP_EXISTING,     // as DOS's rename: an existing target is kept and commit gives EEXIST
};

constexpr std::size_t REPLACE_PATH_BYTES = 4096;

struct ReplaceFile {
    DosFile file;  // the temporary, open for writing between begin and commit or abandon
    // The temporary's path, NUL-terminated; empty when none exists. Written before the file
    // is created and cleared after it is gone, so a signal handler may unlink it any time.
    char temp_path[REPLACE_PATH_BYTES] = {};
    std::string target;
    int cleanup_slot = -1;
    int error = 0;             // the errno of the first failed write, 0 while every write succeeded
    std::size_t unsynced = 0;  // bytes written since writeback to disk was last started
    bool renamed = false;      // commit put the new file in place (set even if the directory
                               // sync after it failed)
};

// Creates the hidden temporary beside `target` (".<name>.XXXXXX" in the target's directory)
// with the permission bits `permissions`, open for writing in `mode`. Returns 0, or the errno
// reason when it cannot be created (nothing is left behind then).
int begin_replace(ReplaceFile& r, const std::string& target, FileMode mode, mode_t permissions);

// Writes through the DOS file layer (text mode turns LF into CR LF). False once a write has
// failed; the first failure's errno stays in r.error and commit reports it. Every few
// megabytes the kernel is asked to start writing the file to disk, so that the sync at
// commit has little left to wait for.
bool replace_write(ReplaceFile& r, const void* data, std::size_t count);

// Flushes, syncs and closes the temporary, renames it to the target and syncs the directory.
// Returns 0 when the target holds the new contents. Any other result is an errno value; the
// temporary is then gone and the target untouched, except for a failed directory sync, which
// comes after the rename (the target is replaced, but may not survive a crash).
int commit_replace(ReplaceFile& r, ReplaceMode how);

// Closes and removes the temporary; the target is untouched. Safe to call more than once.
void abandon_replace(ReplaceFile& r);

// The whole replacement for contents held in memory. Returns 0 or an errno value.
int replace_whole_file(const std::string& target, const void* data, std::size_t count,
                       FileMode mode, mode_t permissions, ReplaceMode how);

// The permission bits a replacement should get: the target's own when it is a regular file,
// otherwise 0666 less the process's umask, as a newly created file would get.
mode_t replacement_permissions(const std::string& target);

// Syncs the directory that holds `path` so that renames and creations in it are on disk.
// Returns 0 or an errno value (a directory that cannot be opened, or a file system that
// cannot sync one, counts as done).
int sync_parent_directory(const std::string& path);

}  // namespace zv::dos
