// The plain interpreter, the reference engine: one handler per opcode byte, reached through a
// table of labels, each handler ending with the fetch and jump to the next (threaded
// dispatch); IP and the budget kept in host registers during a run. It decodes every
// instruction from memory as it runs it. Rare work (REP string loops, shifts by a count,
// the 80186 additions) is out of line.
#include <cstdint>
#include <utility>

#include "platform/cpu/i8086/access.h"
#include "platform/cpu/i8086/alu.h"
#include "platform/cpu/i8086/cpu.h"

namespace zv::i8086 {

using namespace reg;

void Cpu::interpret() {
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
    // The budget left, in a host register like IP; remaining_ follows it around calls.
    std::int64_t left = remaining_;
    const bool i186 = model_ == Model::i80186;
    // IP lives in a host register while the run goes on; ip_ is brought up to date before
    // anything that reads it (interrupts, hooks, the out-of-line handlers) and at the end.
    std::uint16_t ip = ip_;
    std::uint8_t op;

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
        return;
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

    // The eight ALU operations in their six forms each: r/m8,reg8  r/m16,reg16  reg8,r/m8
    // reg16,r/m16  AL,imm8  AX,imm16. CMP writes no result.
#define ZV_ALU_FORMS(n, EbGb, EvGv, GbEb, GvEv, ALIb, AXIv)                \
    op_##EbGb : {                                                          \
        Ea ea;                                                             \
        std::uint8_t m = fetch8(ip);                                       \
        decode(ea, m, ip);                                                 \
        std::uint8_t r = alu<std::uint8_t>(n, rm8(ea), reg8(m >> 3 & 7));  \
        if constexpr (n != CMP) set_rm8(ea, r);                            \
        ZV_NEXT();                                                         \
    }                                                                      \
    op_##EvGv : {                                                          \
        Ea ea;                                                             \
        std::uint8_t m = fetch8(ip);                                       \
        decode(ea, m, ip);                                                 \
        std::uint16_t r = alu<std::uint16_t>(n, rm16(ea), r_[m >> 3 & 7]); \
        if constexpr (n != CMP) set_rm16(ea, r);                           \
        ZV_NEXT();                                                         \
    }                                                                      \
    op_##GbEb : {                                                          \
        Ea ea;                                                             \
        std::uint8_t m = fetch8(ip);                                       \
        decode(ea, m, ip);                                                 \
        std::uint8_t r = alu<std::uint8_t>(n, reg8(m >> 3 & 7), rm8(ea));  \
        if constexpr (n != CMP) reg8(m >> 3 & 7) = r;                      \
        ZV_NEXT();                                                         \
    }                                                                      \
    op_##GvEv : {                                                          \
        Ea ea;                                                             \
        std::uint8_t m = fetch8(ip);                                       \
        decode(ea, m, ip);                                                 \
        std::uint16_t r = alu<std::uint16_t>(n, r_[m >> 3 & 7], rm16(ea)); \
        if constexpr (n != CMP) r_[m >> 3 & 7] = r;                        \
        ZV_NEXT();                                                         \
    }                                                                      \
    op_##ALIb : {                                                          \
        std::uint8_t r = alu<std::uint8_t>(n, reg8(0), fetch8(ip));        \
        if constexpr (n != CMP) reg8(0) = r;                               \
        ZV_NEXT();                                                         \
    }                                                                      \
    op_##AXIv : {                                                          \
        std::uint16_t r = alu<std::uint16_t>(n, r_[AX], fetch16(ip));      \
        if constexpr (n != CMP) r_[AX] = r;                                \
        ZV_NEXT();                                                         \
    }
    ZV_ALU_FORMS(ADD, 00, 01, 02, 03, 04, 05)
    ZV_ALU_FORMS(OR, 08, 09, 0A, 0B, 0C, 0D)
    ZV_ALU_FORMS(ADC, 10, 11, 12, 13, 14, 15)
    ZV_ALU_FORMS(SBB, 18, 19, 1A, 1B, 1C, 1D)
    ZV_ALU_FORMS(AND, 20, 21, 22, 23, 24, 25)
    ZV_ALU_FORMS(SUB, 28, 29, 2A, 2B, 2C, 2D)
    ZV_ALU_FORMS(XOR, 30, 31, 32, 33, 34, 35)
    ZV_ALU_FORMS(CMP, 38, 39, 3A, 3B, 3C, 3D)
#undef ZV_ALU_FORMS

op_06:  // PUSH ES
op_0E:  // PUSH CS
op_16:  // PUSH SS
op_1E:  // PUSH DS
    push16(s_[op >> 3]);
    ZV_NEXT();
op_0F:  // POP CS (8086)
    if (i186) goto undefined;

op_07:  // POP ES
op_17:  // POP SS
op_1F:  // POP DS
    set_sreg(op >> 3, pop16());
    ZV_NEXT();
op_26:  // ES: prefix
op_2E:  // CS: prefix
op_36:  // SS: prefix
op_3E:  // DS: prefix
    seg_ = (op >> 3) & 3;
    goto next;

op_27:  // DAA
    daa();
    ZV_NEXT();
op_2F:  // DAS
    das();
    ZV_NEXT();
op_37:  // AAA
    aaa();
    ZV_NEXT();
op_3F:  // AAS
    aas();
    ZV_NEXT();

op_40:  // INC AX
op_41:  // INC CX
op_42:  // INC DX
op_43:  // INC BX
op_44:  // INC SP
op_45:  // INC BP
op_46:  // INC SI
op_47:  // INC DI
    r_[op & 7] = inc(r_[op & 7]);
    ZV_NEXT();
op_48:  // DEC AX
op_49:  // DEC CX
op_4A:  // DEC DX
op_4B:  // DEC BX
op_4C:  // DEC SP
op_4D:  // DEC BP
op_4E:  // DEC SI
op_4F:  // DEC DI
    r_[op & 7] = dec(r_[op & 7]);
    ZV_NEXT();
op_50:  // PUSH AX
op_51:  // PUSH CX
op_52:  // PUSH DX
op_53:  // PUSH BX
op_54:  // PUSH SP
op_55:  // PUSH BP
op_56:  // PUSH SI
op_57:  // PUSH DI
    // PUSH SP stores the value SP has after the decrement, as the 8086 and 80186 do.
    r_[SP] = std::uint16_t(r_[SP] - 2);
    store16(base_[SS], r_[SP], r_[op & 7]);
    ZV_NEXT();
op_58:     // POP AX
op_59:     // POP CX
op_5A:     // POP DX
op_5B:     // POP BX
op_5C:     // POP SP
op_5D:     // POP BP
op_5E:     // POP SI
op_5F : {  // POP DI
    std::uint16_t v = pop16();
    r_[op & 7] = v;
    ZV_NEXT();
}

op_60:  // PUSHA (80186); JO (8086)
op_61:  // POPA (80186); JNO (8086)
op_62:  // BOUND (80186); JB (8086)
op_63:  // (undefined) (80186); JNB (8086)
op_64:  // (undefined) (80186); JZ (8086)
op_65:  // (undefined) (80186); JNZ (8086)
op_66:  // (undefined) (80186); JBE (8086)
op_67:  // (undefined) (80186); JA (8086)
op_68:  // PUSH imm16 (80186); JS (8086)
op_69:  // IMUL r16, r/m16, imm16 (80186); JNS (8086)
op_6A:  // PUSH imm8 (80186); JP (8086)
op_6B:  // IMUL r16, r/m16, imm8 (80186); JNP (8086)
op_6C:  // INSB (80186); JL (8086)
op_6D:  // INSW (80186); JNL (8086)
op_6E:  // OUTSB (80186); JLE (8086)
op_6F:  // OUTSW (80186); JG (8086)
    if (i186) {
        ZV_CALL(execute_186(op));
        ZV_NEXT();
    }
    goto jcc;  // the 8086 decodes 60h to 6Fh as the conditional jumps

    // Each conditional jump with its condition fixed, so that it costs no second dispatch.
#define ZV_JCC(opcode, cc)                             \
    op_##opcode : {                                    \
        std::int8_t d = std::int8_t(fetch8(ip));       \
        if (condition(cc)) ip = std::uint16_t(ip + d); \
        ZV_NEXT();                                     \
    }
    ZV_JCC(70, 0)   // JO
    ZV_JCC(71, 1)   // JNO
    ZV_JCC(72, 2)   // JB
    ZV_JCC(73, 3)   // JNB
    ZV_JCC(74, 4)   // JZ
    ZV_JCC(75, 5)   // JNZ
    ZV_JCC(76, 6)   // JBE
    ZV_JCC(77, 7)   // JA
    ZV_JCC(78, 8)   // JS
    ZV_JCC(79, 9)   // JNS
    ZV_JCC(7A, 10)  // JP
    ZV_JCC(7B, 11)  // JNP
    ZV_JCC(7C, 12)  // JL
    ZV_JCC(7D, 13)  // JNL
    ZV_JCC(7E, 14)  // JLE
    ZV_JCC(7F, 15)  // JG
#undef ZV_JCC
jcc : {
    std::int8_t d = std::int8_t(fetch8(ip));
    if (condition(op & 15)) ip = std::uint16_t(ip + d);
    ZV_NEXT();
}

op_80:     // ALU r/m8, imm8
op_81:     // ALU r/m16, imm16
op_82:     // ALU r/m8, imm8 (alias)
op_83 : {  // ALU r/m16, imm8
    Ea ea;
    std::uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    int n = m >> 3 & 7;
    if (op & 1) {
        std::uint16_t a = rm16(ea);
        std::uint16_t b = op == 0x81 ? fetch16(ip) : std::uint16_t(std::int8_t(fetch8(ip)));
        std::uint16_t r = alu<std::uint16_t>(n, a, b);
        if (n != 7) set_rm16(ea, r);
    } else {
        std::uint8_t a = rm8(ea);
        std::uint8_t r = alu<std::uint8_t>(n, a, fetch8(ip));
        if (n != 7) set_rm8(ea, r);
    }
    ZV_NEXT();
}
op_84 : {  // TEST r/m8, r8
    Ea ea;
    std::uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    alu<std::uint8_t>(AND, rm8(ea), reg8(m >> 3 & 7));
    ZV_NEXT();
}
op_85 : {  // TEST r/m16, r16
    Ea ea;
    std::uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    alu<std::uint16_t>(AND, rm16(ea), r_[m >> 3 & 7]);
    ZV_NEXT();
}
op_86 : {  // XCHG r/m8, r8
    Ea ea;
    std::uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    std::uint8_t a = rm8(ea), b = reg8(m >> 3 & 7);
    reg8(m >> 3 & 7) = a;
    set_rm8(ea, b);
    ZV_NEXT();
}
op_87 : {  // XCHG r/m16, r16
    Ea ea;
    std::uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    std::uint16_t a = rm16(ea), b = r_[m >> 3 & 7];
    r_[m >> 3 & 7] = a;
    set_rm16(ea, b);
    ZV_NEXT();
}
op_88 : {  // MOV r/m8, r8
    Ea ea;
    std::uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    set_rm8(ea, reg8(m >> 3 & 7));
    ZV_NEXT();
}
op_89 : {  // MOV r/m16, r16
    Ea ea;
    std::uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    set_rm16(ea, r_[m >> 3 & 7]);
    ZV_NEXT();
}
op_8A : {  // MOV r8, r/m8
    Ea ea;
    std::uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    reg8(m >> 3 & 7) = rm8(ea);
    ZV_NEXT();
}
op_8B : {  // MOV r16, r/m16
    Ea ea;
    std::uint8_t m = fetch8(ip);
    decode(ea, m, ip);
    r_[m >> 3 & 7] = rm16(ea);
    ZV_NEXT();
}
op_8C : {  // MOV r/m16, sreg
    Ea ea;
    std::uint8_t m = fetch8(ip);
    if (i186 && (m & 0x20)) goto undefined;
    decode(ea, m, ip);
    set_rm16(ea, s_[m >> 3 & 3]);
    ZV_NEXT();
}
op_8D : {  // LEA r16, m
    Ea ea;
    std::uint8_t m = fetch8(ip);
    if ((m >> 6) == 3) goto undefined;
    decode(ea, m, ip);
    r_[m >> 3 & 7] = ea.off;
    ZV_NEXT();
}
op_8E : {  // MOV sreg, r/m16
    Ea ea;
    std::uint8_t m = fetch8(ip);
    if (i186 && ((m & 0x20) || (m >> 3 & 3) == CS)) goto undefined;
    decode(ea, m, ip);
    set_sreg(m >> 3 & 3, rm16(ea));
    ZV_NEXT();
}
op_8F : {  // POP r/m16
    Ea ea;
    std::uint8_t m = fetch8(ip);
    if (m & 0x38) goto undefined;
    decode(ea, m, ip);
    std::uint16_t v = pop16();
    set_rm16(ea, v);
    ZV_NEXT();
}

op_90:  // NOP
    ZV_NEXT();
op_91:  // XCHG AX, CX
op_92:  // XCHG AX, DX
op_93:  // XCHG AX, BX
op_94:  // XCHG AX, SP
op_95:  // XCHG AX, BP
op_96:  // XCHG AX, SI
op_97:  // XCHG AX, DI
    std::swap(r_[AX], r_[op & 7]);
    ZV_NEXT();
op_98:  // CBW
    r_[AX] = std::uint16_t(std::int8_t(reg8(0)));
    ZV_NEXT();
op_99:  // CWD
    r_[DX] = (r_[AX] & 0x8000) ? 0xFFFF : 0;
    ZV_NEXT();
op_9A : {  // CALL far ptr16:16
    std::uint16_t off = fetch16(ip), seg = fetch16(ip);
    push16(s_[CS]);
    push16(ip);
    set_sreg(CS, seg);
    ip = off;
    ZV_NEXT();
}
op_9B:  // WAIT
    ZV_NEXT();
op_9C:  // PUSHF
    push16(flags());
    ZV_NEXT();
op_9D:  // POPF
    set_flags(pop16());
    if (trap_after_) goto slow;  // TF cleared: the trap of this instruction is still due
    ZV_WATCH_TF();
    ZV_NEXT();
op_9E:  // SAHF
    set_flags(std::uint16_t((flags() & 0xFF00) | reg8(4)));
    ZV_NEXT();
op_9F:  // LAHF
    reg8(4) = std::uint8_t(flags());
    ZV_NEXT();

op_A0:  // MOV AL, [moffs]
    reg8(0) = load8(base_[seg_ >= 0 ? seg_ : DS], fetch16(ip));
    ZV_NEXT();
op_A1:  // MOV AX, [moffs]
    r_[AX] = load16(base_[seg_ >= 0 ? seg_ : DS], fetch16(ip));
    ZV_NEXT();
op_A2:  // MOV [moffs], AL
    store8(base_[seg_ >= 0 ? seg_ : DS], fetch16(ip), reg8(0));
    ZV_NEXT();
op_A3:  // MOV [moffs], AX
    store16(base_[seg_ >= 0 ? seg_ : DS], fetch16(ip), r_[AX]);
    ZV_NEXT();
op_A4:  // MOVSB
op_A6:  // CMPSB
op_AA:  // STOSB
op_AC:  // LODSB
op_AE:  // SCASB
    ZV_CALL(string_op<std::uint8_t>(op));
    ZV_NEXT();
op_A5:  // MOVSW
op_A7:  // CMPSW
op_AB:  // STOSW
op_AD:  // LODSW
op_AF:  // SCASW
    ZV_CALL(string_op<std::uint16_t>(op));
    ZV_NEXT();
op_A8:  // TEST AL, imm8
    alu<std::uint8_t>(AND, reg8(0), fetch8(ip));
    ZV_NEXT();
op_A9:  // TEST AX, imm16
    alu<std::uint16_t>(AND, r_[AX], fetch16(ip));
    ZV_NEXT();

op_B0:  // MOV AL, imm8
op_B1:  // MOV CL, imm8
op_B2:  // MOV DL, imm8
op_B3:  // MOV BL, imm8
op_B4:  // MOV AH, imm8
op_B5:  // MOV CH, imm8
op_B6:  // MOV DH, imm8
op_B7:  // MOV BH, imm8
    reg8(op & 7) = fetch8(ip);
    ZV_NEXT();
op_B8:  // MOV AX, imm16
op_B9:  // MOV CX, imm16
op_BA:  // MOV DX, imm16
op_BB:  // MOV BX, imm16
op_BC:  // MOV SP, imm16
op_BD:  // MOV BP, imm16
op_BE:  // MOV SI, imm16
op_BF:  // MOV DI, imm16
    r_[op & 7] = fetch16(ip);
    ZV_NEXT();

op_C0:  // shift r/m8, imm8 (80186); RET imm16 (8086)
op_C1:  // shift r/m16, imm8 (80186); RET (8086)
    if (i186) {
        ZV_CALL(execute_186(op));
        ZV_NEXT();
    }
    op |= 2;  // the 8086 decodes C0h and C1h as C2h and C3h

op_C2:     // RET imm16
op_C3 : {  // RET
    std::uint16_t n = op == 0xC2 ? fetch16(ip) : 0;
    ip = pop16();
    r_[SP] = std::uint16_t(r_[SP] + n);
    ZV_NEXT();
}
op_C4:     // LES r16, m16:16
op_C5 : {  // LDS r16, m16:16
    Ea ea;
    std::uint8_t m = fetch8(ip);
    if ((m >> 6) == 3) goto undefined;
    decode(ea, m, ip);
    r_[m >> 3 & 7] = load16(ea.base, ea.off);
    set_sreg(op == 0xC4 ? ES : DS, load16(ea.base, std::uint16_t(ea.off + 2)));
    ZV_NEXT();
}
op_C6 : {  // MOV r/m8, imm8
    Ea ea;
    std::uint8_t m = fetch8(ip);
    if (m & 0x38) goto undefined;
    decode(ea, m, ip);
    set_rm8(ea, fetch8(ip));
    ZV_NEXT();
}
op_C7 : {  // MOV r/m16, imm16
    Ea ea;
    std::uint8_t m = fetch8(ip);
    if (m & 0x38) goto undefined;
    decode(ea, m, ip);
    set_rm16(ea, fetch16(ip));
    ZV_NEXT();
}
op_C8:  // ENTER (80186); RETF imm16 (8086)
op_C9:  // LEAVE (80186); RETF (8086)
    if (i186) {
        ZV_CALL(execute_186(op));
        ZV_NEXT();
    }
    op |= 2;  // the 8086 decodes C8h and C9h as CAh and CBh

op_CA:     // RETF imm16
op_CB : {  // RETF
    std::uint16_t n = op == 0xCA ? fetch16(ip) : 0;
    ip = pop16();
    set_sreg(CS, pop16());
    r_[SP] = std::uint16_t(r_[SP] + n);
    ZV_NEXT();
}
op_CC:  // INT 3
    ZV_RAISE(3, InterruptCause::instruction);
    ZV_NEXT();
op_CD : {  // INT imm8
    std::uint8_t vector = fetch8(ip);
    const std::uint32_t int_at = (base_[CS] + std::uint16_t(ip - 2)) & 0xFFFFF;
    if (int_at == return_trap_ && vector == return_vector_) [[unlikely]] {
        ZV_CALL(end_run(StopReason::stopped, false));  // as a hook's stop()
    } else if (int_at == output_trap_ && vector == output_vector_) {
        ZV_CALL(serve_output_trap(vector));
    } else {
        ZV_RAISE(vector, InterruptCause::instruction);
    }
}
    ZV_NEXT();
op_CE:  // INTO
    if (of_) ZV_RAISE(4, InterruptCause::overflow);
    ZV_NEXT();
op_CF:  // IRET
    ip = pop16();
    set_sreg(CS, pop16());
    set_flags(pop16());
    if (trap_after_) goto slow;  // as POPF
    ZV_WATCH_TF();
    ZV_NEXT();

op_D0:     // shift r/m8, 1
op_D1:     // shift r/m16, 1
op_D2:     // shift r/m8, CL
op_D3 : {  // shift r/m16, CL
    Ea ea;
    std::uint8_t m = fetch8(ip);
    if (i186 && (m >> 3 & 7) == 6) goto undefined;
    decode(ea, m, ip);
    unsigned count = (op & 2) ? reg8(1) : 1;
    if (op & 1) {
        set_rm16(ea, shift<std::uint16_t>(m >> 3 & 7, rm16(ea), count));
    } else {
        set_rm8(ea, shift<std::uint8_t>(m >> 3 & 7, rm8(ea), count));
    }
    ZV_NEXT();
}
op_D4 : {  // AAM
    std::uint8_t n = fetch8(ip);
    if (!aam(n)) ZV_RAISE(0, InterruptCause::divide_error);
    ZV_NEXT();
}
op_D5:  // AAD
    aad(fetch8(ip));
    ZV_NEXT();
op_D6:  // SALC (8086)
    if (i186) goto undefined;
    reg8(0) = cf_ ? 0xFF : 0;
    ZV_NEXT();
op_D7:  // XLAT
    reg8(0) = load8(base_[seg_ >= 0 ? seg_ : DS], std::uint16_t(r_[BX] + reg8(0)));
    ZV_NEXT();
op_D8:     // ESC (coprocessor)
op_D9:     // ESC (coprocessor)
op_DA:     // ESC (coprocessor)
op_DB:     // ESC (coprocessor)
op_DC:     // ESC (coprocessor)
op_DD:     // ESC (coprocessor)
op_DE:     // ESC (coprocessor)
op_DF : {  // ESC (coprocessor)
    Ea ea;
    // Coprocessor escape: with no coprocessor the 8086 only decodes the operand.
    if (i186) goto undefined;
    decode(ea, fetch8(ip), ip);
    ZV_NEXT();
}

op_E0:     // LOOPNZ
op_E1:     // LOOPZ
op_E2 : {  // LOOP
    std::int8_t d = std::int8_t(fetch8(ip));
    --r_[CX];
    bool go = r_[CX] != 0;
    if (op == 0xE0) go = go && zr_ != 0;
    if (op == 0xE1) go = go && zr_ == 0;
    if (go) ip = std::uint16_t(ip + d);
    ZV_NEXT();
}
op_E3 : {  // JCXZ
    std::int8_t d = std::int8_t(fetch8(ip));
    if (r_[CX] == 0) ip = std::uint16_t(ip + d);
    ZV_NEXT();
}
op_E4 : {  // IN AL, imm8
    std::uint8_t port = fetch8(ip);
    ZV_CALL(reg8(0) = std::uint8_t(hooks_->port_in(*this, port, false)));
}
    ZV_NEXT();
op_E5 : {  // IN AX, imm8
    std::uint8_t port = fetch8(ip);
    ZV_CALL(r_[AX] = hooks_->port_in(*this, port, true));
}
    ZV_NEXT();
op_E6 : {  // OUT imm8, AL
    std::uint8_t port = fetch8(ip);
    ZV_CALL(hooks_->port_out(*this, port, false, reg8(0)));
}
    ZV_NEXT();
op_E7 : {  // OUT imm8, AX
    std::uint8_t port = fetch8(ip);
    ZV_CALL(hooks_->port_out(*this, port, true, r_[AX]));
}
    ZV_NEXT();
op_E8 : {  // CALL rel16
    std::uint16_t d = fetch16(ip);
    push16(ip);
    ip = std::uint16_t(ip + d);
    ZV_NEXT();
}
op_E9 : {  // JMP rel16
    std::uint16_t d = fetch16(ip);
    ip = std::uint16_t(ip + d);
    ZV_NEXT();
}
op_EA : {  // JMP far ptr16:16
    std::uint16_t off = fetch16(ip), seg = fetch16(ip);
    set_sreg(CS, seg);
    ip = off;
    ZV_NEXT();
}
op_EB : {  // JMP rel8
    std::int8_t d = std::int8_t(fetch8(ip));
    ip = std::uint16_t(ip + d);
    ZV_NEXT();
}
op_EC:  // IN AL, DX
    ZV_CALL(reg8(0) = std::uint8_t(hooks_->port_in(*this, r_[DX], false)));
    ZV_NEXT();
op_ED:  // IN AX, DX
    ZV_CALL(r_[AX] = hooks_->port_in(*this, r_[DX], true));
    ZV_NEXT();
op_EE:  // OUT DX, AL
    ZV_CALL(hooks_->port_out(*this, r_[DX], false, reg8(0)));
    ZV_NEXT();
op_EF:  // OUT DX, AX
    ZV_CALL(hooks_->port_out(*this, r_[DX], true, r_[AX]));
    ZV_NEXT();

op_F1:  // LOCK (8086 alias)
    if (i186) goto undefined;

op_F0:  // LOCK
    goto next;
op_F2:  // REPNE
op_F3:  // REP/REPE
    rep_ = op;
    goto next;
op_F4:  // HLT
    ZV_CALL(end_run(StopReason::halt, false));
    ZV_NEXT();
op_F5:  // CMC
    cf_ ^= 1;
    ZV_NEXT();
op_F6 : {  // TEST/NOT/NEG/MUL/IMUL/DIV/IDIV r/m8
    Ea ea;
    std::uint8_t m = fetch8(ip);
    int n = m >> 3 & 7;
    if (i186 && n == 1) goto undefined;
    decode(ea, m, ip);
    std::uint8_t v = rm8(ea);
    switch (n) {
        case 0:  // TEST
        case 1:  // TEST (8086 alias)
            alu<std::uint8_t>(AND, v, fetch8(ip));
            break;
        case 2:  // NOT
            set_rm8(ea, std::uint8_t(~v));
            break;
        case 3:  // NEG
            set_rm8(ea, alu<std::uint8_t>(SUB, 0, v));
            break;
        default:  // MUL IMUL DIV IDIV
            if (!multiply_divide8(n, v, rep_ && !i186)) ZV_RAISE(0, InterruptCause::divide_error);
            break;
    }
    ZV_NEXT();
}
op_F7 : {  // TEST/NOT/NEG/MUL/IMUL/DIV/IDIV r/m16
    Ea ea;
    std::uint8_t m = fetch8(ip);
    int n = m >> 3 & 7;
    if (i186 && n == 1) goto undefined;
    decode(ea, m, ip);
    std::uint16_t v = rm16(ea);
    switch (n) {
        case 0:  // TEST
        case 1:  // TEST (8086 alias)
            alu<std::uint16_t>(AND, v, fetch16(ip));
            break;
        case 2:  // NOT
            set_rm16(ea, std::uint16_t(~v));
            break;
        case 3:  // NEG
            set_rm16(ea, alu<std::uint16_t>(SUB, 0, v));
            break;
        default:  // MUL IMUL DIV IDIV
            if (!multiply_divide16(n, v, rep_ && !i186)) ZV_RAISE(0, InterruptCause::divide_error);
            break;
    }
    ZV_NEXT();
}
op_F8:  // CLC
    cf_ = 0;
    ZV_NEXT();
op_F9:  // STC
    cf_ = 1;
    ZV_NEXT();
op_FA:  // CLI
    if_ = 0;
    ZV_NEXT();
op_FB:  // STI
    if_ = 1;
    ZV_NEXT();
op_FC:  // CLD
    df_ = 0;
    ZV_NEXT();
op_FD:  // STD
    df_ = 1;
    ZV_NEXT();
op_FE : {  // INC/DEC r/m8
    Ea ea;
    std::uint8_t m = fetch8(ip);
    if (m & 0x30) goto undefined;
    decode(ea, m, ip);
    set_rm8(ea, (m & 0x08) ? dec(rm8(ea)) : inc(rm8(ea)));
    ZV_NEXT();
}
op_FF : {  // INC/DEC/CALL/CALL far/JMP/JMP far/PUSH r/m16
    Ea ea;
    std::uint8_t m = fetch8(ip);
    int n = m >> 3 & 7;
    if (n == 7 && i186) goto undefined;
    if ((n == 3 || n == 5) && (m >> 6) == 3) goto undefined;
    decode(ea, m, ip);
    switch (n) {
        case 0:  // INC
            set_rm16(ea, inc(rm16(ea)));
            break;
        case 1:  // DEC
            set_rm16(ea, dec(rm16(ea)));
            break;
        case 2: {  // CALL near
            std::uint16_t t = rm16(ea);
            push16(ip);
            ip = t;
            break;
        }
        case 3: {  // CALL far
            std::uint16_t off = load16(ea.base, ea.off),
                          seg = load16(ea.base, std::uint16_t(ea.off + 2));
            push16(s_[CS]);
            push16(ip);
            set_sreg(CS, seg);
            ip = off;
            break;
        }
        case 4:  // JMP near
            ip = rm16(ea);
            break;
        case 5: {  // JMP far
            std::uint16_t off = load16(ea.base, ea.off),
                          seg = load16(ea.base, std::uint16_t(ea.off + 2));
            set_sreg(CS, seg);
            ip = off;
            break;
        }
        default: {  // PUSH
            // PUSH SP through this form stores SP after the decrement too.
            r_[SP] = std::uint16_t(r_[SP] - 2);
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
void Cpu::execute_186(std::uint8_t op) {
    Ea ea;
    switch (op) {
        case 0x60: {  // PUSHA
            std::uint16_t sp = r_[SP];
            for (int i = 0; i < 8; ++i) push16(i == SP ? sp : r_[i]);
            break;
        }
        case 0x61:  // POPA
            for (int i = 7; i >= 0; --i) {
                std::uint16_t v = pop16();
                if (i != SP) r_[i] = v;
            }
            break;
        case 0x62: {  // BOUND
            std::uint8_t m = fetch8();
            if ((m >> 6) == 3) goto undefined;
            decode(ea, m, ip_);
            std::int16_t lo = std::int16_t(load16(ea.base, ea.off)),
                         hi = std::int16_t(load16(ea.base, std::uint16_t(ea.off + 2)));
            std::int16_t v = std::int16_t(r_[m >> 3 & 7]);
            if (v < lo || v > hi) {
                // A fault: the return address is the BOUND instruction itself.
                ip_ = start_ip_;
                raise(5, InterruptCause::bound);
            }
            break;
        }
        case 0x68:  // PUSH imm16
            push16(fetch16());
            break;
        case 0x6A:  // PUSH imm8
            push16(std::uint16_t(std::int8_t(fetch8())));
            break;
        case 0x69:    // IMUL r16, r/m16, imm16
        case 0x6B: {  // IMUL r16, r/m16, imm8
            std::uint8_t m = fetch8();
            decode(ea, m, ip_);
            std::int32_t a = std::int16_t(rm16(ea));
            std::int32_t b = op == 0x69 ? std::int16_t(fetch16()) : std::int8_t(fetch8());
            std::int32_t r = a * b;
            r_[m >> 3 & 7] = std::uint16_t(r);
            cf_ = of_ = r != std::int16_t(r);
            set_szp(std::uint16_t(r));
            break;
        }
        case 0x6C:  // INSB
        case 0x6E:  // OUTSB
            string_op<std::uint8_t>(op);
            break;
        case 0x6D:  // INSW
        case 0x6F:  // OUTSW
            string_op<std::uint16_t>(op);
            break;
        case 0xC0:    // shift r/m8, imm8
        case 0xC1: {  // shift r/m16, imm8
            std::uint8_t m = fetch8();
            if ((m >> 3 & 7) == 6) goto undefined;
            decode(ea, m, ip_);
            unsigned count = fetch8();
            if (op & 1) {
                set_rm16(ea, shift<std::uint16_t>(m >> 3 & 7, rm16(ea), count));
            } else {
                set_rm8(ea, shift<std::uint8_t>(m >> 3 & 7, rm8(ea), count));
            }
            break;
        }
        case 0xC8: {  // ENTER
            std::uint16_t size = fetch16();
            unsigned level = fetch8() & 31;
            push16(r_[BP]);
            std::uint16_t frame = r_[SP];
            if (level > 0) {
                for (unsigned i = 1; i < level; ++i) {
                    r_[BP] = std::uint16_t(r_[BP] - 2);
                    push16(load16(base_[SS], r_[BP]));
                }
                push16(frame);
            }
            r_[BP] = frame;
            r_[SP] = std::uint16_t(r_[SP] - size);
            break;
        }
        case 0xC9:  // LEAVE
            r_[SP] = r_[BP];
            r_[BP] = pop16();
            break;
        default:
        undefined:
            ip_ = start_ip_;
            end_run(StopReason::undefined_opcode, true);
            break;
    }
}

}  // namespace zv::i8086
