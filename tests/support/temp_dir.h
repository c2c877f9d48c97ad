// A temporary directory of a test's own under GoogleTest's temporary directory, removed with
// everything in it when the object goes (also where a test took permissions away), and a
// change of the current directory that is undone the same way.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace zv::test {

class TempDir {
  public:
    // A fresh empty directory named `prefix` and a unique tail.
    explicit TempDir(std::string_view prefix = "zv");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of a file in the directory.
    std::string file(std::string_view name) const;
    // Writes a file in the directory; returns its path.
    std::string put(std::string_view name, std::string_view bytes) const;
    // A file's bytes; empty when it is not there.
    std::string get(std::string_view name) const;
    bool has(std::string_view name) const;
    // How many entries the directory holds.
    int entry_count() const;
    // Every entry (hidden ones too) with its contents; "<dir>" and "<link>" for those.
    std::map<std::string, std::string> entries() const;

  private:
    std::filesystem::path path_;
};

// Makes `dir` the current directory for the lifetime of the object.
class CurrentDirectory {
  public:
    explicit CurrentDirectory(const std::filesystem::path& dir);
    ~CurrentDirectory();
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;
    // The current directory from before.
    const std::filesystem::path& previous() const { return previous_; }

  private:
    std::filesystem::path previous_;
};

}  // namespace zv::test
