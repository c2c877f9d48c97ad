// Differential stepping of two module CPUs (ours and the libx86emu reference) one instruction
// at a time, shared by the differential test and the fuzz target. Only instructions both
// CPUs are meant to execute alike are run: the 80186 instruction set without the encodings
// where a 386-class reference legitimately differs (PUSH SP, POP CS, 0Fh and 64h-67h
// prefixes, undefined register fields, register forms of LEA/LDS/LES/BOUND). Flags an
// instruction leaves undefined are not compared and are copied from ours to the reference.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "platform/cpu/module_cpu.h"

namespace zv::test {

struct Instruction {
    std::uint8_t bytes[16] = {};
};

// Reads the 16 bytes at CS:IP (with the offset wrap).
Instruction fetch_instruction(const cpu::ModuleCpu& cpu, const cpu::Registers& regs);

// True when the instruction is one both CPUs should execute identically from these
// registers (memory operands at offset FFFFh or FFFDh, where a 386 does not wrap a word
// within the segment, are excluded).
bool comparable(const Instruction& insn, const cpu::Registers& regs);

// Flags the instruction leaves undefined.
std::uint16_t undefined_flags(const Instruction& insn);

// A random comparable-looking instruction (prefix, opcode, operands); the caller still
// checks comparable() with its registers. Weighted towards the 80186 additions.
Instruction random_instruction(std::mt19937& rng);

// The opcode byte after any prefixes.
std::uint8_t opcode_of(const Instruction& insn);

enum class StepOutcome { same, skipped, faulted, differ };

struct StepResult {
    StepOutcome outcome = StepOutcome::same;
    std::string difference;  // for differ: what differed
};

// Makes the pointer registers and SP even and clears TF on both CPUs (the same change on
// both, so the comparison stays fair), then runs one instruction on each and compares the
// fault, the registers and the flags. On a fault of both, compares the fault kinds.
StepResult step_both(cpu::ModuleCpu& ours, cpu::ModuleCpu& reference);

// First differing byte of the two address spaces, or -1.
long first_memory_difference(const cpu::ModuleCpu& a, const cpu::ModuleCpu& b);

std::string describe_instruction(const Instruction& insn);

}  // namespace zv::test
