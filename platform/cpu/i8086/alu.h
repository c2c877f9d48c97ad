// The arithmetic of the core that both engines inline: the flag state (CF, AF and OF as 0 or
// 1, ZF, SF and PF kept as the result they come from), the eight ALU operations, INC and DEC,
// and the conditions of the conditional jumps.
#pragma once

#include <bit>
#include <cstdint>

#include "platform/cpu/i8086/cpu.h"

// Helpers of the dispatch loops are inlined into them, so the registers stay in host registers.
#define ZV_HOT [[gnu::always_inline]] inline

namespace zv::i8086 {

// The ALU operations by the reg field of their encoding (and the second octal digit of
// opcodes 00h to 3Dh).
enum AluOp : int { ADD, OR, ADC, SBB, AND, SUB, XOR, CMP };

template <typename T>
ZV_HOT void Cpu::set_szp(T r) {
    if constexpr (sizeof(T) == 1) {
        zr_ = r, sr_ = std::uint16_t(r << 8), pr_ = r;
    } else {
        zr_ = sr_ = pr_ = r;
    }
}

// The condition of Jcc 70h + cc.
ZV_HOT bool Cpu::condition(int cc) const {
    bool v;
    switch (cc >> 1) {
        case 0:  // JO
            v = of_;
            break;
        case 1:  // JB
            v = cf_;
            break;
        case 2:  // JZ
            v = zr_ == 0;
            break;
        case 3:  // JBE
            v = cf_ || zr_ == 0;
            break;
        case 4:  // JS
            v = sr_ >> 15;
            break;
        case 5:  // JP
            v = !(std::popcount(unsigned(pr_ & 0xFF)) & 1);
            break;
        case 6:  // JL
            v = (sr_ >> 15) != of_;
            break;
        default:  // JLE
            v = zr_ == 0 || (sr_ >> 15) != of_;
            break;
    }
    return v != bool(cc & 1);
}

template <typename T>
ZV_HOT T Cpu::alu(int op, T a, T b) {
    constexpr unsigned W = sizeof(T) * 8;
    std::uint32_t r;
    switch (op) {
        case ADD:
            r = std::uint32_t(a) + b;
            goto add;
        case ADC:
            r = std::uint32_t(a) + b + cf_;
        add:
            cf_ = (r >> W) & 1;
            of_ = (((a ^ r) & (b ^ r)) >> (W - 1)) & 1;
            af_ = ((a ^ b ^ r) >> 4) & 1;
            break;
        case SBB:
            r = std::uint32_t(a) - b - cf_;
            goto sub;
        case SUB:
        case CMP:
            r = std::uint32_t(a) - b;
        sub:
            cf_ = (r >> W) & 1;
            of_ = (((a ^ b) & (a ^ r)) >> (W - 1)) & 1;
            af_ = ((a ^ b ^ r) >> 4) & 1;
            break;
        case OR:
            r = a | b;
            goto logic;
        case AND:
            r = a & b;
            goto logic;
        default:  // XOR
            r = a ^ b;
        logic:
            cf_ = of_ = af_ = 0;
            break;
    }
    set_szp(T(r));
    return T(r);
}

// INC and DEC leave CF alone.
template <typename T>
ZV_HOT T Cpu::inc(T a) {
    constexpr T top = T(1u << (sizeof(T) * 8 - 1));
    T r = T(a + 1);
    of_ = r == top, af_ = (r & 0xF) == 0;
    set_szp(r);
    return r;
}

template <typename T>
ZV_HOT T Cpu::dec(T a) {
    constexpr T top = T(1u << (sizeof(T) * 8 - 1));
    T r = T(a - 1);
    of_ = a == top, af_ = (a & 0xF) == 0;
    set_szp(r);
    return r;
}

// SHL and SHR by 1 to the operand width inline (as shift() computes them), the rest through
// shift().
template <typename T>
ZV_HOT T Cpu::shift_inline(int op, T v, unsigned count) {
    constexpr unsigned W = sizeof(T) * 8;
    if (model_ == Model::i80186) count &= 31;
    if (count - 1u >= W || (op != 4 && op != 5)) return shift<T>(op, v, count);
    if (op == 4) {  // SHL
        std::uint32_t x = std::uint32_t(v) << count;
        cf_ = (x >> W) & 1, v = T(x);
        of_ = ((v >> (W - 1)) ^ cf_) & 1;
    } else {  // SHR
        std::uint32_t x = std::uint32_t(v) >> (count - 1);
        of_ = (x >> (W - 1)) & 1, cf_ = x & 1, v = T(x >> 1);
    }
    af_ = 0;
    set_szp(v);
    return v;
}

}  // namespace zv::i8086
