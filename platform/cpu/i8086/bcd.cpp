// The decimal adjustments: DAA and DAS for packed BCD, AAA AAS AAM AAD for unpacked digits,
// as the 8086 computes them.
#include "platform/cpu/i8086/access.h"
#include "platform/cpu/i8086/alu.h"

namespace zv::i8086 {

using namespace reg;

void Cpu::daa() {
    // The 8086 compares the old AL with 9Fh instead of 99h when AF was set.
    std::uint8_t al = reg8(0), old = al;
    std::uint32_t old_cf = cf_, old_af = af_;
    if ((al & 0xF) > 9 || af_) {
        al = std::uint8_t(al + 6), af_ = 1;
    } else {
        af_ = 0;
    }
    if (old > (old_af ? 0x9F : 0x99) || old_cf) {
        al = std::uint8_t(al + 0x60), cf_ = 1;
    } else {
        cf_ = 0;
    }
    reg8(0) = al;
    set_szp(al);
}

void Cpu::das() {
    // As DAA; the 8086 also takes no borrow of the low adjustment into CF.
    std::uint8_t al = reg8(0), old = al;
    std::uint32_t old_cf = cf_, old_af = af_;
    cf_ = 0;
    if ((al & 0xF) > 9 || af_) {
        al = std::uint8_t(al - 6), af_ = 1;
    } else {
        af_ = 0;
    }
    if (old > (old_af ? 0x9F : 0x99) || old_cf) {
        al = std::uint8_t(al - 0x60), cf_ = 1;
    }
    reg8(0) = al;
    set_szp(al);
}

void Cpu::aaa() {
    std::uint8_t al = reg8(0);
    if ((al & 0xF) > 9 || af_) {
        al = std::uint8_t(al + 6), ++reg8(4);
        af_ = cf_ = 1;
    } else {
        af_ = cf_ = 0;
    }
    reg8(0) = al & 0xF;
    set_szp(std::uint8_t(al & 0xF));
}

void Cpu::aas() {
    std::uint8_t al = reg8(0);
    if ((al & 0xF) > 9 || af_) {
        al = std::uint8_t(al - 6), --reg8(4);
        af_ = cf_ = 1;
    } else {
        af_ = cf_ = 0;
    }
    reg8(0) = al & 0xF;
    set_szp(std::uint8_t(al & 0xF));
}

bool Cpu::aam(std::uint8_t base) {
    if (base == 0) return false;
    std::uint8_t al = reg8(0);
    reg8(4) = al / base;
    reg8(0) = al % base;
    set_szp(reg8(0));
    return true;
}

void Cpu::aad(std::uint8_t base) {
    r_[AX] = alu<std::uint8_t>(ADD, reg8(0), std::uint8_t(reg8(4) * base));
}

}  // namespace zv::i8086
