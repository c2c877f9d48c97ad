// The string instructions MOVS CMPS STOS LODS SCAS (A4h to AFh) and INS OUTS (6Ch to 6Fh),
// once or repeated under REP/REPE/REPNE, each repetition counted against the budget.
#include "platform/cpu/i8086/access.h"
#include "platform/cpu/i8086/alu.h"

namespace zv::i8086 {

using namespace reg;

template <typename T>
void Cpu::string_op(std::uint8_t op) {
    constexpr bool word = sizeof(T) == 2;
    const std::uint16_t d = df_ ? std::uint16_t(-int(sizeof(T))) : std::uint16_t(sizeof(T));
    const std::uint32_t src = base_[seg_ >= 0 ? seg_ : DS];
    auto load = [&](std::uint32_t base, std::uint16_t off) -> T {
        if constexpr (word) {
            return load16(base, off);
        } else {
            return load8(base, off);
        }
    };
    auto store = [&](std::uint32_t base, std::uint16_t off, T v) {
        if constexpr (word) {
            store16(base, off, v);
        } else {
            store8(base, off, v);
        }
    };
    T& acc = *reinterpret_cast<T*>(&r_[AX]);
    const std::uint8_t kind = op & 0xFE;
    auto once = [&] {
        switch (kind) {
            case 0xA4:  // MOVS
                store(base_[ES], r_[DI], load(src, r_[SI]));
                r_[SI] += d, r_[DI] += d;
                break;
            case 0xA6:  // CMPS
                alu<T>(CMP, load(src, r_[SI]), load(base_[ES], r_[DI]));
                r_[SI] += d, r_[DI] += d;
                break;
            case 0xAA:  // STOS
                store(base_[ES], r_[DI], acc);
                r_[DI] += d;
                break;
            case 0xAC:  // LODS
                acc = load(src, r_[SI]);
                r_[SI] += d;
                break;
            case 0xAE:  // SCAS
                alu<T>(CMP, acc, load(base_[ES], r_[DI]));
                r_[DI] += d;
                break;
            case 0x6C:  // INS
                store(base_[ES], r_[DI], T(hooks_->port_in(*this, r_[DX], word)));
                r_[DI] += d;
                break;
            default:  // OUTS
                hooks_->port_out(*this, r_[DX], word, load(src, r_[SI]));
                r_[SI] += d;
                break;
        }
    };
    if (!rep_) {
        once();
        return;
    }
    // Each repetition counts as an instruction; the first is the one the engine counted.
    const bool compares = kind == 0xA6 || kind == 0xAE;
    std::int64_t done = 0;
    while (r_[CX] != 0) {
        once();
        --r_[CX];
        ++done;
        if (compares && (zr_ == 0) != (rep_ == 0xF3)) break;
        if (reason_ != StopReason::budget) break;  // a port hook ended the run
    }
    if (done > 1) remaining_ -= done - 1;
}

template void Cpu::string_op<std::uint8_t>(std::uint8_t);
template void Cpu::string_op<std::uint16_t>(std::uint8_t);

}  // namespace zv::i8086
