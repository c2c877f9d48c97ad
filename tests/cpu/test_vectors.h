// Where the CPU test vectors of a processor model lie, for the conformance tests.
#pragma once

#include <filesystem>
#include <string>

namespace zv::test {

// The folder of the test vectors of `model` ("8086", "80286") in the shared folder beside the
// checkout, or one level further up for a worktree; where neither holds `entry` (a file or
// folder of the set), the first place, which does not exist.
inline std::filesystem::path cpu_test_vectors(const std::string& model, const std::string& entry) {
    namespace fs = std::filesystem;
    for (fs::path shared :
         {fs::path(ZV_SHARED_DIR), fs::path(ZV_SOURCE_DIR) / ".." / ".." / "shared"}) {
        const fs::path dir = shared / "cpu-tests" / model;
        if (fs::exists(dir / entry)) return dir;
    }
    return fs::path(ZV_SHARED_DIR) / "cpu-tests" / model;
}

}  // namespace zv::test
