// The out-of-line arithmetic of the core: shifts and rotates by a count, and the
// multiplications and divisions of AL/AX and DX:AX.
#include "platform/cpu/i8086/alu.h"

#include <cstdint>
#include <type_traits>

#include "platform/cpu/i8086/access.h"

namespace zv::i8086 {

using namespace reg;

// ROL ROR RCL RCR SHL SHR SETMO SAR, by the reg field. SETMO, the 8086's undocumented /6,
// sets the operand to all ones; the 80186 does not define it.
template <typename T>
T Cpu::shift(int op, T v, unsigned count) {
    constexpr unsigned W = sizeof(T) * 8;
    // Masking comes before the zero test, so on the 80186 a count of 32 becomes 0 and changes
    // nothing, and 33 acts as 1.
    if (model_ == Model::i80186) count &= 31;
    // A zero count leaves the flags as they were. The closed forms below also rely on this, since
    // they shift by count - 1.
    if (count == 0) return v;
    switch (op) {
        case 0:  // ROL
            // The bit leaving the top goes to CF and re-enters at bit 0: 81h rotated once gives
            // 03h with CF = 1, and OF = 1 because the new top bit differs from CF. The rotates
            // leave AF, ZF, SF and PF alone.
            for (unsigned i = 0; i < count; ++i) cf_ = v >> (W - 1), v = T(v << 1 | cf_);
            of_ = ((v >> (W - 1)) ^ cf_) & 1;
            break;
        case 1:  // ROR
            for (unsigned i = 0; i < count; ++i) cf_ = v & 1, v = T(v >> 1 | cf_ << (W - 1));
            of_ = ((v >> (W - 1)) ^ (v >> (W - 2))) & 1;
            break;
        case 2:  // RCL
            for (unsigned i = 0; i < count; ++i) {
                // CF acts as one more bit of the operand, so the outgoing bit is held here until
                // the old CF has been shifted in. A byte comes back to its start after 9 steps.
                std::uint32_t out = v >> (W - 1);
                v = T(v << 1 | cf_);
                cf_ = out;
            }
            of_ = ((v >> (W - 1)) ^ cf_) & 1;
            break;
        case 3:  // RCR
            for (unsigned i = 0; i < count; ++i) {
                std::uint32_t out = v & 1;
                v = T(v >> 1 | cf_ << (W - 1));
                cf_ = out;
            }
            of_ = ((v >> (W - 1)) ^ (v >> (W - 2))) & 1;
            break;
        case 6:  // SETMO
            v = T(~T(0));
            cf_ = of_ = af_ = 0;
            set_szp(v);
            break;
        // The shifts in closed form up to the operand width (beyond it only the 8086's
        // unmasked counts reach, step by step); OF as the last single step leaves it.
        case 4:  // SHL
            if (count <= W) {
                // The 32-bit copy keeps the last bit shifted out at position W: for the byte 81h
                // by 1, x is 102h, so CF = 1 and v = 02h.
                std::uint32_t x = std::uint32_t(v) << count;
                cf_ = (x >> W) & 1, v = T(x);
            } else {
                for (unsigned i = 0; i < count; ++i) cf_ = v >> (W - 1), v = T(v << 1);
            }
            of_ = ((v >> (W - 1)) ^ cf_) & 1;
            af_ = 0;
            set_szp(v);
            break;
        case 5:  // SHR
            if (count <= W) {
                // Stopping one step short leaves the last step's input in x: its top bit is OF,
                // its bit 0 is CF. 81h by 1 gives OF = 1, CF = 1 and v = 40h.
                std::uint32_t x = std::uint32_t(v) >> (count - 1);
                of_ = (x >> (W - 1)) & 1, cf_ = x & 1, v = T(x >> 1);
            } else {
                for (unsigned i = 0; i < count; ++i) of_ = v >> (W - 1), cf_ = v & 1, v = T(v >> 1);
            }
            af_ = 0;
            set_szp(v);
            break;
        default: {  // SAR
            // Sign extension to 32 bits covers counts beyond the operand width. The shift is
            // capped at 31, as C++ does not define longer ones; by then only copies of the sign
            // remain.
            const std::int32_t x = std::make_signed_t<T>(v) >> (count < 32 ? count - 1 : 31);
            cf_ = std::uint32_t(x) & 1, v = T(x >> 1);
            of_ = 0;
            af_ = 0;
            set_szp(v);
            break;
        }
    }
    return v;
}

// The template's body is in this file, while shift_inline() in alu.h calls it from wherever it is
// inlined, so both widths are instantiated here.
template std::uint8_t Cpu::shift<std::uint8_t>(int, std::uint8_t, unsigned);
template std::uint16_t Cpu::shift<std::uint16_t>(int, std::uint16_t, unsigned);

// A false return leaves registers and flags untouched, so the caller can raise the divide error on
// the original state. Successful divisions do not change the flags either.
bool Cpu::multiply_divide8(int op, std::uint8_t v, bool negate) {
    const bool i186 = model_ == Model::i80186;
    switch (op) {
        case 4: {  // MUL
            std::uint16_t r = std::uint16_t(reg8(0) * v);
            r_[AX] = r;
            cf_ = of_ = (r >> 8) != 0;
            set_szp(std::uint8_t(r >> 8));
            return true;
        }
        case 5: {  // IMUL
            std::int16_t r = std::int16_t(std::int8_t(reg8(0)) * std::int8_t(v));
            if (negate) r = std::int16_t(-r);
            r_[AX] = std::uint16_t(r);
            // CF and OF say that AX is more than the sign extension of AL: 64 * 2 = 128 sets them,
            // -64 * 2 = -128 does not.
            cf_ = of_ = r != std::int8_t(r);
            set_szp(std::uint8_t(r >> 8));
            return true;
        }
        case 6: {  // DIV
            if (v == 0 || r_[AX] / v > 0xFF) return false;
            // The dividend is copied because writing the quotient to AL changes AX before the
            // remainder is taken.
            std::uint16_t a = r_[AX];
            reg8(0) = std::uint8_t(a / v);
            reg8(4) = std::uint8_t(a % v);
            return true;
        }
        default: {  // IDIV
            int a = std::int16_t(r_[AX]), b = std::int8_t(v);
            if (b == 0) return false;
            int q = a / b, rem = a % b;
            // Only the quotient is negated, and before the range check: a raw quotient of -128
            // becomes 128 and fails. The remainder keeps the dividend's sign.
            if (negate) q = -q;
            // A quotient of -128 is a divide error on the 8086 but valid on the 80186.
            if (q > 127 || q < (i186 ? -128 : -127)) return false;
            reg8(0) = std::uint8_t(q);
            reg8(4) = std::uint8_t(rem);
            return true;
        }
    }
}

bool Cpu::multiply_divide16(int op, std::uint16_t v, bool negate) {
    const bool i186 = model_ == Model::i80186;
    switch (op) {
        case 4: {  // MUL
            // Without the cast both factors would promote to int, which FFFFh * FFFFh overflows.
            std::uint32_t r = std::uint32_t(r_[AX]) * v;
            r_[AX] = std::uint16_t(r), r_[DX] = std::uint16_t(r >> 16);
            cf_ = of_ = (r >> 16) != 0;
            set_szp(std::uint16_t(r >> 16));
            return true;
        }
        case 5: {  // IMUL
            std::int32_t r = std::int32_t(std::int16_t(r_[AX])) * std::int16_t(v);
            if (negate) r = -r;
            r_[AX] = std::uint16_t(r), r_[DX] = std::uint16_t(std::uint32_t(r) >> 16);
            cf_ = of_ = r != std::int16_t(r);
            set_szp(std::uint16_t(std::uint32_t(r) >> 16));
            return true;
        }
        case 6: {  // DIV
            std::uint32_t a = std::uint32_t(r_[DX]) << 16 | r_[AX];
            if (v == 0 || a / v > 0xFFFF) return false;
            r_[AX] = std::uint16_t(a / v);
            r_[DX] = std::uint16_t(a % v);
            return true;
        }
        default: {  // IDIV
            // 64 bits keep 80000000h / -1 representable, so it reaches the range check instead of
            // overflowing in the division.
            std::int64_t a = std::int32_t(std::uint32_t(r_[DX]) << 16 | r_[AX]),
                         b = std::int16_t(v);
            if (b == 0) return false;
            std::int64_t q = a / b, rem = a % b;
            if (negate) q = -q;
            if (q > 32767 || q < (i186 ? -32768 : -32767)) return false;
            r_[AX] = std::uint16_t(q);
            r_[DX] = std::uint16_t(rem);
            return true;
        }
    }
}

}  // namespace zv::i8086
