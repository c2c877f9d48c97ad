// Temporary directories for the tests. See temp_dir.h.
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/support/files.h"

namespace zv::test {

namespace fs = std::filesystem;

// Creates a uniquely named directory, offers helpers that write, read and list what lies in it,
// and removes the tree in the destructor. path_ stays empty when the creation failed, and nothing
// is removed then. CurrentDirectory changes the directory of the whole process, so nested objects
// must end in reverse order.
TempDir::TempDir(std::string_view prefix) {
    std::string pattern =
        (fs::path(::testing::TempDir()) / (std::string(prefix) + "XXXXXX")).string();
    if (mkdtemp(pattern.data())) {
        path_ = pattern;
    } else {
        ADD_FAILURE() << "mkdtemp " << pattern << " failed";
    }
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    // A test may have taken the write or search permission away; give it back on the whole
    // tree first, else the removal would stop there.
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        // Links are left out because changing permissions through one would reach its target,
        // perhaps outside the tree. A directory gets its permissions before the increment tries to
        // enter it.
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::remove_all(path_, ec);
}

std::string TempDir::file(std::string_view name) const {
    return (path_ / name).string();
}

std::string TempDir::put(std::string_view name, std::string_view bytes) const {
    write_file(path_ / name, bytes);
    return file(name);
}

std::string TempDir::get(std::string_view name) const {
    return read_file(path_ / name);
}

bool TempDir::has(std::string_view name) const {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as present.
    return fs::exists(fs::symlink_status(path_ / name, ec));
}

int TempDir::entry_count() const {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(path_)) ++n;
    return n;
}

std::map<std::string, std::string> TempDir::entries() const {
    std::map<std::string, std::string> all;
    for (const auto& e : fs::directory_iterator(path_)) {
        const std::string name = e.path().filename().string();
        // Asked first: is_directory follows links and would report a link to a directory as
        // "<dir>".
        if (e.is_symlink()) {
            all[name] = "<link>";
        } else if (e.is_directory()) {
            all[name] = "<dir>";
        } else {
            all[name] = get(name);
        }
    }
    return all;
}

CurrentDirectory::CurrentDirectory(const fs::path& dir) : previous_(fs::current_path()) {
    fs::current_path(dir);
}

CurrentDirectory::~CurrentDirectory() {
    std::error_code ec;
    fs::current_path(previous_, ec);
}

}  // namespace zv::test
