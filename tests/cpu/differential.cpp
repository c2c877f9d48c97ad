// Differential stepping of two module CPUs. See differential.h.
#include "tests/cpu/differential.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "tests/cpu/registers_text.h"

namespace zv::test {

namespace {

using cpu::FarPtr;
using cpu::Registers;

constexpr std::uint16_t CF = 0x001, PF = 0x004, AF = 0x010, ZF = 0x040, SF = 0x080, TF = 0x100,
                        OF = 0x800;
// The flags compared at all: the 80186 fixes bits 12 to 15 at 1, a 386 does not.
constexpr std::uint16_t COMPARED = 0x0FD5;

// Segment overrides and the two repeat prefixes only. LOCK (F0h) is left out on purpose of the
// count, so it shows up as the opcode itself and comparable() refuses it there.
bool is_prefix(std::uint8_t b) {
    return b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0xF2 || b == 0xF3;
}

// Stops at four, which also bounds the read. A result of 4 means that the opcode may not have been
// reached yet, and comparable() refuses such an instruction before it looks at an opcode.
int prefix_count(const Instruction& insn) {
    int n = 0;
    while (n < 4 && is_prefix(insn.bytes[n])) ++n;
    return n;
}

bool has_modrm(std::uint8_t op) {
    // Below 40h the arithmetic rows repeat every eight opcodes, and only the first four of each
    // row take a ModR/M byte, so bit 2 decides: 03h gives 0 and has one, 05h (ADD AX,imm) gives 4
    // and has none.
    if (op < 0x40) return (op & 0xC4) == 0;
    switch (op) {
        case 0x62:
        case 0x69:
        case 0x6B:
        case 0xC0:
        case 0xC1:
        case 0xC4:
        case 0xC5:
        case 0xC6:
        case 0xC7:
        case 0xD0:
        case 0xD1:
        case 0xD2:
        case 0xD3:
        case 0xF6:
        case 0xF7:
        case 0xFE:
        case 0xFF:
            return true;
        default:
            return op >= 0x80 && op <= 0x8F;
    }
}

// The gap at A8h and A9h is TEST with an immediate, which is no string instruction.
bool is_string(std::uint8_t op) {
    return (op >= 0xA4 && op <= 0xA7) || (op >= 0xAA && op <= 0xAF) || (op >= 0x6C && op <= 0x6F);
}

// Offset of a ModR/M memory operand.
std::uint16_t effective_offset(std::uint8_t modrm, const std::uint8_t* disp, const Registers& r) {
    // Must not be called with mod 3, which names a register. Each sum is cut to 16 bits, so an
    // address wraps within its segment: BX=FFF0h with SI=0020h gives 0010h.
    unsigned mod = modrm >> 6, rm = modrm & 7;
    std::uint16_t off = 0;
    switch (rm) {
        case 0:
            off = std::uint16_t(r.bx + r.si);
            break;
        case 1:
            off = std::uint16_t(r.bx + r.di);
            break;
        case 2:
            off = std::uint16_t(r.bp + r.si);
            break;
        case 3:
            off = std::uint16_t(r.bp + r.di);
            break;
        case 4:
            off = r.si;
            break;
        case 5:
            off = r.di;
            break;
        case 6:
            // With mod 0, rm 6 means a bare 16-bit address instead of [BP]; a plain [BP] is
            // encoded as mod 1 with a zero displacement.
            off = mod == 0 ? std::uint16_t(disp[0] | disp[1] << 8) : r.bp;
            break;
        default:
            off = r.bx;
            break;
    }
    // The one-byte displacement is signed: FEh subtracts 2.
    if (mod == 1) off = std::uint16_t(off + std::int8_t(disp[0]));
    if (mod == 2) off = std::uint16_t(off + (disp[0] | disp[1] << 8));
    return off;
}

}  // namespace

// Reads the full buffer whatever the length of the instruction, so the last bytes may belong to
// the instructions after it.
Instruction fetch_instruction(const cpu::ModuleCpu& cpu, const Registers& regs) {
    Instruction insn;
    cpu.read_bytes({regs.cs, regs.ip}, insn.bytes, sizeof insn.bytes);
    return insn;
}

std::uint8_t opcode_of(const Instruction& insn) {
    return insn.bytes[prefix_count(insn)];
}

// Tells whether both CPUs can be expected to agree on this instruction. The registers must be
// those before it runs, since shift counts, AL and operand addresses are taken from them. Opcodes
// without a ModR/M byte are settled by the first switch; the second one looks at the ModR/M
// fields, and the last check at the operand's offset.
bool comparable(const Instruction& insn, const Registers& regs) {
    const int p = prefix_count(insn);
    if (p == 4) return false;
    // IP wraps within the code segment; libx86emu fetches on past it.
    if (regs.ip > 0x10000 - sizeof insn.bytes) return false;
    bool rep = false;
    for (int i = 0; i < p; ++i) rep = rep || insn.bytes[i] == 0xF2 || insn.bytes[i] == 0xF3;
    const std::uint8_t op = insn.bytes[p];
    if (rep && !is_string(op)) return false;
    // These opcodes are refused whatever their operands. Among them are PUSH SP (54h), which
    // stores the decremented SP on an 80186 but the original one on a 386, and 64h to 67h, which
    // are prefixes on a 386.
    switch (op) {
        case 0x0F:
        case 0x54:
        case 0x63:
        case 0x64:
        case 0x65:
        case 0x66:
        case 0x67:
        case 0xD6:
        case 0xD8:
        case 0xD9:
        case 0xDA:
        case 0xDB:
        case 0xDC:
        case 0xDD:
        case 0xDE:
        case 0xDF:
        case 0xF0:
        case 0xF1:
        case 0x9B:
            return false;
        case 0xCD:  // INT 0: libx86emu's CPU reports every interrupt 0 as a divide error
            return insn.bytes[p + 1] != 0;
        case 0x27:  // DAA and DAS: libx86emu tests the adjusted AL, the 8086 the original one
        case 0x2F:
            return false;
        case 0xD4:  // AAM 0: libx86emu divides on the host and dies of SIGFPE
            return insn.bytes[p + 1] != 0;
        case 0x37:  // AAA and AAS whose adjustment carries out of AL: a 386 carries into AH
        case 0x3F: {
            std::uint8_t al = std::uint8_t(regs.ax);
            bool adjusts = (al & 0xF) > 9 || (regs.flags & AF);
            // AAA adds 6 and AAS subtracts 6, so the carry out of AL starts at FAh (FAh + 6 =
            // 100h) and the borrow at 5 and below. Without an adjustment AL is not changed that
            // way and every value may be compared.
            return !(adjusts && (op == 0x37 ? al >= 0xFA : al < 6));
        }
        case 0x6C:
        case 0x6D:  // INS faults after its write on one CPU and before it on the other
            return false;
        case 0xA0:
        case 0xA1:
        case 0xA2:
        case 0xA3: {
            // The direct address follows the opcode with no ModR/M byte, so the offset check at
            // the end never sees it. A word at FFFFh would have its second byte wrap to offset 0;
            // the byte forms are refused there as well.
            std::uint16_t addr = std::uint16_t(insn.bytes[p + 1] | insn.bytes[p + 2] << 8);
            return addr != 0xFFFF;
        }
        default:
            break;
    }
    if (!has_modrm(op)) return true;
    const std::uint8_t m = insn.bytes[p + 1];
    const unsigned mod = m >> 6, reg = (m >> 3) & 7;
    switch (op) {
        case 0x8C:
            // Fields 4 and up name no segment register on the 80186, while a 386 has FS and GS at
            // 4 and 5. For 8Eh field 1 would load CS.
            if (reg > 3) return false;
            break;
        case 0x8E:
            if (reg > 3 || reg == 1) return false;
            break;
        case 0x8D:
        case 0xC4:
        case 0xC5:
            // These three need an operand in memory; mod 3 gives them a register.
            if (mod == 3) return false;
            break;
        case 0x62:
            return false;  // libx86emu has no BOUND
        case 0x8F:
        case 0xC6:
        case 0xC7:
            if (reg != 0) return false;
            break;
        case 0xD0:
        case 0xD1:
        case 0xD2:
        case 0xD3:
        case 0xC0:
        case 0xC1: {
            if (reg == 6) return false;
            // libx86emu does not mask shift counts of 32 and more to five bits as the 80186 does.
            unsigned count = op == 0xD2 || op == 0xD3 ? (regs.cx & 0xFF) : 1;
            if (op == 0xC0 || op == 0xC1) {
                // The immediate count lies behind the displacement, whose length n follows from
                // mod and rm. For C1 26 00 10 04 (SHL word [1000h],4) n is 2 and the count is the
                // byte at p + 4.
                int n = (mod == 0 && (m & 7) == 6) ? 2 : mod == 1 ? 1 : mod == 2 ? 2 : 0;
                count = insn.bytes[p + 2 + n];
            }
            if (count >= 32) return false;
            // Nor does it give shifts by the operand width or more their right result and flags.
            if (reg >= 4 && count >= ((op & 1) ? 16u : 8u)) return false;
            break;
        }
        case 0xF6:
        case 0xF7:
            if (reg == 1) return false;
            break;
        case 0xFE:
            if (reg > 1) return false;
            break;
        case 0xFF:
            if (reg == 7) return false;
            // A far CALL or JMP reads its target from memory, so a register operand has no
            // meaning.
            if ((reg == 3 || reg == 5) && mod == 3) return false;
            if (reg == 6 && m == 0xF4) return false;  // PUSH SP
            if (reg == 2 && m == 0xD4) return false;  // CALL SP: libx86emu reads SP after the push
            break;
        default:
            break;
    }
    if (mod != 3) {
        std::uint16_t off = effective_offset(m, insn.bytes + p + 2, regs);
        // At FFFFh a word operand would wrap in its middle, and at FFFDh the second word of a pair
        // would. The rule is applied to every memory operand, bytes included, without looking at
        // its size.
        if (off == 0xFFFF || off == 0xFFFD) return false;
        // A far pointer's segment word wraps to offset 0 from FFFEh.
        const bool far_pointer = op == 0xC4 || op == 0xC5 || (op == 0xFF && (reg == 3 || reg == 5));
        if (far_pointer && off > 0xFFFC) return false;
    }
    return true;
}

// Gives the flags to leave out of the comparison, because the processor leaves them undefined or
// because libx86emu departs there. The reg field is worked out for every opcode but means
// something only in the cases that use it. A result of 0 means that all of COMPARED counts.
std::uint16_t undefined_flags(const Instruction& insn) {
    const int p = prefix_count(insn);
    const std::uint8_t op = insn.bytes[p];
    const unsigned reg = (insn.bytes[p + 1] >> 3) & 7;
    if ((op >= 0x08 && op <= 0x0D) || (op >= 0x20 && op <= 0x25) || (op >= 0x30 && op <= 0x35))
        return AF;
    switch (op) {
        case 0x84:
        case 0x85:
        case 0xA8:
        case 0xA9:
            return AF;
        case 0x80:
        case 0x81:
        case 0x82:
        case 0x83:
            // The same rule as for the plain opcodes above: in this group 1, 4 and 6 are OR, AND
            // and XOR.
            return (reg == 1 || reg == 4 || reg == 6) ? AF : 0;
        case 0x27:
        case 0x2F:
            return OF;
        case 0x37:
        case 0x3F:
            return OF | SF | ZF | PF;
        case 0xD4:
            return OF | AF | CF | SF | ZF | PF;  // libx86emu takes SF, ZF, PF of AAM from AX
        case 0xD5:
            return OF | AF | CF;
        case 0xD0:
        case 0xD1:
            return reg == 7 ? (AF | OF) : reg >= 4 ? AF : 0;  // libx86emu keeps OF on SAR 1
        case 0xD2:
        case 0xD3:
        case 0xC0:
        case 0xC1:
            // OF is ignored for these whatever the count, as it is defined only for a count of 1,
            // and the count is not known here.
            return OF | AF;
        case 0x69:
        case 0x6B:
            return SF | ZF | AF | PF;
        case 0xF6:
        case 0xF7:
            if (reg == 0) return AF;
            // MUL and IMUL still define CF and OF, which tell whether the upper half is needed, so
            // those two stay compared. DIV and IDIV leave nothing to compare.
            if (reg == 4 || reg == 5) return SF | ZF | AF | PF;
            if (reg >= 6) return OF | SF | ZF | AF | PF | CF;
            return 0;
        default:
            return 0;
    }
}

// Fills the buffer with random bytes first, so that ModR/M, displacement and immediates are random
// too, then sets the prefix and opcode. Of 100 picks, 10 get a segment override before a random
// opcode, 20 an 80186 addition, 8 a repeated string instruction and 62 a random opcode. The result
// may still be one that comparable() refuses. The order of the rng() calls decides what a given
// seed produces.
Instruction random_instruction(std::mt19937& rng) {
    static const std::uint8_t additions[] = {0x60, 0x61, 0x68, 0x69, 0x6A,
                                             0x6B, 0xC0, 0xC1, 0xC8, 0xC9};
    Instruction insn;
    for (auto& b : insn.bytes) b = std::uint8_t(rng());
    int p = 0;
    unsigned pick = rng() % 100;
    if (pick < 10) insn.bytes[p++] = std::uint8_t(0x26 + 8 * (rng() % 4));
    std::uint8_t op;
    if (pick >= 10 && pick < 30) {
        op = additions[rng() % sizeof additions];
    } else if (pick >= 30 && pick < 38) {
        insn.bytes[p++] = (rng() & 1) ? 0xF3 : 0xF2;
        static const std::uint8_t strings[] = {0xA4, 0xA5, 0xA6, 0xA7, 0xAA,
                                               0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
        op = strings[rng() % sizeof strings];
    } else {
        op = std::uint8_t(rng());
    }
    insn.bytes[p] = op;
    if (op == 0xC8) insn.bytes[p + 3] &= 7;  // ENTER: keep nesting levels small
    return insn;
}

// Runs one instruction on both CPUs from the registers of ours; those of the reference are
// overwritten. Both memories must be equal on entry, since the instruction is fetched from ours
// alone. Memory is not compared here apart from the word PUSHF stores; first_memory_difference()
// does that. A skipped step leaves IP on the same instruction, so the caller has to change
// something before the next call.
StepResult step_both(cpu::ModuleCpu& ours, cpu::ModuleCpu& reference) {
    StepResult result;
    Registers r = ours.registers();
    // Even pointers keep the words of stack and string instructions from starting at FFFFh, where
    // they would wrap; comparable() does not check those addresses.
    r.bx &= 0xFFFE, r.si &= 0xFFFE, r.di &= 0xFFFE, r.bp &= 0xFFFE, r.sp &= 0xFFFE;
    // No single-step trap may join the instruction. TF is still part of COMPARED, so a POPF that
    // sets it is compared.
    r.flags &= std::uint16_t(~TF);
    ours.set_registers(r);
    reference.set_registers(r);
    const Instruction insn = fetch_instruction(ours, r);
    if (!comparable(insn, r)) {
        result.outcome = StepOutcome::skipped;
        return result;
    }
    cpu::RunResult a = ours.run(1), b = reference.run(1);
    Registers ra = ours.registers(), rb = reference.registers();
    char head[96];
    std::snprintf(head, sizeof head, "instruction %02X %02X %02X %02X %02X %02X at %04X:%04X",
                  insn.bytes[0], insn.bytes[1], insn.bytes[2], insn.bytes[3], insn.bytes[4],
                  insn.bytes[5], r.cs, r.ip);
    if (a.fault != b.fault) {
        result.outcome = StepOutcome::differ;
        result.difference = std::string(head) + ": ours " + cpu::fault_text(a.fault) +
                            ", reference " + cpu::fault_text(b.fault) + "\n  from " +
                            describe_registers(r);
        return result;
    }
    // A used-up budget is the normal end of a one-instruction run. With any other fault both CPUs
    // agree on its kind, but their registers are neither compared nor made equal.
    if (a.fault != cpu::Fault::NONE && a.fault != cpu::Fault::BUDGET_EXCEEDED) {
        result.outcome = StepOutcome::faulted;
        return result;
    }
    // For an AND, which leaves AF undefined, this is 0FD5h without 0010h, so 0FC5h. Only the
    // copies are masked, so that the message shows the flags in full.
    const std::uint16_t mask = COMPARED & std::uint16_t(~undefined_flags(insn));
    Registers ma = ra, mb = rb;
    ma.flags &= mask, mb.flags &= mask;
    if (std::memcmp(&ma, &mb, sizeof ma) != 0) {
        result.outcome = StepOutcome::differ;
        result.difference = std::string(head) + "\n  from " + describe_registers(r) + "\n  ours " +
                            describe_registers(ra) + "\n  ref  " + describe_registers(rb);
        return result;
    }
    if (insn.bytes[prefix_count(insn)] == 0x9C) {
        // PUSHF: the pushed flags as compared above; a 386 stores bits 12 to 15 otherwise.
        const FarPtr top{ra.ss, ra.sp};
        std::uint16_t fa = ours.read16(top), fb = reference.read16(top);
        if ((fa & mask) != (fb & mask)) {
            result.outcome = StepOutcome::differ;
            result.difference = std::string(head) + ": pushed flags differ";
            return result;
        }
        // Ours replaces the reference's word, or the differing upper bits would turn up later as a
        // memory difference.
        reference.write16(top, fa);
    }
    reference.set_registers(ra);  // undefined flags and the fixed bits as ours
    return result;
}

// Returns the lowest differing linear address, or -1 for equal memories. The memcmp answers the
// equal case quickly; the bytewise scan runs only once a difference is known, to find its place.
long first_memory_difference(const cpu::ModuleCpu& a, const cpu::ModuleCpu& b) {
    const std::uint8_t *pa = a.memory(), *pb = b.memory();
    if (std::memcmp(pa, pb, cpu::MEMORY_BYTES) == 0) return -1;
    for (long i = 0; i < long(cpu::MEMORY_BYTES); ++i)
        if (pa[i] != pb[i]) return i;
    return -1;
}

std::string describe_instruction(const Instruction& insn) {
    char buf[64];
    // Prints six bytes whatever the instruction's length, so trailing ones may not belong to it.
    std::snprintf(buf, sizeof buf, "instruction %02X %02X %02X %02X %02X %02X", insn.bytes[0],
                  insn.bytes[1], insn.bytes[2], insn.bytes[3], insn.bytes[4], insn.bytes[5]);
    return buf;
}

}  // namespace zv::test
