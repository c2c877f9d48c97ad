// The out-of-line arithmetic of the core: shifts and rotates by a count, and the
// multiplications and divisions of AL/AX and DX:AX.
#include "platform/cpu/i8086/alu.h"

#include <type_traits>

#include "platform/cpu/i8086/access.h"

namespace zv::i8086 {

using namespace reg;

// ROL ROR RCL RCR SHL SHR SETMO SAR, by the reg field. SETMO, the 8086's undocumented /6,
// sets the operand to all ones; the 80186 does not define it.
template <typename T>
T Cpu::shift(int op, T v, unsigned count) {
    constexpr unsigned W = sizeof(T) * 8;
    if (model_ == Model::i80186) count &= 31;
    if (count == 0) return v;
    switch (op) {
        case 0:  // ROL
            for (unsigned i = 0; i < count; ++i) cf_ = v >> (W - 1), v = T(v << 1 | cf_);
            of_ = ((v >> (W - 1)) ^ cf_) & 1;
            break;
        case 1:  // ROR
            for (unsigned i = 0; i < count; ++i) cf_ = v & 1, v = T(v >> 1 | cf_ << (W - 1));
            of_ = ((v >> (W - 1)) ^ (v >> (W - 2))) & 1;
            break;
        case 2:  // RCL
            for (unsigned i = 0; i < count; ++i) {
                uint32_t out = v >> (W - 1);
                v = T(v << 1 | cf_);
                cf_ = out;
            }
            of_ = ((v >> (W - 1)) ^ cf_) & 1;
            break;
        case 3:  // RCR
            for (unsigned i = 0; i < count; ++i) {
                uint32_t out = v & 1;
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
                uint32_t x = uint32_t(v) << count;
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
                uint32_t x = uint32_t(v) >> (count - 1);
                of_ = (x >> (W - 1)) & 1, cf_ = x & 1, v = T(x >> 1);
            } else {
                for (unsigned i = 0; i < count; ++i) of_ = v >> (W - 1), cf_ = v & 1, v = T(v >> 1);
            }
            af_ = 0;
            set_szp(v);
            break;
        default: {  // SAR
            const int32_t x = std::make_signed_t<T>(v) >> (count < 32 ? count - 1 : 31);
            cf_ = uint32_t(x) & 1, v = T(x >> 1);
            of_ = 0;
            af_ = 0;
            set_szp(v);
            break;
        }
    }
    return v;
}

template uint8_t Cpu::shift<uint8_t>(int, uint8_t, unsigned);
template uint16_t Cpu::shift<uint16_t>(int, uint16_t, unsigned);

bool Cpu::multiply_divide8(int op, uint8_t v, bool negate) {
    const bool i186 = model_ == Model::i80186;
    switch (op) {
        case 4: {  // MUL
            uint16_t r = uint16_t(reg8(0) * v);
            r_[AX] = r;
            cf_ = of_ = (r >> 8) != 0;
            set_szp(uint8_t(r >> 8));
            return true;
        }
        case 5: {  // IMUL
            int16_t r = int16_t(int8_t(reg8(0)) * int8_t(v));
            if (negate) r = int16_t(-r);
            r_[AX] = uint16_t(r);
            cf_ = of_ = r != int8_t(r);
            set_szp(uint8_t(r >> 8));
            return true;
        }
        case 6: {  // DIV
            if (v == 0 || r_[AX] / v > 0xFF) return false;
            uint16_t a = r_[AX];
            reg8(0) = uint8_t(a / v);
            reg8(4) = uint8_t(a % v);
            return true;
        }
        default: {  // IDIV
            int a = int16_t(r_[AX]), b = int8_t(v);
            if (b == 0) return false;
            int q = a / b, rem = a % b;
            if (negate) q = -q;
            if (q > 127 || q < (i186 ? -128 : -127)) return false;
            reg8(0) = uint8_t(q);
            reg8(4) = uint8_t(rem);
            return true;
        }
    }
}

bool Cpu::multiply_divide16(int op, uint16_t v, bool negate) {
    const bool i186 = model_ == Model::i80186;
    switch (op) {
        case 4: {  // MUL
            uint32_t r = uint32_t(r_[AX]) * v;
            r_[AX] = uint16_t(r), r_[DX] = uint16_t(r >> 16);
            cf_ = of_ = (r >> 16) != 0;
            set_szp(uint16_t(r >> 16));
            return true;
        }
        case 5: {  // IMUL
            int32_t r = int32_t(int16_t(r_[AX])) * int16_t(v);
            if (negate) r = -r;
            r_[AX] = uint16_t(r), r_[DX] = uint16_t(uint32_t(r) >> 16);
            cf_ = of_ = r != int16_t(r);
            set_szp(uint16_t(uint32_t(r) >> 16));
            return true;
        }
        case 6: {  // DIV
            uint32_t a = uint32_t(r_[DX]) << 16 | r_[AX];
            if (v == 0 || a / v > 0xFFFF) return false;
            r_[AX] = uint16_t(a / v);
            r_[DX] = uint16_t(a % v);
            return true;
        }
        default: {  // IDIV
            int64_t a = int32_t(uint32_t(r_[DX]) << 16 | r_[AX]), b = int16_t(v);
            if (b == 0) return false;
            int64_t q = a / b, rem = a % b;
            if (negate) q = -q;
            if (q > 32767 || q < (i186 ? -32768 : -32767)) return false;
            r_[AX] = uint16_t(q);
            r_[DX] = uint16_t(rem);
            return true;
        }
    }
}

}  // namespace zv::i8086
