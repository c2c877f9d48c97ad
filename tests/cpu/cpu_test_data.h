// What the CPU tests share: where the test vectors of a CPU model lie, and the text of a
// register set for a failure message (for either register record, which have the same fields).
#pragma once

#include <cstdio>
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

template <typename Registers>
std::string describe_registers(const Registers& r) {
    char buf[200];
    std::snprintf(
        buf, sizeof buf,
        "ax=%04X bx=%04X cx=%04X dx=%04X sp=%04X bp=%04X si=%04X di=%04X cs=%04X ds=%04X es=%04X "
        "ss=%04X ip=%04X flags=%04X",
        r.ax, r.bx, r.cx, r.dx, r.sp, r.bp, r.si, r.di, r.cs, r.ds, r.es, r.ss, r.ip, r.flags);
    return buf;
}

}  // namespace zv::test
