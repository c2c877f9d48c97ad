// DOS directory services on this machine: the find-first/find-next search for "*.EXT" with
// attribute mask 0 (plain files only, matched without regard to case as DOS names were), in
// the sorted order of the names so that a run is reproducible; a rename that, like DOS's,
// never replaces an existing file; and creating a file only where no file of that name exists.
#pragma once

#include <string>
#include <vector>

#include "platform/dos/file.h"

namespace zv::dos {

// The names in `dir` that end in "." + `extension` (compared without regard to ASCII case)
// with at least one character before the dot, sorted bytewise. Only regular files count:
// no directories, symbolic links, devices or FIFOs, and no hidden files (names beginning
// with "."), as DOS's attribute mask 0 leaves out directories, hidden and system files.
std::vector<std::string> find_files_with_extension(const std::string& dir,
                                                   const std::string& extension);

enum class RenameResult { DONE, TARGET_EXISTS, FAILED };

// Renames `from` to `to` unless a file named `to` already exists; never replaces one.
RenameResult rename_no_replace(const std::string& from, const std::string& to);

// Creates `path` for writing only if nothing of that name exists (O_EXCL). False otherwise.
bool create_new(DosFile& file, const std::string& path, FileMode mode);

// True if anything (file, directory, link, even a dangling one) has this name.
bool name_exists(const std::string& path);

}  // namespace zv::dos
