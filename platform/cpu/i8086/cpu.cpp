// The interpreter: one handler per opcode byte, reached through a table of labels, each
// handler ending with the fetch and jump to the next (threaded dispatch); IP and the budget
// kept in host registers during a run; flags kept in a split form (CF, AF and OF as bits,
// ZF, SF and PF as the result they come from) so that arithmetic costs a few stores. Rare
// work (REP string loops, shifts by a count, the 80186 additions) is out of line.
#include "platform/cpu/i8086/cpu.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

// Helpers of the dispatch loop are inlined into it, so the registers stay in host registers.
#define ZV_HOT [[gnu::always_inline]] inline

namespace zv::i8086 {

namespace {
enum : int { AX, CX, DX, BX, SP, BP, SI, DI };
enum : int { ES, CS, SS, DS };
Hooks default_hooks;
}  // namespace

uint16_t Hooks::port_in(Cpu&, uint16_t, bool word) {
    return word ? 0xFFFF : 0xFF;
}
void Hooks::port_out(Cpu&, uint16_t, bool, uint16_t) {}
bool Hooks::interrupt(Cpu&, uint8_t, InterruptCause) {
    return false;
}

struct Cpu::Ea {
    bool is_reg = false;
    uint8_t rm = 0;
    uint16_t off = 0;
    uint32_t base = 0;
};

Cpu::Cpu(Model model) : model_(model), hooks_(&default_hooks), owned_(new char8_t[memory_size]()) {
    mem_ = owned_.get();
    set_flags(0);
}

Cpu::Cpu(Model model, uint8_t* memory)
    : model_(model), hooks_(&default_hooks), mem_(reinterpret_cast<char8_t*>(memory)) {
    set_flags(0);
}

void Cpu::set_hooks(Hooks* hooks) {
    hooks_ = hooks ? hooks : &default_hooks;
}

void Cpu::stop() {
    end_run(StopReason::stopped, false);
}

void Cpu::end_run(StopReason reason, bool undo_count) {
    reason_ = reason;
    stolen_ += remaining_ + parked_ + (undo_count ? 1 : 0);
    remaining_ = parked_ = 0;
}

void Cpu::set_sreg(int index, uint16_t v) {
    s_[index] = v;
    base_[index] = uint32_t(v) << 4;
}

Registers Cpu::registers() const {
    Registers r;
    r.ax = r_[AX], r.bx = r_[BX], r.cx = r_[CX], r.dx = r_[DX];
    r.sp = r_[SP], r.bp = r_[BP], r.si = r_[SI], r.di = r_[DI];
    r.cs = s_[CS], r.ds = s_[DS], r.es = s_[ES], r.ss = s_[SS];
    r.ip = ip_;
    r.flags = flags();
    return r;
}

void Cpu::set_registers(const Registers& r) {
    r_[AX] = r.ax, r_[BX] = r.bx, r_[CX] = r.cx, r_[DX] = r.dx;
    r_[SP] = r.sp, r_[BP] = r.bp, r_[SI] = r.si, r_[DI] = r.di;
    set_sreg(CS, r.cs), set_sreg(DS, r.ds), set_sreg(ES, r.es), set_sreg(SS, r.ss);
    ip_ = r.ip;
    set_flags(r.flags);
}

uint16_t Cpu::flags() const {
    uint32_t pf = (std::popcount(unsigned(pr_ & 0xFF)) & 1) ^ 1;
    return uint16_t(0xF002 | cf_ | pf << 2 | af_ << 4 | uint32_t(zr_ == 0) << 6 |
                    uint32_t(sr_ >> 15) << 7 | tf_ << 8 | if_ << 9 | df_ << 10 | of_ << 11);
}

void Cpu::set_flags(uint16_t f) {
    cf_ = f & 1;
    pr_ = (f & PF) ? 0 : 1;
    af_ = (f >> 4) & 1;
    zr_ = (f & ZF) ? 0 : 1;
    sr_ = (f & SF) ? 0x8000 : 0;
    tf_ = (f >> 8) & 1;
    if_ = (f >> 9) & 1;
    df_ = (f >> 10) & 1;
    of_ = (f >> 11) & 1;
}

ZV_HOT void Cpu::push(uint16_t v) {
    r_[SP] = uint16_t(r_[SP] - 2);
    store16(base_[SS], r_[SP], v);
}

ZV_HOT uint16_t Cpu::pop() {
    uint16_t v = load16(base_[SS], r_[SP]);
    r_[SP] = uint16_t(r_[SP] + 2);
    return v;
}

void Cpu::interrupt_through_table(uint8_t vector) {
    push(flags());
    push(s_[CS]);
    push(ip_);
    tf_ = if_ = 0;
    uint16_t ip = read16(vector * 4u);
    set_sreg(CS, read16(vector * 4u + 2));
    ip_ = ip;
}

void Cpu::raise(uint8_t vector, InterruptCause cause) {
    if (!hooks_->interrupt(*this, vector, cause)) interrupt_through_table(vector);
}

template <typename T>
ZV_HOT void Cpu::set_szp(T r) {
    if constexpr (sizeof(T) == 1) {
        zr_ = r, sr_ = uint16_t(r << 8), pr_ = r;
    } else {
        zr_ = sr_ = pr_ = r;
    }
}

ZV_HOT bool Cpu::condition(int cc) const {
    bool v;
    switch (cc >> 1) {
        case 0:
            v = of_;
            break;
        case 1:
            v = cf_;
            break;
        case 2:
            v = zr_ == 0;
            break;
        case 3:
            v = cf_ || zr_ == 0;
            break;
        case 4:
            v = sr_ >> 15;
            break;
        case 5:
            v = !(std::popcount(unsigned(pr_ & 0xFF)) & 1);
            break;
        case 6:
            v = (sr_ >> 15) != of_;
            break;
        default:
            v = zr_ == 0 || (sr_ >> 15) != of_;
            break;
    }
    return v != bool(cc & 1);
}

// ADD OR ADC SBB AND SUB XOR CMP, by the reg field of their encoding.
template <typename T>
ZV_HOT T Cpu::alu(int op, T a, T b) {
    constexpr unsigned W = sizeof(T) * 8;
    uint32_t r;
    switch (op) {
        case 0:
            r = uint32_t(a) + b;
            goto add;
        case 2:
            r = uint32_t(a) + b + cf_;
        add:
            cf_ = (r >> W) & 1;
            of_ = (((a ^ r) & (b ^ r)) >> (W - 1)) & 1;
            af_ = ((a ^ b ^ r) >> 4) & 1;
            break;
        case 3:
            r = uint32_t(a) - b - cf_;
            goto sub;
        case 5:
        case 7:
            r = uint32_t(a) - b;
        sub:
            cf_ = (r >> W) & 1;
            of_ = (((a ^ b) & (a ^ r)) >> (W - 1)) & 1;
            af_ = ((a ^ b ^ r) >> 4) & 1;
            break;
        case 1:
            r = a | b;
            goto logic;
        case 4:
            r = a & b;
            goto logic;
        default:
            r = a ^ b;
        logic:
            cf_ = of_ = af_ = 0;
            break;
    }
    set_szp(T(r));
    return T(r);
}

// ROL ROR RCL RCR SHL SHR SETMO SAR, by the reg field. SETMO, the 8086's undocumented /6,
// sets the operand to all ones; the 80186 does not define it.
template <typename T>
T Cpu::shift(int op, T v, unsigned count) {
    constexpr unsigned W = sizeof(T) * 8;
    if (model_ == Model::i80186) count &= 31;
    if (count == 0) return v;
    switch (op) {
        case 0:
            for (unsigned i = 0; i < count; ++i) cf_ = v >> (W - 1), v = T(v << 1 | cf_);
            of_ = ((v >> (W - 1)) ^ cf_) & 1;
            break;
        case 1:
            for (unsigned i = 0; i < count; ++i) cf_ = v & 1, v = T(v >> 1 | cf_ << (W - 1));
            of_ = ((v >> (W - 1)) ^ (v >> (W - 2))) & 1;
            break;
        case 2:
            for (unsigned i = 0; i < count; ++i) {
                uint32_t out = v >> (W - 1);
                v = T(v << 1 | cf_);
                cf_ = out;
            }
            of_ = ((v >> (W - 1)) ^ cf_) & 1;
            break;
        case 3:
            for (unsigned i = 0; i < count; ++i) {
                uint32_t out = v & 1;
                v = T(v >> 1 | cf_ << (W - 1));
                cf_ = out;
            }
            of_ = ((v >> (W - 1)) ^ (v >> (W - 2))) & 1;
            break;
        case 6:
            v = T(~T(0));
            cf_ = of_ = af_ = 0;
            set_szp(v);
            break;
        // The shifts in closed form up to the operand width (beyond it only the 8086's
        // unmasked counts reach, step by step); OF as the last single step leaves it.
        case 4:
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
        case 5:
            if (count <= W) {
                uint32_t x = uint32_t(v) >> (count - 1);
                of_ = (x >> (W - 1)) & 1, cf_ = x & 1, v = T(x >> 1);
            } else {
                for (unsigned i = 0; i < count; ++i) of_ = v >> (W - 1), cf_ = v & 1, v = T(v >> 1);
            }
            af_ = 0;
            set_szp(v);
            break;
        default: {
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

ZV_HOT void Cpu::decode(Ea& ea, uint8_t modrm, uint16_t& ip) {
    unsigned mod = modrm >> 6, rm = modrm & 7;
    ea.rm = uint8_t(rm);
    if (mod == 3) {
        ea.is_reg = true;
        return;
    }
    ea.is_reg = false;
    uint16_t off;
    int seg = DS;
    switch (rm) {
        case 0:
            off = uint16_t(r_[BX] + r_[SI]);
            break;
        case 1:
            off = uint16_t(r_[BX] + r_[DI]);
            break;
        case 2:
            off = uint16_t(r_[BP] + r_[SI]), seg = SS;
            break;
        case 3:
            off = uint16_t(r_[BP] + r_[DI]), seg = SS;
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
        off = uint16_t(off + int8_t(fetch8(ip)));
    } else if (mod == 2) {
        off = uint16_t(off + fetch16(ip));
    }
    ea.off = off;
    ea.base = base_[seg_ >= 0 ? seg_ : seg];
}

ZV_HOT uint8_t Cpu::rm8(const Ea& ea) {
    return ea.is_reg ? reg8(ea.rm) : load8(ea.base, ea.off);
}
ZV_HOT uint16_t Cpu::rm16(const Ea& ea) {
    return ea.is_reg ? r_[ea.rm] : load16(ea.base, ea.off);
}
ZV_HOT void Cpu::set_rm8(const Ea& ea, uint8_t v) {
    if (ea.is_reg) {
        reg8(ea.rm) = v;
    } else {
        store8(ea.base, ea.off, v);
    }
}
ZV_HOT void Cpu::set_rm16(const Ea& ea, uint16_t v) {
    if (ea.is_reg) {
        r_[ea.rm] = v;
    } else {
        store16(ea.base, ea.off, v);
    }
}

// MOVS CMPS STOS LODS SCAS (A4h to AFh) and INS OUTS (6Ch to 6Fh), with their REP forms.
template <typename T>
void Cpu::string_op(uint8_t op) {
    constexpr bool word = sizeof(T) == 2;
    const uint16_t d = df_ ? uint16_t(-int(sizeof(T))) : uint16_t(sizeof(T));
    const uint32_t src = base_[seg_ >= 0 ? seg_ : DS];
    auto load = [&](uint32_t base, uint16_t off) -> T {
        if constexpr (word) {
            return load16(base, off);
        } else {
            return load8(base, off);
        }
    };
    auto store = [&](uint32_t base, uint16_t off, T v) {
        if constexpr (word) {
            store16(base, off, v);
        } else {
            store8(base, off, v);
        }
    };
    T& acc = *reinterpret_cast<T*>(&r_[AX]);
    const uint8_t kind = op & 0xFE;
    auto once = [&] {
        switch (kind) {
            case 0xA4:
                store(base_[ES], r_[DI], load(src, r_[SI]));
                r_[SI] += d, r_[DI] += d;
                break;
            case 0xA6:
                alu<T>(7, load(src, r_[SI]), load(base_[ES], r_[DI]));
                r_[SI] += d, r_[DI] += d;
                break;
            case 0xAA:
                store(base_[ES], r_[DI], acc);
                r_[DI] += d;
                break;
            case 0xAC:
                acc = load(src, r_[SI]);
                r_[SI] += d;
                break;
            case 0xAE:
                alu<T>(7, acc, load(base_[ES], r_[DI]));
                r_[DI] += d;
                break;
            case 0x6C:
                store(base_[ES], r_[DI], T(hooks_->port_in(*this, r_[DX], word)));
                r_[DI] += d;
                break;
            default:
                hooks_->port_out(*this, r_[DX], word, load(src, r_[SI]));
                r_[SI] += d;
                break;
        }
    };
    if (!rep_) {
        once();
        return;
    }
    // Each repetition counts as an instruction; the first is the one run() counted.
    const bool compares = kind == 0xA6 || kind == 0xAE;
    int64_t done = 0;
    while (r_[CX] != 0) {
        once();
        --r_[CX];
        ++done;
        if (compares && (zr_ == 0) != (rep_ == 0xF3)) break;
        if (reason_ != StopReason::budget) break;  // a port hook ended the run
    }
    if (done > 1) remaining_ -= done - 1;
}

StopReason Cpu::run(uint64_t budget) {
    // Threaded dispatch: every handler ends with its own fetch and indirect jump, which the
    // host's branch predictor follows far better than one shared jump.
    static void* const table[256] = {
        &&op_00, &&op_01, &&op_02, &&op_03, &&op_04, &&op_05, &&op_06, &&op_07, &&op_08, &&op_09,
        &&op_0A, &&op_0B, &&op_0C, &&op_0D, &&op_0E, &&op_0F, &&op_10, &&op_11, &&op_12, &&op_13,
        &&op_14, &&op_15, &&op_16, &&op_17, &&op_18, &&op_19, &&op_1A, &&op_1B, &&op_1C, &&op_1D,
        &&op_1E, &&op_1F, &&op_20, &&op_21, &&op_22, &&op_23, &&op_24, &&op_25, &&op_26, &&op_27,
        &&op_28, &&op_29, &&op_2A, &&op_2B, &&op_2C, &&op_2D, &&op_2E, &&op_2F, &&op_30, &&op_31,
        &&op_32, &&op_33, &&op_34, &&op_35, &&op_36, &&op_37, &&op_38, &&op_39, &&op_3A, &&op_3B,
        &&op_3C, &&op_3D, &&op_3E, &&op_3F, &&op_40, &&op_41, &&op_42, &&op_43, &&op_44, &&op_45,
        &&op_46, &&op_47, &&op_48, &&op_49, &&op_4A, &&op_4B, &&op_4C, &&op_4D, &&op_4E, &&op_4F,
        &&op_50, &&op_51, &&op_52, &&op_53, &&op_54, &&op_55, &&op_56, &&op_57, &&op_58, &&op_59,
        &&op_5A, &&op_5B, &&op_5C, &&op_5D, &&op_5E, &&op_5F, &&op_60, &&op_61, &&op_62, &&op_63,
        &&op_64, &&op_65, &&op_66, &&op_67, &&op_68, &&op_69, &&op_6A, &&op_6B, &&op_6C, &&op_6D,
        &&op_6E, &&op_6F, &&op_70, &&op_71, &&op_72, &&op_73, &&op_74, &&op_75, &&op_76, &&op_77,
        &&op_78, &&op_79, &&op_7A, &&op_7B, &&op_7C, &&op_7D, &&op_7E, &&op_7F, &&op_80, &&op_81,
        &&op_82, &&op_83, &&op_84, &&op_85, &&op_86, &&op_87, &&op_88, &&op_89, &&op_8A, &&op_8B,
        &&op_8C, &&op_8D, &&op_8E, &&op_8F, &&op_90, &&op_91, &&op_92, &&op_93, &&op_94, &&op_95,
        &&op_96, &&op_97, &&op_98, &&op_99, &&op_9A, &&op_9B, &&op_9C, &&op_9D, &&op_9E, &&op_9F,
        &&op_A0, &&op_A1, &&op_A2, &&op_A3, &&op_A4, &&op_A5, &&op_A6, &&op_A7, &&op_A8, &&op_A9,
        &&op_AA, &&op_AB, &&op_AC, &&op_AD, &&op_AE, &&op_AF, &&op_B0, &&op_B1, &&op_B2, &&op_B3,
        &&op_B4, &&op_B5, &&op_B6, &&op_B7, &&op_B8, &&op_B9, &&op_BA, &&op_BB, &&op_BC, &&op_BD,
        &&op_BE, &&op_BF, &&op_C0, &&op_C1, &&op_C2, &&op_C3, &&op_C4, &&op_C5, &&op_C6, &&op_C7,
        &&op_C8, &&op_C9, &&op_CA, &&op_CB, &&op_CC, &&op_CD, &&op_CE, &&op_CF, &&op_D0, &&op_D1,
        &&op_D2, &&op_D3, &&op_D4, &&op_D5, &&op_D6, &&op_D7, &&op_D8, &&op_D9, &&op_DA, &&op_DB,
        &&op_DC, &&op_DD, &&op_DE, &&op_DF, &&op_E0, &&op_E1, &&op_E2, &&op_E3, &&op_E4, &&op_E5,
        &&op_E6, &&op_E7, &&op_E8, &&op_E9, &&op_EA, &&op_EB, &&op_EC, &&op_ED, &&op_EE, &&op_EF,
        &&op_F0, &&op_F1, &&op_F2, &&op_F3, &&op_F4, &&op_F5, &&op_F6, &&op_F7, &&op_F8, &&op_F9,
        &&op_FA, &&op_FB, &&op_FC, &&op_FD, &&op_FE, &&op_FF};
    reason_ = StopReason::budget;
    stolen_ = 0;
    parked_ = 0;
    trap_after_ = false;
    const int64_t limit =
        int64_t(std::min<uint64_t>(budget, uint64_t(std::numeric_limits<int64_t>::max() / 2)));
    remaining_ = limit;
    // The budget left, in a host register like IP; remaining_ follows it around calls.
    int64_t left = limit;
    const bool i186 = model_ == Model::i80186;
    // IP lives in a host register while the run goes on; ip_ is brought up to date before
    // anything that reads it (interrupts, hooks, the out-of-line handlers) and at the end.
    uint16_t ip = ip_;
    uint8_t op;

// While TF is set the budget left is parked and `left` held at 0, so that the one check of
// the dispatch sends every instruction through the slow path, which takes the trap.
#define ZV_WATCH_TF()                  \
    do {                               \
        if (tf_) [[unlikely]] {        \
            parked_ += left, left = 0; \
        }                              \
    } while (0)
#define ZV_CALL(call)      \
    do {                   \
        ip_ = ip;          \
        remaining_ = left; \
        call;              \
        ip = ip_;          \
        left = remaining_; \
        ZV_WATCH_TF();     \
    } while (0)
#define ZV_RAISE(...) ZV_CALL(raise(__VA_ARGS__))
#define ZV_NEXT()                   \
    do {                            \
        if (left <= 0) [[unlikely]] \
            goto slow;              \
        --left;                     \
        start_ip_ = ip;             \
        seg_ = -1;                  \
        rep_ = 0;                   \
        op = fetch8(ip);            \
        goto* table[op];            \
    } while (0)

    ZV_WATCH_TF();
    ZV_NEXT();

slow:
    // The end of the run, or single-stepping: INT 1 after each instruction begun with TF set.
    left += parked_;
    parked_ = 0;
    if (trap_after_) {
        trap_after_ = false;
        if (reason_ == StopReason::budget) ZV_RAISE(1, InterruptCause::single_step);
        left += parked_;  // the hook may have left TF set
        parked_ = 0;
    }
    if (left <= 0) {
        ip_ = ip;
        remaining_ = left;
        executed_ = uint64_t(limit - remaining_ - stolen_);
        return reason_;
    }
    trap_after_ = tf_ != 0;
    --left;
    ZV_WATCH_TF();
    start_ip_ = ip;
    seg_ = -1;
    rep_ = 0;
next:
    op = fetch8(ip);
    goto* table[op];

op_00 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint8_t r = alu<uint8_t>(0, rm8(ea), reg8(m >> 3 & 7));
    if (0 != 7) set_rm8(ea, r);
    ZV_NEXT();
}
op_01 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint16_t r = alu<uint16_t>(0, rm16(ea), r_[m >> 3 & 7]);
    if (0 != 7) set_rm16(ea, r);
    ZV_NEXT();
}
op_02 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint8_t r = alu<uint8_t>(0, reg8(m >> 3 & 7), rm8(ea));
    if (0 != 7) reg8(m >> 3 & 7) = r;
    ZV_NEXT();
}
op_03 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint16_t r = alu<uint16_t>(0, r_[m >> 3 & 7], rm16(ea));
    if (0 != 7) r_[m >> 3 & 7] = r;
    ZV_NEXT();
}
op_04 : {
    uint8_t r = alu<uint8_t>(0, reg8(0), fetch8(ip));
    if (0 != 7) reg8(0) = r;
    ZV_NEXT();
}
op_05 : {
    uint16_t r = alu<uint16_t>(0, r_[AX], fetch16(ip));
    if (0 != 7) r_[AX] = r;
    ZV_NEXT();
}
op_08 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint8_t r = alu<uint8_t>(1, rm8(ea), reg8(m >> 3 & 7));
    if (1 != 7) set_rm8(ea, r);
    ZV_NEXT();
}
op_09 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint16_t r = alu<uint16_t>(1, rm16(ea), r_[m >> 3 & 7]);
    if (1 != 7) set_rm16(ea, r);
    ZV_NEXT();
}
op_0A : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint8_t r = alu<uint8_t>(1, reg8(m >> 3 & 7), rm8(ea));
    if (1 != 7) reg8(m >> 3 & 7) = r;
    ZV_NEXT();
}
op_0B : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint16_t r = alu<uint16_t>(1, r_[m >> 3 & 7], rm16(ea));
    if (1 != 7) r_[m >> 3 & 7] = r;
    ZV_NEXT();
}
op_0C : {
    uint8_t r = alu<uint8_t>(1, reg8(0), fetch8(ip));
    if (1 != 7) reg8(0) = r;
    ZV_NEXT();
}
op_0D : {
    uint16_t r = alu<uint16_t>(1, r_[AX], fetch16(ip));
    if (1 != 7) r_[AX] = r;
    ZV_NEXT();
}
op_10 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint8_t r = alu<uint8_t>(2, rm8(ea), reg8(m >> 3 & 7));
    if (2 != 7) set_rm8(ea, r);
    ZV_NEXT();
}
op_11 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint16_t r = alu<uint16_t>(2, rm16(ea), r_[m >> 3 & 7]);
    if (2 != 7) set_rm16(ea, r);
    ZV_NEXT();
}
op_12 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint8_t r = alu<uint8_t>(2, reg8(m >> 3 & 7), rm8(ea));
    if (2 != 7) reg8(m >> 3 & 7) = r;
    ZV_NEXT();
}
op_13 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint16_t r = alu<uint16_t>(2, r_[m >> 3 & 7], rm16(ea));
    if (2 != 7) r_[m >> 3 & 7] = r;
    ZV_NEXT();
}
op_14 : {
    uint8_t r = alu<uint8_t>(2, reg8(0), fetch8(ip));
    if (2 != 7) reg8(0) = r;
    ZV_NEXT();
}
op_15 : {
    uint16_t r = alu<uint16_t>(2, r_[AX], fetch16(ip));
    if (2 != 7) r_[AX] = r;
    ZV_NEXT();
}
op_18 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint8_t r = alu<uint8_t>(3, rm8(ea), reg8(m >> 3 & 7));
    if (3 != 7) set_rm8(ea, r);
    ZV_NEXT();
}
op_19 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint16_t r = alu<uint16_t>(3, rm16(ea), r_[m >> 3 & 7]);
    if (3 != 7) set_rm16(ea, r);
    ZV_NEXT();
}
op_1A : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint8_t r = alu<uint8_t>(3, reg8(m >> 3 & 7), rm8(ea));
    if (3 != 7) reg8(m >> 3 & 7) = r;
    ZV_NEXT();
}
op_1B : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint16_t r = alu<uint16_t>(3, r_[m >> 3 & 7], rm16(ea));
    if (3 != 7) r_[m >> 3 & 7] = r;
    ZV_NEXT();
}
op_1C : {
    uint8_t r = alu<uint8_t>(3, reg8(0), fetch8(ip));
    if (3 != 7) reg8(0) = r;
    ZV_NEXT();
}
op_1D : {
    uint16_t r = alu<uint16_t>(3, r_[AX], fetch16(ip));
    if (3 != 7) r_[AX] = r;
    ZV_NEXT();
}
op_20 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint8_t r = alu<uint8_t>(4, rm8(ea), reg8(m >> 3 & 7));
    if (4 != 7) set_rm8(ea, r);
    ZV_NEXT();
}
op_21 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint16_t r = alu<uint16_t>(4, rm16(ea), r_[m >> 3 & 7]);
    if (4 != 7) set_rm16(ea, r);
    ZV_NEXT();
}
op_22 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint8_t r = alu<uint8_t>(4, reg8(m >> 3 & 7), rm8(ea));
    if (4 != 7) reg8(m >> 3 & 7) = r;
    ZV_NEXT();
}
op_23 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint16_t r = alu<uint16_t>(4, r_[m >> 3 & 7], rm16(ea));
    if (4 != 7) r_[m >> 3 & 7] = r;
    ZV_NEXT();
}
op_24 : {
    uint8_t r = alu<uint8_t>(4, reg8(0), fetch8(ip));
    if (4 != 7) reg8(0) = r;
    ZV_NEXT();
}
op_25 : {
    uint16_t r = alu<uint16_t>(4, r_[AX], fetch16(ip));
    if (4 != 7) r_[AX] = r;
    ZV_NEXT();
}
op_28 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint8_t r = alu<uint8_t>(5, rm8(ea), reg8(m >> 3 & 7));
    if (5 != 7) set_rm8(ea, r);
    ZV_NEXT();
}
op_29 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint16_t r = alu<uint16_t>(5, rm16(ea), r_[m >> 3 & 7]);
    if (5 != 7) set_rm16(ea, r);
    ZV_NEXT();
}
op_2A : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint8_t r = alu<uint8_t>(5, reg8(m >> 3 & 7), rm8(ea));
    if (5 != 7) reg8(m >> 3 & 7) = r;
    ZV_NEXT();
}
op_2B : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint16_t r = alu<uint16_t>(5, r_[m >> 3 & 7], rm16(ea));
    if (5 != 7) r_[m >> 3 & 7] = r;
    ZV_NEXT();
}
op_2C : {
    uint8_t r = alu<uint8_t>(5, reg8(0), fetch8(ip));
    if (5 != 7) reg8(0) = r;
    ZV_NEXT();
}
op_2D : {
    uint16_t r = alu<uint16_t>(5, r_[AX], fetch16(ip));
    if (5 != 7) r_[AX] = r;
    ZV_NEXT();
}
op_30 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint8_t r = alu<uint8_t>(6, rm8(ea), reg8(m >> 3 & 7));
    if (6 != 7) set_rm8(ea, r);
    ZV_NEXT();
}
op_31 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint16_t r = alu<uint16_t>(6, rm16(ea), r_[m >> 3 & 7]);
    if (6 != 7) set_rm16(ea, r);
    ZV_NEXT();
}
op_32 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint8_t r = alu<uint8_t>(6, reg8(m >> 3 & 7), rm8(ea));
    if (6 != 7) reg8(m >> 3 & 7) = r;
    ZV_NEXT();
}
op_33 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint16_t r = alu<uint16_t>(6, r_[m >> 3 & 7], rm16(ea));
    if (6 != 7) r_[m >> 3 & 7] = r;
    ZV_NEXT();
}
op_34 : {
    uint8_t r = alu<uint8_t>(6, reg8(0), fetch8(ip));
    if (6 != 7) reg8(0) = r;
    ZV_NEXT();
}
op_35 : {
    uint16_t r = alu<uint16_t>(6, r_[AX], fetch16(ip));
    if (6 != 7) r_[AX] = r;
    ZV_NEXT();
}
op_38 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint8_t r = alu<uint8_t>(7, rm8(ea), reg8(m >> 3 & 7));
    if (7 != 7) set_rm8(ea, r);
    ZV_NEXT();
}
op_39 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint16_t r = alu<uint16_t>(7, rm16(ea), r_[m >> 3 & 7]);
    if (7 != 7) set_rm16(ea, r);
    ZV_NEXT();
}
op_3A : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint8_t r = alu<uint8_t>(7, reg8(m >> 3 & 7), rm8(ea));
    if (7 != 7) reg8(m >> 3 & 7) = r;
    ZV_NEXT();
}
op_3B : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint16_t r = alu<uint16_t>(7, r_[m >> 3 & 7], rm16(ea));
    if (7 != 7) r_[m >> 3 & 7] = r;
    ZV_NEXT();
}
op_3C : {
    uint8_t r = alu<uint8_t>(7, reg8(0), fetch8(ip));
    if (7 != 7) reg8(0) = r;
    ZV_NEXT();
}
op_3D : {
    uint16_t r = alu<uint16_t>(7, r_[AX], fetch16(ip));
    if (7 != 7) r_[AX] = r;
    ZV_NEXT();
}

op_06:
op_0E:
op_16:
op_1E:
    push(s_[op >> 3]);
    ZV_NEXT();
op_0F:
    if (i186) goto undefined;

op_07:
op_17:
op_1F:
    set_sreg(op >> 3, pop());
    ZV_NEXT();
op_26:
op_2E:
op_36:
op_3E:
    seg_ = (op >> 3) & 3;
    goto next;

op_27 : {  // DAA
    // The 8086 compares the old AL with 9Fh instead of 99h when AF was set.
    uint8_t al = reg8(0), old = al;
    uint32_t old_cf = cf_, old_af = af_;
    if ((al & 0xF) > 9 || af_) {
        al = uint8_t(al + 6), af_ = 1;
    } else {
        af_ = 0;
    }
    if (old > (old_af ? 0x9F : 0x99) || old_cf) {
        al = uint8_t(al + 0x60), cf_ = 1;
    } else {
        cf_ = 0;
    }
    reg8(0) = al;
    set_szp(al);
    ZV_NEXT();
}
op_2F : {  // DAS
    // As DAA; the 8086 also takes no borrow of the low adjustment into CF.
    uint8_t al = reg8(0), old = al;
    uint32_t old_cf = cf_, old_af = af_;
    cf_ = 0;
    if ((al & 0xF) > 9 || af_) {
        al = uint8_t(al - 6), af_ = 1;
    } else {
        af_ = 0;
    }
    if (old > (old_af ? 0x9F : 0x99) || old_cf) {
        al = uint8_t(al - 0x60), cf_ = 1;
    }
    reg8(0) = al;
    set_szp(al);
    ZV_NEXT();
}
op_37:     // AAA
op_3F : {  // AAS
    uint8_t al = reg8(0);
    if ((al & 0xF) > 9 || af_) {
        if (op == 0x37) {
            al = uint8_t(al + 6), ++reg8(4);
        } else {
            al = uint8_t(al - 6), --reg8(4);
        }
        af_ = cf_ = 1;
    } else {
        af_ = cf_ = 0;
    }
    reg8(0) = al & 0xF;
    set_szp(uint8_t(al & 0xF));
    ZV_NEXT();
}

op_40:
op_41:
op_42:
op_43:
op_44:
op_45:
op_46:
op_47 : {
    uint16_t r = uint16_t(r_[op & 7] + 1);
    of_ = r == 0x8000, af_ = (r & 0xF) == 0;
    set_szp(r);
    r_[op & 7] = r;
    ZV_NEXT();
}
op_48:
op_49:
op_4A:
op_4B:
op_4C:
op_4D:
op_4E:
op_4F : {
    uint16_t a = r_[op & 7], r = uint16_t(a - 1);
    of_ = a == 0x8000, af_ = (a & 0xF) == 0;
    set_szp(r);
    r_[op & 7] = r;
    ZV_NEXT();
}
op_50:
op_51:
op_52:
op_53:
op_54:
op_55:
op_56:
op_57:
    // PUSH SP stores the value SP has after the decrement, as the 8086 and 80186 do.
    r_[SP] = uint16_t(r_[SP] - 2);
    store16(base_[SS], r_[SP], r_[op & 7]);
    ZV_NEXT();
op_58:
op_59:
op_5A:
op_5B:
op_5C:
op_5D:
op_5E:
op_5F : {
    uint16_t v = pop();
    r_[op & 7] = v;
    ZV_NEXT();
}

op_60:
op_61:
op_62:
op_63:
op_64:
op_65:
op_66:
op_67:
op_68:
op_69:
op_6A:
op_6B:
op_6C:
op_6D:
op_6E:
op_6F:
    if (i186) {
        ZV_CALL(execute_186(op));
        ZV_NEXT();
    }
    goto jcc;  // the 8086 decodes 60h to 6Fh as the conditional jumps

    // Each conditional jump with its condition fixed, so that it costs no second dispatch.
#define ZV_JCC(opcode, cc)                        \
    op_##opcode : {                               \
        int8_t d = int8_t(fetch8(ip));            \
        if (condition(cc)) ip = uint16_t(ip + d); \
        ZV_NEXT();                                \
    }
    ZV_JCC(70, 0)
    ZV_JCC(71, 1)
    ZV_JCC(72, 2)
    ZV_JCC(73, 3)
    ZV_JCC(74, 4)
    ZV_JCC(75, 5)
    ZV_JCC(76, 6)
    ZV_JCC(77, 7)
    ZV_JCC(78, 8)
    ZV_JCC(79, 9)
    ZV_JCC(7A, 10)
    ZV_JCC(7B, 11)
    ZV_JCC(7C, 12)
    ZV_JCC(7D, 13)
    ZV_JCC(7E, 14)
    ZV_JCC(7F, 15)
#undef ZV_JCC
jcc : {
    int8_t d = int8_t(fetch8(ip));
    if (condition(op & 15)) ip = uint16_t(ip + d);
    ZV_NEXT();
}

op_80:
op_81:
op_82:
op_83 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    int n = m >> 3 & 7;
    if (op & 1) {
        uint16_t a = rm16(ea);
        uint16_t b = op == 0x81 ? fetch16(ip) : uint16_t(int8_t(fetch8(ip)));
        uint16_t r = alu<uint16_t>(n, a, b);
        if (n != 7) set_rm16(ea, r);
    } else {
        uint8_t a = rm8(ea);
        uint8_t r = alu<uint8_t>(n, a, fetch8(ip));
        if (n != 7) set_rm8(ea, r);
    }
    ZV_NEXT();
}
op_84 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    alu<uint8_t>(4, rm8(ea), reg8(m >> 3 & 7));
    ZV_NEXT();
}
op_85 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    alu<uint16_t>(4, rm16(ea), r_[m >> 3 & 7]);
    ZV_NEXT();
}
op_86 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint8_t a = rm8(ea), b = reg8(m >> 3 & 7);
    reg8(m >> 3 & 7) = a;
    set_rm8(ea, b);
    ZV_NEXT();
}
op_87 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    uint16_t a = rm16(ea), b = r_[m >> 3 & 7];
    r_[m >> 3 & 7] = a;
    set_rm16(ea, b);
    ZV_NEXT();
}
op_88 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    set_rm8(ea, reg8(m >> 3 & 7));
    ZV_NEXT();
}
op_89 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    set_rm16(ea, r_[m >> 3 & 7]);
    ZV_NEXT();
}
op_8A : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    reg8(m >> 3 & 7) = rm8(ea);
    ZV_NEXT();
}
op_8B : {
    Ea ea;
    uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    r_[m >> 3 & 7] = rm16(ea);
    ZV_NEXT();
}
op_8C : {
    Ea ea;
    uint8_t m = fetch8(ip);
    if (i186 && (m & 0x20)) goto undefined;
    decode(ea, m, ip);
    set_rm16(ea, s_[m >> 3 & 3]);
    ZV_NEXT();
}
op_8D : {
    Ea ea;
    uint8_t m = fetch8(ip);
    if ((m >> 6) == 3) goto undefined;
    decode(ea, m, ip);
    r_[m >> 3 & 7] = ea.off;
    ZV_NEXT();
}
op_8E : {
    Ea ea;
    uint8_t m = fetch8(ip);
    if (i186 && ((m & 0x20) || (m >> 3 & 3) == CS)) goto undefined;
    decode(ea, m, ip);
    set_sreg(m >> 3 & 3, rm16(ea));
    ZV_NEXT();
}
op_8F : {
    Ea ea;
    uint8_t m = fetch8(ip);
    if (m & 0x38) goto undefined;
    decode(ea, m, ip);
    uint16_t v = pop();
    set_rm16(ea, v);
    ZV_NEXT();
}

op_90:
    ZV_NEXT();
op_91:
op_92:
op_93:
op_94:
op_95:
op_96:
op_97:
    std::swap(r_[AX], r_[op & 7]);
    ZV_NEXT();
op_98:
    r_[AX] = uint16_t(int8_t(reg8(0)));
    ZV_NEXT();
op_99:
    r_[DX] = (r_[AX] & 0x8000) ? 0xFFFF : 0;
    ZV_NEXT();
op_9A : {
    uint16_t off = fetch16(ip), seg = fetch16(ip);
    push(s_[CS]);
    push(ip);
    set_sreg(CS, seg);
    ip = off;
    ZV_NEXT();
}
op_9B:
    ZV_NEXT();
op_9C:
    push(flags());
    ZV_NEXT();
op_9D:
    set_flags(pop());
    if (trap_after_) goto slow;  // TF cleared: the trap of this instruction is still due
    ZV_WATCH_TF();
    ZV_NEXT();
op_9E:
    set_flags(uint16_t((flags() & 0xFF00) | reg8(4)));
    ZV_NEXT();
op_9F:
    reg8(4) = uint8_t(flags());
    ZV_NEXT();

op_A0:
    reg8(0) = load8(base_[seg_ >= 0 ? seg_ : DS], fetch16(ip));
    ZV_NEXT();
op_A1:
    r_[AX] = load16(base_[seg_ >= 0 ? seg_ : DS], fetch16(ip));
    ZV_NEXT();
op_A2:
    store8(base_[seg_ >= 0 ? seg_ : DS], fetch16(ip), reg8(0));
    ZV_NEXT();
op_A3:
    store16(base_[seg_ >= 0 ? seg_ : DS], fetch16(ip), r_[AX]);
    ZV_NEXT();
op_A4:
op_A6:
op_AA:
op_AC:
op_AE:
    ZV_CALL(string_op<uint8_t>(op));
    ZV_NEXT();
op_A5:
op_A7:
op_AB:
op_AD:
op_AF:
    ZV_CALL(string_op<uint16_t>(op));
    ZV_NEXT();
op_A8:
    alu<uint8_t>(4, reg8(0), fetch8(ip));
    ZV_NEXT();
op_A9:
    alu<uint16_t>(4, r_[AX], fetch16(ip));
    ZV_NEXT();

op_B0:
op_B1:
op_B2:
op_B3:
op_B4:
op_B5:
op_B6:
op_B7:
    reg8(op & 7) = fetch8(ip);
    ZV_NEXT();
op_B8:
op_B9:
op_BA:
op_BB:
op_BC:
op_BD:
op_BE:
op_BF:
    r_[op & 7] = fetch16(ip);
    ZV_NEXT();

op_C0:
op_C1:
    if (i186) {
        ZV_CALL(execute_186(op));
        ZV_NEXT();
    }
    op |= 2;  // the 8086 decodes C0h and C1h as C2h and C3h

op_C2:
op_C3 : {
    uint16_t n = op == 0xC2 ? fetch16(ip) : 0;
    ip = pop();
    r_[SP] = uint16_t(r_[SP] + n);
    ZV_NEXT();
}
op_C4:
op_C5 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    if ((m >> 6) == 3) goto undefined;
    decode(ea, m, ip);
    r_[m >> 3 & 7] = load16(ea.base, ea.off);
    set_sreg(op == 0xC4 ? ES : DS, load16(ea.base, uint16_t(ea.off + 2)));
    ZV_NEXT();
}
op_C6 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    if (m & 0x38) goto undefined;
    decode(ea, m, ip);
    set_rm8(ea, fetch8(ip));
    ZV_NEXT();
}
op_C7 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    if (m & 0x38) goto undefined;
    decode(ea, m, ip);
    set_rm16(ea, fetch16(ip));
    ZV_NEXT();
}
op_C8:
op_C9:
    if (i186) {
        ZV_CALL(execute_186(op));
        ZV_NEXT();
    }
    op |= 2;  // the 8086 decodes C8h and C9h as CAh and CBh

op_CA:
op_CB : {
    uint16_t n = op == 0xCA ? fetch16(ip) : 0;
    ip = pop();
    set_sreg(CS, pop());
    r_[SP] = uint16_t(r_[SP] + n);
    ZV_NEXT();
}
op_CC:
    ZV_RAISE(3, InterruptCause::instruction);
    ZV_NEXT();
op_CD : {
    uint8_t vector = fetch8(ip);
    ZV_RAISE(vector, InterruptCause::instruction);
}
    ZV_NEXT();
op_CE:
    if (of_) ZV_RAISE(4, InterruptCause::overflow);
    ZV_NEXT();
op_CF:
    ip = pop();
    set_sreg(CS, pop());
    set_flags(pop());
    if (trap_after_) goto slow;  // as POPF
    ZV_WATCH_TF();
    ZV_NEXT();

op_D0:
op_D1:
op_D2:
op_D3 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    if (i186 && (m >> 3 & 7) == 6) goto undefined;
    decode(ea, m, ip);
    unsigned count = (op & 2) ? reg8(1) : 1;
    if (op & 1) {
        set_rm16(ea, shift<uint16_t>(m >> 3 & 7, rm16(ea), count));
    } else {
        set_rm8(ea, shift<uint8_t>(m >> 3 & 7, rm8(ea), count));
    }
    ZV_NEXT();
}
op_D4 : {  // AAM
    uint8_t n = fetch8(ip);
    if (n == 0) {
        ZV_RAISE(0, InterruptCause::divide_error);
        ZV_NEXT();
    }
    uint8_t al = reg8(0);
    reg8(4) = al / n;
    reg8(0) = al % n;
    set_szp(reg8(0));
    ZV_NEXT();
}
op_D5 : {  // AAD
    uint8_t n = fetch8(ip);
    uint8_t r = alu<uint8_t>(0, reg8(0), uint8_t(reg8(4) * n));
    r_[AX] = r;
    ZV_NEXT();
}
op_D6:  // SALC
    if (i186) goto undefined;
    reg8(0) = cf_ ? 0xFF : 0;
    ZV_NEXT();
op_D7:
    reg8(0) = load8(base_[seg_ >= 0 ? seg_ : DS], uint16_t(r_[BX] + reg8(0)));
    ZV_NEXT();
op_D8:
op_D9:
op_DA:
op_DB:
op_DC:
op_DD:
op_DE:
op_DF : {
    Ea ea;
    // Coprocessor escape: with no coprocessor the 8086 only decodes the operand.
    if (i186) goto undefined;
    decode(ea, fetch8(ip), ip);
    ZV_NEXT();
}

op_E0:
op_E1:
op_E2 : {
    int8_t d = int8_t(fetch8(ip));
    --r_[CX];
    bool go = r_[CX] != 0;
    if (op == 0xE0) go = go && zr_ != 0;
    if (op == 0xE1) go = go && zr_ == 0;
    if (go) ip = uint16_t(ip + d);
    ZV_NEXT();
}
op_E3 : {
    int8_t d = int8_t(fetch8(ip));
    if (r_[CX] == 0) ip = uint16_t(ip + d);
    ZV_NEXT();
}
op_E4 : {
    uint8_t port = fetch8(ip);
    ZV_CALL(reg8(0) = uint8_t(hooks_->port_in(*this, port, false)));
}
    ZV_NEXT();
op_E5 : {
    uint8_t port = fetch8(ip);
    ZV_CALL(r_[AX] = hooks_->port_in(*this, port, true));
}
    ZV_NEXT();
op_E6 : {
    uint8_t port = fetch8(ip);
    ZV_CALL(hooks_->port_out(*this, port, false, reg8(0)));
}
    ZV_NEXT();
op_E7 : {
    uint8_t port = fetch8(ip);
    ZV_CALL(hooks_->port_out(*this, port, true, r_[AX]));
}
    ZV_NEXT();
op_E8 : {
    uint16_t d = fetch16(ip);
    push(ip);
    ip = uint16_t(ip + d);
    ZV_NEXT();
}
op_E9 : {
    uint16_t d = fetch16(ip);
    ip = uint16_t(ip + d);
    ZV_NEXT();
}
op_EA : {
    uint16_t off = fetch16(ip), seg = fetch16(ip);
    set_sreg(CS, seg);
    ip = off;
    ZV_NEXT();
}
op_EB : {
    int8_t d = int8_t(fetch8(ip));
    ip = uint16_t(ip + d);
    ZV_NEXT();
}
op_EC:
    ZV_CALL(reg8(0) = uint8_t(hooks_->port_in(*this, r_[DX], false)));
    ZV_NEXT();
op_ED:
    ZV_CALL(r_[AX] = hooks_->port_in(*this, r_[DX], true));
    ZV_NEXT();
op_EE:
    ZV_CALL(hooks_->port_out(*this, r_[DX], false, reg8(0)));
    ZV_NEXT();
op_EF:
    ZV_CALL(hooks_->port_out(*this, r_[DX], true, r_[AX]));
    ZV_NEXT();

op_F1:
    if (i186) goto undefined;

op_F0:
    goto next;
op_F2:
op_F3:
    rep_ = op;
    goto next;
op_F4:
    ZV_CALL(end_run(StopReason::halt, false));
    ZV_NEXT();
op_F5:
    cf_ ^= 1;
    ZV_NEXT();
op_F6 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    int n = m >> 3 & 7;
    if (i186 && n == 1) goto undefined;
    decode(ea, m, ip);
    uint8_t v = rm8(ea);
    switch (n) {
        case 0:
        case 1:
            alu<uint8_t>(4, v, fetch8(ip));
            break;
        case 2:
            set_rm8(ea, uint8_t(~v));
            break;
        case 3:
            set_rm8(ea, alu<uint8_t>(5, 0, v));
            break;
        case 4: {
            uint16_t r = uint16_t(reg8(0) * v);
            r_[AX] = r;
            cf_ = of_ = (r >> 8) != 0;
            set_szp(uint8_t(r >> 8));
            break;
        }
        case 5: {
            int16_t r = int16_t(int8_t(reg8(0)) * int8_t(v));
            if (rep_ && !i186) r = int16_t(-r);
            r_[AX] = uint16_t(r);
            cf_ = of_ = r != int8_t(r);
            set_szp(uint8_t(r >> 8));
            break;
        }
        case 6: {
            if (v == 0 || r_[AX] / v > 0xFF) {
                ZV_RAISE(0, InterruptCause::divide_error);
                break;
            }
            uint16_t a = r_[AX];
            reg8(0) = uint8_t(a / v);
            reg8(4) = uint8_t(a % v);
            break;
        }
        default: {
            int a = int16_t(r_[AX]), b = int8_t(v);
            if (b == 0) {
                ZV_RAISE(0, InterruptCause::divide_error);
                break;
            }
            int q = a / b, rem = a % b;
            if (rep_ && !i186) q = -q;
            if (q > 127 || q < (i186 ? -128 : -127)) {
                ZV_RAISE(0, InterruptCause::divide_error);
                break;
            }
            reg8(0) = uint8_t(q);
            reg8(4) = uint8_t(rem);
            break;
        }
    }
    ZV_NEXT();
}
op_F7 : {
    Ea ea;
    uint8_t m = fetch8(ip);
    int n = m >> 3 & 7;
    if (i186 && n == 1) goto undefined;
    decode(ea, m, ip);
    uint16_t v = rm16(ea);
    switch (n) {
        case 0:
        case 1:
            alu<uint16_t>(4, v, fetch16(ip));
            break;
        case 2:
            set_rm16(ea, uint16_t(~v));
            break;
        case 3:
            set_rm16(ea, alu<uint16_t>(5, 0, v));
            break;
        case 4: {
            uint32_t r = uint32_t(r_[AX]) * v;
            r_[AX] = uint16_t(r), r_[DX] = uint16_t(r >> 16);
            cf_ = of_ = (r >> 16) != 0;
            set_szp(uint16_t(r >> 16));
            break;
        }
        case 5: {
            int32_t r = int32_t(int16_t(r_[AX])) * int16_t(v);
            if (rep_ && !i186) r = -r;
            r_[AX] = uint16_t(r), r_[DX] = uint16_t(uint32_t(r) >> 16);
            cf_ = of_ = r != int16_t(r);
            set_szp(uint16_t(uint32_t(r) >> 16));
            break;
        }
        case 6: {
            uint32_t a = uint32_t(r_[DX]) << 16 | r_[AX];
            if (v == 0 || a / v > 0xFFFF) {
                ZV_RAISE(0, InterruptCause::divide_error);
                break;
            }
            r_[AX] = uint16_t(a / v);
            r_[DX] = uint16_t(a % v);
            break;
        }
        default: {
            int64_t a = int32_t(uint32_t(r_[DX]) << 16 | r_[AX]), b = int16_t(v);
            if (b == 0) {
                ZV_RAISE(0, InterruptCause::divide_error);
                break;
            }
            int64_t q = a / b, rem = a % b;
            if (rep_ && !i186) q = -q;
            if (q > 32767 || q < (i186 ? -32768 : -32767)) {
                ZV_RAISE(0, InterruptCause::divide_error);
                break;
            }
            r_[AX] = uint16_t(q);
            r_[DX] = uint16_t(rem);
            break;
        }
    }
    ZV_NEXT();
}
op_F8:
    cf_ = 0;
    ZV_NEXT();
op_F9:
    cf_ = 1;
    ZV_NEXT();
op_FA:
    if_ = 0;
    ZV_NEXT();
op_FB:
    if_ = 1;
    ZV_NEXT();
op_FC:
    df_ = 0;
    ZV_NEXT();
op_FD:
    df_ = 1;
    ZV_NEXT();
op_FE : {
    Ea ea;
    uint8_t m = fetch8(ip);
    if (m & 0x30) goto undefined;
    decode(ea, m, ip);
    uint8_t a = rm8(ea), r;
    if (m & 0x08) {
        r = uint8_t(a - 1), of_ = a == 0x80, af_ = (a & 0xF) == 0;
    } else {
        r = uint8_t(a + 1), of_ = r == 0x80, af_ = (r & 0xF) == 0;
    }
    set_szp(r);
    set_rm8(ea, r);
    ZV_NEXT();
}
op_FF : {
    Ea ea;
    uint8_t m = fetch8(ip);
    int n = m >> 3 & 7;
    if (n == 7 && i186) goto undefined;
    if ((n == 3 || n == 5) && (m >> 6) == 3) goto undefined;
    decode(ea, m, ip);
    switch (n) {
        case 0: {
            uint16_t r = uint16_t(rm16(ea) + 1);
            of_ = r == 0x8000, af_ = (r & 0xF) == 0;
            set_szp(r);
            set_rm16(ea, r);
            break;
        }
        case 1: {
            uint16_t a = rm16(ea), r = uint16_t(a - 1);
            of_ = a == 0x8000, af_ = (a & 0xF) == 0;
            set_szp(r);
            set_rm16(ea, r);
            break;
        }
        case 2: {
            uint16_t t = rm16(ea);
            push(ip);
            ip = t;
            break;
        }
        case 3: {
            uint16_t off = load16(ea.base, ea.off), seg = load16(ea.base, uint16_t(ea.off + 2));
            push(s_[CS]);
            push(ip);
            set_sreg(CS, seg);
            ip = off;
            break;
        }
        case 4:
            ip = rm16(ea);
            break;
        case 5: {
            uint16_t off = load16(ea.base, ea.off), seg = load16(ea.base, uint16_t(ea.off + 2));
            set_sreg(CS, seg);
            ip = off;
            break;
        }
        default: {
            // PUSH SP through this form stores SP after the decrement too.
            r_[SP] = uint16_t(r_[SP] - 2);
            store16(base_[SS], r_[SP], rm16(ea));
            break;
        }
    }
    ZV_NEXT();
}
undefined:
    ip = start_ip_;
    ZV_CALL(end_run(StopReason::undefined_opcode, true));
    ZV_NEXT();

#undef ZV_NEXT
#undef ZV_RAISE
#undef ZV_CALL
}

// The 80186 additions that share opcodes with 8086 aliases.
void Cpu::execute_186(uint8_t op) {
    Ea ea;
    switch (op) {
        case 0x60: {
            uint16_t sp = r_[SP];
            for (int i = 0; i < 8; ++i) push(i == SP ? sp : r_[i]);
            break;
        }
        case 0x61:
            for (int i = 7; i >= 0; --i) {
                uint16_t v = pop();
                if (i != SP) r_[i] = v;
            }
            break;
        case 0x62: {
            uint8_t m = fetch8();
            if ((m >> 6) == 3) goto undefined;
            decode(ea, m, ip_);
            int16_t lo = int16_t(load16(ea.base, ea.off)),
                    hi = int16_t(load16(ea.base, uint16_t(ea.off + 2)));
            int16_t v = int16_t(r_[m >> 3 & 7]);
            if (v < lo || v > hi) {
                // A fault: the return address is the BOUND instruction itself.
                ip_ = start_ip_;
                raise(5, InterruptCause::bound);
            }
            break;
        }
        case 0x68:
            push(fetch16());
            break;
        case 0x6A:
            push(uint16_t(int8_t(fetch8())));
            break;
        case 0x69:
        case 0x6B: {
            uint8_t m = fetch8();
            decode(ea, m, ip_);
            int32_t a = int16_t(rm16(ea));
            int32_t b = op == 0x69 ? int16_t(fetch16()) : int8_t(fetch8());
            int32_t r = a * b;
            r_[m >> 3 & 7] = uint16_t(r);
            cf_ = of_ = r != int16_t(r);
            set_szp(uint16_t(r));
            break;
        }
        case 0x6C:
        case 0x6E:
            string_op<uint8_t>(op);
            break;
        case 0x6D:
        case 0x6F:
            string_op<uint16_t>(op);
            break;
        case 0xC0:
        case 0xC1: {
            uint8_t m = fetch8();
            if ((m >> 3 & 7) == 6) goto undefined;
            decode(ea, m, ip_);
            unsigned count = fetch8();
            if (op & 1) {
                set_rm16(ea, shift<uint16_t>(m >> 3 & 7, rm16(ea), count));
            } else {
                set_rm8(ea, shift<uint8_t>(m >> 3 & 7, rm8(ea), count));
            }
            break;
        }
        case 0xC8: {
            uint16_t size = fetch16();
            unsigned level = fetch8() & 31;
            push(r_[BP]);
            uint16_t frame = r_[SP];
            if (level > 0) {
                for (unsigned i = 1; i < level; ++i) {
                    r_[BP] = uint16_t(r_[BP] - 2);
                    push(load16(base_[SS], r_[BP]));
                }
                push(frame);
            }
            r_[BP] = frame;
            r_[SP] = uint16_t(r_[SP] - size);
            break;
        }
        case 0xC9:
            r_[SP] = r_[BP];
            r_[BP] = pop();
            break;
        default:
        undefined:
            ip_ = start_ip_;
            end_run(StopReason::undefined_opcode, true);
            break;
    }
}

}  // namespace zv::i8086
