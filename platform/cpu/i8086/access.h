// Operands of the core that both engines inline: the byte registers, the ModR/M operand as
// the interpreter decodes it, and the stack.
#pragma once

#include <cstdint>

#include "platform/cpu/i8086/alu.h"
#include "platform/cpu/i8086/cpu.h"

namespace zv::i8086 {

namespace reg {
enum : int { AX, CX, DX, BX, SP, BP, SI, DI, ZERO };
enum : int { ES, CS, SS, DS };
}  // namespace reg

// Where a byte register lives in the register file: AL CL DL BL are the low bytes of AX to
// BX, AH CH DH BH their high bytes.
constexpr std::uint8_t byte_offset_of(unsigned i) {
    return std::uint8_t((i & 3) * 2 + ((i >> 2) & 1));
}

// A ModR/M operand: a register, or an offset in a segment.
struct Cpu::Ea {
    bool is_reg = false;
    std::uint8_t rm = 0;
    std::uint16_t off = 0;
    std::uint32_t base = 0;
};

ZV_HOT std::uint8_t& Cpu::reg8(int i) {
    return byte_reg(byte_offset_of(unsigned(i)));
}

ZV_HOT std::uint8_t Cpu::rm8(const Ea& ea) {
    return ea.is_reg ? reg8(ea.rm) : load8(ea.base, ea.off);
}
ZV_HOT std::uint16_t Cpu::rm16(const Ea& ea) {
    return ea.is_reg ? r_[ea.rm] : load16(ea.base, ea.off);
}
ZV_HOT void Cpu::set_rm8(const Ea& ea, std::uint8_t v) {
    if (ea.is_reg) {
        reg8(ea.rm) = v;
    } else {
        store8(ea.base, ea.off, v);
    }
}
ZV_HOT void Cpu::set_rm16(const Ea& ea, std::uint16_t v) {
    if (ea.is_reg) {
        r_[ea.rm] = v;
    } else {
        store16(ea.base, ea.off, v);
    }
}

ZV_HOT void Cpu::push16(std::uint16_t v) {
    r_[reg::SP] = std::uint16_t(r_[reg::SP] - 2);
    store16(base_[reg::SS], r_[reg::SP], v);
}

ZV_HOT std::uint16_t Cpu::pop16() {
    std::uint16_t v = load16(base_[reg::SS], r_[reg::SP]);
    r_[reg::SP] = std::uint16_t(r_[reg::SP] + 2);
    return v;
}

// The ModR/M decode of the interpreter: the operand of `modrm`, reading any displacement at ip.
ZV_HOT void Cpu::decode(Ea& ea, std::uint8_t modrm, std::uint16_t& ip) {
    using namespace reg;
    unsigned mod = modrm >> 6, rm = modrm & 7;
    ea.rm = std::uint8_t(rm);
    if (mod == 3) {
        ea.is_reg = true;
        return;
    }
    ea.is_reg = false;
    std::uint16_t off;
    int seg = DS;
    switch (rm) {
        case 0:
            off = std::uint16_t(r_[BX] + r_[SI]);
            break;
        case 1:
            off = std::uint16_t(r_[BX] + r_[DI]);
            break;
        case 2:
            off = std::uint16_t(r_[BP] + r_[SI]), seg = SS;
            break;
        case 3:
            off = std::uint16_t(r_[BP] + r_[DI]), seg = SS;
            break;
        case 4:
            off = r_[SI];
            break;
        case 5:
            off = r_[DI];
            break;
        case 6:
            if (mod == 0) {
                off = fetch16(ip);
            } else {
                off = r_[BP], seg = SS;
            }
            break;
        default:
            off = r_[BX];
            break;
    }
    if (mod == 1) {
        off = std::uint16_t(off + std::int8_t(fetch8(ip)));
    } else if (mod == 2) {
        off = std::uint16_t(off + fetch16(ip));
    }
    ea.off = off;
    ea.base = base_[seg_ >= 0 ? seg_ : seg];
}

}  // namespace zv::i8086
