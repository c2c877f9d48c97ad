// The module CPUs a module test runs on, each a case of its own named after the CPU.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/cpu/cpu_kinds.h"

namespace zv::cpu {

inline std::string cpu_name(const ::testing::TestParamInfo<CpuKind>& info) {
    return info.param == CpuKind::X86EMU ? "libx86emu" : "i8086";
}

}  // namespace zv::cpu
