// The predecoder: prefixes, opcode, ModR/M operand and immediates of one instruction into a
// Decoded record. Whatever it does not cover (the 80186 additions, I/O, flags loads that may
// set TF, the 8086's aliases and undefined encodings, prefixes other than a segment override,
// REP outside the string instructions) is left to the interpreter as `plain`.
#include "platform/cpu/i8086/decode.h"

#include <cstdint>
#include <cstring>

#include "platform/cpu/i8086/access.h"

namespace zv::i8086 {

using namespace reg;

namespace {

// Keeps the first `len` bytes of `code` as the record's check.
Decoded finish(Decoded d, unsigned len, const std::uint8_t* code) {
    // Needs eight readable bytes at `code` whatever `len` is, because the copy below always takes
    // a whole word. `len` runs from 1 to 8.
    d.len = std::uint8_t(len);
    std::uint64_t word;
    std::memcpy(&word, code, sizeof word);
    // Bytes past the instruction are masked to zero so that they play no part in the comparison
    // with memory. A length of 3 gives the mask FFFFFFh, which keeps the first three bytes in
    // little-endian order. Length 8 takes the word whole, since shifting a 64-bit value by 64 is
    // undefined.
    d.bytes = len == 8 ? word : word & ((std::uint64_t(1) << (8 * len)) - 1);
    return d;
}

// A cursor over the instruction's bytes. Running past the limit sets `overrun`, which stays set,
// and yields zeros, so the decoding code can read operands without a test after each one and check
// the flag once at the end. `pos` stops at max_decoded_length.
struct Reader {
    const std::uint8_t* code;
    unsigned pos = 0;
    bool overrun = false;  // the instruction is longer than max_decoded_length
    std::uint8_t u8() {
        if (pos >= max_decoded_length) {
            overrun = true;
            return 0;
        }
        return code[pos++];
    }
    std::uint16_t u16() {
        // The low byte is read in a statement of its own because the operands of | have no fixed
        // evaluation order. The bytes 34h 12h give 1234h.
        std::uint16_t lo = u8();
        return std::uint16_t(lo | u8() << 8);
    }
};

Form alu_form(int op, unsigned k) {
    // Relies on the eight operations standing in ZV_FORM_LIST in the order of their opcode
    // numbers, each with alu_form_count forms. Operation 5 with k = 2 is 5 * 14 + 2 = 72 past
    // ADD_EbGb_r, which is SUB_EvGv_r.
    return Form(unsigned(Form::ADD_EbGb_r) + unsigned(op) * alu_form_count + k);
}

// Form `f` for a register operand, the form after it for a memory one.
Form pick(Form f, bool mem) {
    // Holds only while each _m form directly follows its _r form in the lists of decode.h.
    return Form(unsigned(f) + (mem ? 1 : 0));
}

}  // namespace

Decoded predecode(Model model, const std::uint8_t* code) {
    const bool i186 = model == Model::i80186;
    Decoded d;
    Reader in{code};
    // -1 means no prefix, as 0 already stands for ES.
    int seg_override = -1;
    std::uint8_t rep = 0;
    std::uint8_t op;
    // Prefixes may come in any order and number, and the last of each kind wins. A run of nothing
    // but prefixes ends through the reader's overrun on the ninth read.
    for (;;) {
        op = in.u8();
        if (in.overrun) break;
        // The four prefixes differ only in bits 3 and 4, which hold the segment register's number:
        // 2Eh >> 3 is 5, and 5 & 3 is 1, CS.
        if ((op & 0xE7) == 0x26) {  // ES: CS: SS: DS:
            seg_override = (op >> 3) & 3;
        } else if (op == 0xF2 || op == 0xF3) {  // REPNE REP
            rep = op;
        } else {
            break;
        }
    }
    // Starts from a fresh record, so operands already stored in `d` do not reach the interpreter's
    // record. The length is what has been read so far, and at least 1.
    auto plain = [&] {
        Decoded p;
        p.form = Form::plain;
        return finish(p, in.pos < 1 ? 1 : in.pos, code);
    };
    if (in.overrun) return plain();
    // A8h and A9h sit between the two ranges but are TEST with an immediate.
    const bool string_op = (op >= 0xA4 && op <= 0xA7) || (op >= 0xAA && op <= 0xAF);
    if (rep && !string_op) return plain();

    // The ModR/M byte and the operand it names.
    std::uint8_t m = 0;
    bool mem = false;
    // Has to run before any immediate is read, since the displacement bytes it consumes come first
    // in the instruction. It sets `m` and `mem`, which the cases below use to choose a form.
    auto modrm = [&](bool bytes) {
        m = in.u8();
        const unsigned mod = m >> 6, rm = m & 7, reg_field = m >> 3 & 7;
        // Byte registers are stored as offsets into the register file, word registers as their
        // plain numbers. `aux` keeps the raw field in both cases, for the opcodes that use it to
        // select an operation or a segment register.
        d.reg = bytes ? byte_offset_of(reg_field) : std::uint8_t(reg_field);
        d.aux = std::uint8_t(reg_field);
        if (mod == 3) {
            d.rm = bytes ? byte_offset_of(rm) : std::uint8_t(rm);
            mem = false;
            return;
        }
        mem = true;
        // The pairs for r/m 0 to 7, with ZERO where there is no second register: r/m 2 is BP + SI,
        // r/m 7 is BX alone.
        static constexpr std::uint8_t first[8] = {BX, BX, BP, BP, SI, DI, BP, BX};
        static constexpr std::uint8_t second[8] = {SI, DI, SI, DI, ZERO, ZERO, ZERO, ZERO};
        // Addresses formed with BP default to the stack segment, the rest to DS.
        int seg = (rm == 2 || rm == 3 || rm == 6) ? SS : DS;
        d.base1 = first[rm], d.base2 = second[rm];
        // The encoding that would be plain [BP] means a direct 16-bit address instead, so BP is
        // taken out of the sum and the default segment goes back to DS. [BP] itself is encoded
        // with a zero displacement byte.
        if (mod == 0 && rm == 6) {
            d.base1 = ZERO, seg = DS;
            d.disp = in.u16();
        } else if (mod == 1) {
            // Sign-extended to 16 bits: FEh is stored as FFFEh, which is -2.
            d.disp = std::uint16_t(std::int8_t(in.u8()));
        } else if (mod == 2) {
            d.disp = in.u16();
        }
        // A prefix replaces the default, the SS of the BP forms included.
        d.seg = std::uint8_t(seg_override >= 0 ? seg_override : seg);
    };
    // Stores the sign-extended distance, not the target, as the instruction's own address is not
    // known here.
    auto rel8 = [&] { d.imm = std::uint16_t(std::int8_t(in.u8())); };

    // Bits 3 to 5 give the operation and the low three bits the operand shape. Shapes 6 and 7 are
    // other instructions and go to the switch below. 2Bh has n = 5 and shape 3, so it becomes
    // SUB_GvEv_r or SUB_GvEv_m.
    if (op < 0x40 && (op & 7) < 6) {  // the ALU operations
        const int n = op >> 3;
        switch (op & 7) {
            case 0:
                // The second argument of alu_form is the place of the shape's register form in
                // ZV_ALU_FORM_LIST; pick then moves on to the memory form if needed.
                modrm(true), d.form = pick(alu_form(n, 0), mem);
                break;
            case 1:
                modrm(false), d.form = pick(alu_form(n, 2), mem);
                break;
            case 2:
                modrm(true), d.form = pick(alu_form(n, 4), mem);
                break;
            case 3:
                modrm(false), d.form = pick(alu_form(n, 6), mem);
                break;
            case 4:
                d.imm = in.u8(), d.form = alu_form(n, 8);
                break;
            default:
                d.imm = in.u16(), d.form = alu_form(n, 9);
                break;
        }
    } else if (op >= 0x70 && op <= 0x7F) {
        // The condition is the low four bits, in the order of the forms from JO on: 74h is JO + 4,
        // JZ.
        rel8(), d.form = Form(unsigned(Form::JO) + (op & 15));
    } else if (op >= 0x60 && op <= 0x6F && !i186) {  // the 8086 decodes these as Jcc
        rel8(), d.form = Form(unsigned(Form::JO) + (op & 15));
    } else {
        switch (op) {
            case 0x06:  // PUSH ES/CS/SS/DS
            case 0x0E:
            case 0x16:
            case 0x1E:
                // For these opcodes the shift leaves just the segment number: 1Eh >> 3 is 3, DS.
                d.reg = op >> 3, d.form = Form::PUSH_Sw;
                break;
            case 0x07:  // POP ES/SS/DS (POP CS is the interpreter's)
            case 0x17:
            case 0x1F:
                d.reg = op >> 3, d.form = Form::POP_Sw;
                break;
            case 0x40:
            case 0x41:
            case 0x42:
            case 0x43:
            case 0x44:
            case 0x45:
            case 0x46:
            case 0x47:
                d.reg = op & 7, d.form = Form::INC_Rv;
                break;
            case 0x48:
            case 0x49:
            case 0x4A:
            case 0x4B:
            case 0x4C:
            case 0x4D:
            case 0x4E:
            case 0x4F:
                d.reg = op & 7, d.form = Form::DEC_Rv;
                break;
            case 0x50:
            case 0x51:
            case 0x52:
            case 0x53:
            case 0x54:
            case 0x55:
            case 0x56:
            case 0x57:
                d.reg = op & 7, d.form = Form::PUSH_Rv;
                break;
            case 0x58:
            case 0x59:
            case 0x5A:
            case 0x5B:
            case 0x5C:
            case 0x5D:
            case 0x5E:
            case 0x5F:
                d.reg = op & 7, d.form = Form::POP_Rv;
                break;
            case 0x80:  // ALU r/m8, imm8
            case 0x82:
                // The reg field selects the operation: /7 with k = 10 is CMP_EbIb_r. The ModR/M
                // byte and its displacement are read before the immediate.
                modrm(true), d.imm = in.u8();
                d.form = pick(alu_form(d.aux, 10), mem);
                break;
            case 0x81:  // ALU r/m16, imm16
                modrm(false), d.imm = in.u16();
                d.form = pick(alu_form(d.aux, 12), mem);
                break;
            case 0x83:  // ALU r/m16, sign-extended imm8
                // Widened here, so 83h can share the forms of 81h: an immediate of FFh becomes
                // FFFFh.
                modrm(false), d.imm = std::uint16_t(std::int8_t(in.u8()));
                d.form = pick(alu_form(d.aux, 12), mem);
                break;
            case 0x84:
                modrm(true), d.form = pick(Form::TEST_EbGb_r, mem);
                break;
            case 0x85:
                modrm(false), d.form = pick(Form::TEST_EvGv_r, mem);
                break;
            case 0x86:
                modrm(true), d.form = pick(Form::XCHG_EbGb_r, mem);
                break;
            case 0x87:
                modrm(false), d.form = pick(Form::XCHG_EvGv_r, mem);
                break;
            case 0x88:
                modrm(true), d.form = pick(Form::MOV_EbGb_r, mem);
                break;
            case 0x89:
                modrm(false), d.form = pick(Form::MOV_EvGv_r, mem);
                break;
            case 0x8A:
                modrm(true), d.form = pick(Form::MOV_GbEb_r, mem);
                break;
            case 0x8B:
                modrm(false), d.form = pick(Form::MOV_GvEv_r, mem);
                break;
            case 0x8C:  // MOV r/m16, sreg
                modrm(false);
                // Bit 5 of the ModR/M byte is the top bit of the reg field, so this catches fields
                // 4 to 7. For the 8086 that bit is dropped below and field 4 acts as ES.
                if (i186 && (m & 0x20)) return plain();
                d.aux = d.aux & 3, d.form = pick(Form::MOV_EvSw_r, mem);
                break;
            case 0x8D:
                modrm(false);
                // A register operand has no address to load.
                if (!mem) return plain();
                d.form = Form::LEA_GvM;
                break;
            case 0x8E:  // MOV sreg, r/m16 (not CS, which the interpreter loads)
                modrm(false);
                // The masked field is compared, so on the 8086 field 5 is recognised as CS as well
                // as field 1.
                if ((i186 && (m & 0x20)) || (d.aux & 3) == CS) return plain();
                d.aux = d.aux & 3, d.form = pick(Form::MOV_SwEv_r, mem);
                break;
            case 0x8F:
                modrm(false);
                if (d.aux != 0) return plain();
                d.form = pick(Form::POP_Ev_r, mem);
                break;
            case 0x90:
                d.form = Form::NOP;
                break;
            case 0x91:
            case 0x92:
            case 0x93:
            case 0x94:
            case 0x95:
            case 0x96:
            case 0x97:
                d.reg = op & 7, d.form = Form::XCHG_AXRv;
                break;
            case 0x98:
                d.form = Form::CBW;
                break;
            case 0x99:
                d.form = Form::CWD;
                break;
            case 0x9A:
                // The offset comes before the segment in the instruction; the comma operators keep
                // the two reads in that order.
                d.imm = in.u16(), d.imm2 = in.u16(), d.form = Form::CALLF_Ap;
                break;
            case 0x9B:  // WAIT
                d.form = Form::NOP;
                break;
            case 0x9C:
                d.form = Form::PUSHF;
                break;
            case 0x9E:
                d.form = Form::SAHF;
                break;
            case 0x9F:
                d.form = Form::LAHF;
                break;
            case 0xA0:
            case 0xA1:
            case 0xA2:
            case 0xA3:
                // These have no ModR/M byte. The base registers stay at their default of none, so
                // the displacement is the whole offset.
                d.disp = in.u16(), d.seg = std::uint8_t(seg_override >= 0 ? seg_override : DS);
                // Bit 0 is the width and bit 1 the direction: A2h is MOV_ALOb + 2, MOV_ObAL.
                d.form = Form(unsigned(Form::MOV_ALOb) + (op & 3));
                break;
            case 0xA4:
            case 0xA5:
            case 0xA6:
            case 0xA7:
            case 0xAA:
            case 0xAB:
            case 0xAC:
            case 0xAD:
            case 0xAE:
            case 0xAF:
                // `seg` is the source segment with the default filled in, while `seg_override`
                // still tells whether there was a prefix.
                d.seg = std::uint8_t(seg_override >= 0 ? seg_override : DS);
                d.seg_override = std::int8_t(seg_override);
                // The shared STRING forms do not name the instruction, so the record carries its
                // opcode and REP prefix. F3h A5h becomes STRING_v with `aux` F3h and `imm2` A5h.
                d.aux = rep, d.imm2 = op;
                // Only unrepeated MOVS, STOS and LODS have forms of their own. CMPS, SCAS and
                // everything with a REP prefix go to the shared form of their width.
                if (!rep && op == 0xA4) {
                    d.form = Form::MOVSB;
                } else if (!rep && op == 0xA5) {
                    d.form = Form::MOVSW;
                } else if (!rep && op == 0xAA) {
                    d.form = Form::STOSB;
                } else if (!rep && op == 0xAB) {
                    d.form = Form::STOSW;
                } else if (!rep && op == 0xAC) {
                    d.form = Form::LODSB;
                } else if (!rep && op == 0xAD) {
                    d.form = Form::LODSW;
                } else {
                    d.form = (op & 1) ? Form::STRING_v : Form::STRING_b;
                }
                break;
            case 0xA8:
                d.imm = in.u8(), d.form = Form::TEST_ALIb;
                break;
            case 0xA9:
                d.imm = in.u16(), d.form = Form::TEST_AXIv;
                break;
            case 0xB0:
            case 0xB1:
            case 0xB2:
            case 0xB3:
            case 0xB4:
            case 0xB5:
            case 0xB6:
            case 0xB7:
                d.reg = byte_offset_of(op & 7), d.imm = in.u8(), d.form = Form::MOV_RbIb;
                break;
            case 0xB8:
            case 0xB9:
            case 0xBA:
            case 0xBB:
            case 0xBC:
            case 0xBD:
            case 0xBE:
            case 0xBF:
                d.reg = op & 7, d.imm = in.u16(), d.form = Form::MOV_RvIv;
                break;
            case 0xC0:  // the 8086 decodes C0h and C1h as C2h and C3h
            case 0xC1:
            case 0xC8:  // and C8h and C9h as CAh and CBh
            case 0xC9:
                if (i186) return plain();
                [[fallthrough]];
            case 0xC2:
            case 0xC3:
            case 0xCA:
            case 0xCB: {
                // Only bits 3 and 0 are looked at, which is what makes the aliases work: C8h
                // decodes like CAh, a far return that reads a count, and C1h like C3h, a near
                // return without one.
                const bool far = op & 8, pops = !(op & 1);
                if (pops) d.imm = in.u16();
                d.form =
                    far ? (pops ? Form::RETF_Iw : Form::RETF) : (pops ? Form::RET_Iw : Form::RET);
                break;
            }
            case 0xC4:
            case 0xC5:
                modrm(false);
                // The far pointer is loaded from memory, so a register operand has no form here.
                if (!mem) return plain();
                d.form = op == 0xC4 ? Form::LES_GvMp : Form::LDS_GvMp;
                break;
            case 0xC6:
                modrm(true);
                // Tested before the immediate is read, so the plain record's length ends with the
                // ModR/M operand.
                if (m & 0x38) return plain();
                d.imm = in.u8(), d.form = pick(Form::MOV_EbIb_r, mem);
                break;
            case 0xC7:
                modrm(false);
                if (m & 0x38) return plain();
                d.imm = in.u16(), d.form = pick(Form::MOV_EvIv_r, mem);
                break;
            case 0xCC:
                d.form = Form::INT3;
                break;
            case 0xCD:
                d.imm = in.u8(), d.form = Form::INT_Ib;
                break;
            case 0xCE:
                d.form = Form::INTO;
                break;
            case 0xD0:  // shifts and rotates by 1 and by CL
            case 0xD1:
            case 0xD2:
            case 0xD3:
                // Bit 0 of the opcode is the width, and `aux` is left holding which shift or
                // rotate it is.
                modrm(!(op & 1));
                if (i186 && d.aux == 6) return plain();
                // The count for D0h and D1h. D2h and D3h get it too, but their CL forms are told
                // apart by bit 1 of the opcode.
                d.imm = 1;
                d.form = pick((op & 2) ? ((op & 1) ? Form::SHIFT_EvCL_r : Form::SHIFT_EbCL_r)
                                       : ((op & 1) ? Form::SHIFT_Ev_r : Form::SHIFT_Eb_r),
                              mem);
                break;
            case 0xD7:
                d.seg = std::uint8_t(seg_override >= 0 ? seg_override : DS), d.form = Form::XLAT;
                break;
            case 0xE0:
            case 0xE1:
            case 0xE2:
            case 0xE3:
                // The low two bits follow the order of the forms: E2h is LOOPNZ + 2, LOOP.
                rel8(), d.form = Form(unsigned(Form::LOOPNZ) + (op & 3));
                break;
            case 0xE8:
                d.imm = in.u16(), d.form = Form::CALL_Jv;
                break;
            case 0xE9:
                d.imm = in.u16(), d.form = Form::JMP_Jv;
                break;
            case 0xEA:
                d.imm = in.u16(), d.imm2 = in.u16(), d.form = Form::JMPF_Ap;
                break;
            case 0xEB:
                rel8(), d.form = Form::JMP_Jb;
                break;
            case 0xF5:
                d.form = Form::CMC;
                break;
            case 0xF6:
            case 0xF7: {
                const bool word = op & 1;
                modrm(!word);
                if (i186 && d.aux == 1) return plain();
                // Only TEST, /0 and its 8086 alias /1, has an immediate. Reading one for the other
                // operations would take in bytes of the next instruction and make the length
                // wrong.
                if (d.aux < 2) d.imm = word ? in.u16() : in.u8();
                d.form = pick(word ? Form::GRP3_Ev_r : Form::GRP3_Eb_r, mem);
                break;
            }
            case 0xF8:
            case 0xF9:
            case 0xFA:
            case 0xFB:
            case 0xFC:
            case 0xFD:
                // Follows the order of the forms from CLC on: FBh is CLC + 3, STI.
                d.form = Form(unsigned(Form::CLC) + (op - 0xF8));
                break;
            case 0xFE:
                modrm(true);
                // Rejects fields 2 to 7, leaving bit 3 to tell DEC (/1) from INC (/0).
                if (m & 0x30) return plain();
                d.form = pick((m & 0x08) ? Form::DEC_Eb_r : Form::INC_Eb_r, mem);
                break;
            case 0xFF:
                modrm(false);
                switch (d.aux) {
                    case 0:
                        d.form = pick(Form::INC_Ev_r, mem);
                        break;
                    case 1:
                        d.form = pick(Form::DEC_Ev_r, mem);
                        break;
                    case 2:
                        d.form = pick(Form::CALL_Ev_r, mem);
                        break;
                    case 3:
                        // The far target is a pointer in memory, so the register encoding is left
                        // to the interpreter, as it is for /5 below.
                        if (!mem) return plain();
                        d.form = Form::CALLF_Mp;
                        break;
                    case 4:
                        d.form = pick(Form::JMP_Ev_r, mem);
                        break;
                    case 5:
                        if (!mem) return plain();
                        d.form = Form::JMPF_Mp;
                        break;
                    default:  // PUSH, and the 8086's alias /7
                        if (i186 && d.aux == 7) return plain();
                        d.form = pick(Form::PUSH_Ev_r, mem);
                        break;
                }
                break;
            default:
                // Also takes what the cases above leave out, such as POPF (9Dh), POP CS (0Fh) and,
                // on the 80186, 60h to 6Fh.
                return plain();
        }
    }
    // Catches an operand read that ran past the limit, where `d` may hold zeros in place of real
    // bytes. Three segment prefixes before C7h 06h with a 16-bit address and a 16-bit immediate
    // make 9 bytes, so that instruction ends up here with a length of 8.
    if (in.overrun) return plain();
    // `handler` and `rest` are still at their defaults in the returned record; decoding fills in
    // neither.
    return finish(d, in.pos, code);
}

}  // namespace zv::i8086
