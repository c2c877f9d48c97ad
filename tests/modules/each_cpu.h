// The module CPUs a module test runs on: a fixture that makes the case's CPU (skipping a CPU
// that is not built in), and the case names.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/cpu/cpu_kinds.h"

namespace zv::cpu {

class EachCpuTest : public ::testing::TestWithParam<CpuKind> {
  protected:
    void SetUp() override {
        cpu = make_module_cpu(GetParam());
        if (!cpu) GTEST_SKIP() << "this CPU is not built in";
    }
    std::unique_ptr<ModuleCpu> cpu;
};

inline std::string cpu_name(const ::testing::TestParamInfo<CpuKind>& info) {
    return info.param == CpuKind::X86EMU ? "libx86emu" : "i8086";
}

}  // namespace zv::cpu
