// The text of a register set for a failure message of the CPU tests, for either register
// record (our core's and the module CPU interface's, which have the same fields).
#pragma once

#include <cstdio>
#include <string>

namespace zv::test {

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
