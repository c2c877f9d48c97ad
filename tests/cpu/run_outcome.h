// Where a run of the core left things, for the tests that compare an engine's runs with the
// interpreter's: the stop, the instructions counted, the registers, the instruction of a stop,
// what the host saw, and the memory the test looks at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cpu/i8086/cpu.h"
#include "tests/cpu/registers_text.h"

namespace zv::i8086::test {

struct RunOutcome {
    StopReason reason = StopReason::budget;
    std::uint64_t executed = 0;
    Registers registers;
    std::uint16_t instruction_ip = 0;
    std::vector<std::string> log;
    std::vector<std::uint8_t> memory;
};

// The outcome of `cpu`'s last run, with the host's log.
inline RunOutcome outcome_of(const Cpu& cpu, StopReason reason,
                             const std::vector<std::string>& log) {
    RunOutcome o;
    o.reason = reason;
    o.executed = cpu.executed();
    o.registers = cpu.registers();
    o.instruction_ip = cpu.instruction_ip();
    o.log = log;
    return o;
}

// How `got` differs from `want`, or an empty string.
inline std::string differences(const RunOutcome& want, const RunOutcome& got) {
    std::string err;
    if (want.reason != got.reason)
        err += " stop " + std::to_string(int(got.reason)) + ", not " +
               std::to_string(int(want.reason));
    if (want.executed != got.executed)
        err +=
            " executed " + std::to_string(got.executed) + ", not " + std::to_string(want.executed);
    if (!(want.registers == got.registers))
        err += "\n  want " + zv::test::describe_registers(want.registers) + "\n  got  " +
               zv::test::describe_registers(got.registers);
    if (want.instruction_ip != got.instruction_ip)
        err += " instruction IP " + std::to_string(got.instruction_ip) + ", not " +
               std::to_string(want.instruction_ip);
    if (want.log != got.log) {
        err += "\n  host saw:";
        for (const std::string& line : got.log) err += "\n    " + line;
        err += "\n  not:";
        for (const std::string& line : want.log) err += "\n    " + line;
    }
    if (want.memory != got.memory) err += " memory differs";
    return err;
}

}  // namespace zv::i8086::test
