// The translator: the leading records of a block as x86-64 code, assembled with Xbyak. The code
// works on the core's state where the core keeps it: rbx holds the Cpu, r12 the guest memory,
// r13 the code map. Every guest access is masked to 1 MB as the core masks it (a word at offset
// FFFFh or at FFFFFh byte by byte), so no bytes of a module make host code that reaches past
// the guest memory, the code map or the register file. Each store is checked against the code
// map; a store into decoded code ends the translated run after the storing instruction.
// Transfers of control, far ones included, go on into the host code of the block they reach
// when the engine would run that block next; a far transfer leaves CS and its base set.
// Instructions that may fault (a division, a shift by more than the operand width) leave to the
// engine before they run when they would; so do the records the translator does not cover.
// Within a translation a flags pass skips the flag fields a later instruction sets before
// anything reads them; wherever the code can leave, every flag is as the interpreter leaves it.
#include "platform/cpu/i8086/translate.h"

#include <cassert>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <cpuid.h>
#include <xbyak/xbyak.h>

#include <deque>
#include <functional>
#include <type_traits>
#include <vector>
#endif

#include "platform/cpu/i8086/access.h"
#include "platform/cpu/i8086/alu.h"

namespace zv::i8086 {

#if defined(__x86_64__)

namespace {

// The flag fields, as the flags pass tracks them.
enum : unsigned { fCF = 1, fAF = 2, fOF = 4, fZF = 8, fSF = 16, fPF = 32, fALL = 63 };

// What a record does to the flags and where it may leave the host code: `use` the fields it
// reads, `def` those it always sets, `before` when it may leave before it runs, `after` when
// it may leave after it (a branch, a transfer, a store).
struct Effect {
    bool covered = true;
    unsigned use = 0, def = 0;
    bool before = false, after = false;
};

bool in(Form f, Form first, Form last) {
    return unsigned(f) >= unsigned(first) && unsigned(f) <= unsigned(last);
}

bool shift_covered(unsigned op) {
    return op == 4 || op == 5 || op == 7;  // SHL SHR SAR
}

// Forms after which control never reaches the next record.
bool transfers(Form f) {
    switch (f) {
        case Form::CALL_Jv:
        case Form::JMP_Jv:
        case Form::JMP_Jb:
        case Form::RET:
        case Form::RET_Iw:
        case Form::CALL_Ev_r:
        case Form::CALL_Ev_m:
        case Form::JMP_Ev_r:
        case Form::JMP_Ev_m:
        case Form::CALLF_Ap:
        case Form::CALLF_Mp:
        case Form::JMPF_Ap:
        case Form::JMPF_Mp:
        case Form::RETF:
        case Form::RETF_Iw:
            return true;
        default:
            return false;
    }
}

Effect effect_of(const Decoded& d) {
    Effect e;
    const Form f = d.form;
    if (in(f, Form::ADD_EbGb_r, Form::CMP_EvIv_m)) {
        const unsigned k = unsigned(f) - unsigned(Form::ADD_EbGb_r);
        const unsigned n = k / alu_form_count, form = k % alu_form_count;
        e.def = fALL;
        if (n == ADC || n == SBB) e.use = fCF;
        e.after = n != CMP && (form == 1 || form == 3 || form == 11 || form == 13);
        return e;
    }
    if (transfers(f)) {  // leaves after it
        e.after = true;
        return e;
    }
    switch (f) {
        case Form::TEST_EbGb_r:
        case Form::TEST_EbGb_m:
        case Form::TEST_EvGv_r:
        case Form::TEST_EvGv_m:
        case Form::TEST_ALIb:
        case Form::TEST_AXIv:
            e.def = fALL;
            break;
        case Form::XCHG_EbGb_r:
        case Form::XCHG_EvGv_r:
        case Form::XCHG_AXRv:
        case Form::NOP:
        case Form::MOV_EbGb_r:
        case Form::MOV_EvGv_r:
        case Form::MOV_GbEb_r:
        case Form::MOV_GbEb_m:
        case Form::MOV_GvEv_r:
        case Form::MOV_GvEv_m:
        case Form::MOV_EvSw_r:
        case Form::LEA_GvM:
        case Form::MOV_SwEv_r:
        case Form::MOV_SwEv_m:
        case Form::POP_Ev_r:
        case Form::MOV_ALOb:
        case Form::MOV_AXOv:
        case Form::MOV_RbIb:
        case Form::MOV_RvIv:
        case Form::MOV_EbIb_r:
        case Form::MOV_EvIv_r:
        case Form::POP_Rv:
        case Form::POP_Sw:
        case Form::CBW:
        case Form::CWD:
        case Form::XLAT:
        case Form::LES_GvMp:
        case Form::LDS_GvMp:
        case Form::LODSB:
        case Form::LODSW:
        case Form::CLD:
        case Form::STD:
        case Form::CLI:
        case Form::STI:
            break;
        case Form::XCHG_EbGb_m:
        case Form::XCHG_EvGv_m:
        case Form::MOV_EbGb_m:
        case Form::MOV_EvGv_m:
        case Form::MOV_EvSw_m:
        case Form::MOV_ObAL:
        case Form::MOV_OvAX:
        case Form::MOV_EbIb_m:
        case Form::MOV_EvIv_m:
        case Form::POP_Ev_m:
        case Form::PUSH_Rv:
        case Form::PUSH_Sw:
        case Form::PUSH_Ev_r:
        case Form::PUSH_Ev_m:
        case Form::MOVSB:
        case Form::MOVSW:
        case Form::STOSB:
        case Form::STOSW:
            e.after = true;
            break;
        case Form::INC_Rv:
        case Form::DEC_Rv:
        case Form::INC_Eb_r:
        case Form::DEC_Eb_r:
        case Form::INC_Ev_r:
        case Form::DEC_Ev_r:
            e.def = fALL & ~fCF;
            break;
        case Form::INC_Eb_m:
        case Form::DEC_Eb_m:
        case Form::INC_Ev_m:
        case Form::DEC_Ev_m:
            e.def = fALL & ~fCF, e.after = true;
            break;
        case Form::SHIFT_Eb_r:
        case Form::SHIFT_Ev_r:
        case Form::SHIFT_Eb_m:
        case Form::SHIFT_Ev_m:
            e.covered = shift_covered(d.aux);
            e.def = fALL;
            e.after = f == Form::SHIFT_Eb_m || f == Form::SHIFT_Ev_m;
            break;
        case Form::SHIFT_EbCL_r:
        case Form::SHIFT_EvCL_r:
        case Form::SHIFT_EbCL_m:
        case Form::SHIFT_EvCL_m:
            // A count of 0 leaves the flags alone, one above the width goes to the engine.
            e.covered = shift_covered(d.aux);
            e.before = true;
            e.after = f == Form::SHIFT_EbCL_m || f == Form::SHIFT_EvCL_m;
            break;
        case Form::GRP3_Eb_r:
        case Form::GRP3_Eb_m:
        case Form::GRP3_Ev_r:
        case Form::GRP3_Ev_m: {
            const bool mem = f == Form::GRP3_Eb_m || f == Form::GRP3_Ev_m;
            switch (d.aux) {
                case 0:
                case 1:  // TEST
                    e.def = fALL;
                    break;
                case 2:  // NOT
                    e.after = mem;
                    break;
                case 3:  // NEG
                    e.def = fALL, e.after = mem;
                    break;
                case 4:
                case 5:  // MUL IMUL leave AF
                    e.def = fALL & ~fAF;
                    break;
                default:  // DIV IDIV: a divide error goes to the engine
                    e.before = true;
                    break;
            }
            break;
        }
        case Form::JO:
        case Form::JNO:
        case Form::JB:
        case Form::JNB:
        case Form::JZ:
        case Form::JNZ:
        case Form::JBE:
        case Form::JA:
        case Form::JS:
        case Form::JNS:
        case Form::JP:
        case Form::JNP:
        case Form::JL:
        case Form::JNL:
        case Form::JLE:
        case Form::JG:
        case Form::LOOPNZ:
        case Form::LOOPZ:
        case Form::LOOP:
        case Form::JCXZ:
            e.use = fALL, e.after = true;
            break;
        case Form::CMC:
            e.use = e.def = fCF;
            break;
        case Form::CLC:
        case Form::STC:
            e.def = fCF;
            break;
        default:
            e.covered = false;
            break;
    }
    return e;
}

// Where the core keeps its state, as offsets from the Cpu.
struct Layout {
    int r, s, base, cf, af, of, df, if_, zr, sr, pr, output_trap;
};

// The host routine behind the output trap (Cpu::output_trap_from_native).
using TrapCall = std::uint64_t (*)(Cpu*, NativeContext*, std::uint64_t);

using namespace Xbyak;
using namespace Xbyak::util;

// The longest host code one record can take, main and cold parts (the longest, group 3 and the
// shifts, stay well under it).
constexpr std::size_t max_record_code = 640;

// A word immediate of an arithmetic instruction as Xbyak takes it: sign-extended.
constexpr std::uint32_t imm16(std::uint16_t v) {
    return std::uint32_t(std::int32_t(std::int16_t(v)));
}
constexpr std::size_t max_frame_code = 64;

// Flag fields an instruction has still to make from the host's flags, and how.
struct Pending {
    unsigned mask = 0;
    bool b8 = false;
    enum Kind { arith, logic, shift } kind = arith;
};

class Emitter : public CodeGenerator {
  public:
    Emitter(std::size_t bytes, Model model, const Layout& layout, const Block* cache,
            TrapCall output_trap)
        : CodeGenerator(bytes, DontSetProtectRWE),
          model_(model),
          L_(layout),
          cache_(cache),
          output_trap_(output_trap) {}

    NativeCode translate(const Block& block, std::uint16_t ip);

  private:
    // ---- state and operands ----
    Address R16(unsigned i) { return word[rbx + L_.r + int(2 * i)]; }
    Address R8(unsigned byte_offset) { return byte[rbx + L_.r + int(byte_offset)]; }
    Address S16(unsigned i) { return word[rbx + L_.s + int(2 * i)]; }
    Address base_of(unsigned seg) { return dword[rbx + L_.base + int(4 * seg)]; }
    Address flag(int offset) { return dword[rbx + offset]; }
    Address flag8(int offset) { return byte[rbx + offset]; }
    Label& label() { return labels_.emplace_back(); }
    void cold(std::function<void()> f) { cold_.push_back(std::move(f)); }

    // An exit with a value known now, from the cold part.
    Label& exit_to(std::uint64_t value) {
        Label& l = label();
        cold([this, &l, value] {
            L(l);
            mov(rax, value);
            jmp(*epilogue_, T_NEAR);
        });
        return l;
    }
    // An exit whose IP is in the low word of `ip` (a register other than rax and rcx).
    void exit_with_ip(std::uint64_t value, const Reg32& ip) {
        movzx(eax, ip.cvt16());
        mov(rcx, value);
        or_(rax, rcx);
        jmp(*epilogue_, T_NEAR);
    }
    Label& exit_to_with_ip(std::uint64_t value, const Reg32& ip) {
        Label& l = label();
        cold([this, &l, value, ip] {
            L(l);
            exit_with_ip(value, ip);
        });
        return l;
    }

    // ---- leaving a record: the budget, and going on into the host code of the next block ----
    Address context_left() { return qword[r14 + int(offsetof(NativeContext, left))]; }
    // The budget of the records after record i, which a block left early does not run.
    void give_back(unsigned i) {
        const unsigned rest = block_->op[i].rest;
        if (rest) add(context_left(), rest);
    }
    // Goes on into the host code of the block at `target` (a constant, or the IP in `ip`) when
    // the engine would run it next: the block in its slot starts at the address, was compared
    // with memory in this code epoch, was translated for this IP, and the budget covers it.
    void chain(std::uint16_t target) { chain(cs_base_, target); }
    void chain(std::uint32_t cs_base, std::uint16_t target) {
        if (target > max_cached_ip || cs_base > std::uint32_t(max_cached_cs) << 4) return;
        const std::uint32_t linear = cs_base + target;
        mov(rcx, reinterpret_cast<std::uintptr_t>(cache_ + slot_of(linear)));
        Label& miss = label();
        cmp(dword[rcx + int(offsetof(Block, linear))], linear);
        jne(miss, T_NEAR);
        cmp(dword[rcx + int(offsetof(Block, native_key))], 0x10000 | target);
        jne(miss, T_NEAR);
        enter_block(miss);
    }
    // With `far`, the code segment is the one in the register file (after a far transfer).
    void chain(const Reg32& ip, bool far = false) {
        Label& miss = label();
        cmp(ip, max_cached_ip);
        ja(miss, T_NEAR);
        if (far) {
            cmp(S16(reg::CS), imm16(max_cached_cs));
            ja(miss, T_NEAR);
            mov(eax, base_of(reg::CS));
            add(eax, ip);
        } else {
            lea(eax, ptr[ip.cvt64() + int(cs_base_)]);
        }
        mov(ecx, eax);
        shr(ecx, 10);
        xor_(ecx, eax);
        and_(ecx, cache_blocks - 1);
        imul(ecx, ecx, int(sizeof(Block)));
        mov(rdx, reinterpret_cast<std::uintptr_t>(cache_));
        add(rcx, rdx);
        cmp(dword[rcx + int(offsetof(Block, linear))], eax);
        jne(miss, T_NEAR);
        lea(r8d, ptr[ip.cvt64() + 0x10000]);
        cmp(dword[rcx + int(offsetof(Block, native_key))], r8d);
        jne(miss, T_NEAR);
        enter_block(miss);
    }
    // The rest of the checks on the block at rcx (whose host code is there: its native_key
    // matched), then into its host code with its budget taken.
    void enter_block(Label& miss) {
        Label& short_budget = label();
        mov(rax, qword[r14 + int(offsetof(NativeContext, epoch))]);
        cmp(qword[rcx + int(offsetof(Block, checked))], rax);
        jne(miss, T_NEAR);
        movzx(edx, byte[rcx + int(offsetof(Block, count))]);
        sub(context_left(), rdx);
        jl(short_budget, T_NEAR);
        mov(qword[r14 + int(offsetof(NativeContext, block))], rcx);
        mov(rax, qword[rcx + int(offsetof(Block, native))]);
        add(rax, int(body_offset_));
        jmp(rax);
        L(short_budget);
        add(context_left(), rdx);
        L(miss);
    }
    // Record i leaves for `target`, from here or from the cold part.
    void leave_now(unsigned i, std::uint16_t at, std::uint16_t target) {
        give_back(i);
        chain(target);
        mov(rax, native_exit(NativeExit::leave, i, at, target));
        jmp(*epilogue_, T_NEAR);
    }
    void leave_now(unsigned i, std::uint16_t at, const Reg32& ip, bool far = false) {
        give_back(i);
        chain(ip, far);
        exit_with_ip(native_exit(NativeExit::leave, i, at, 0), ip);
    }
    // Record i, a far transfer, leaves for CS:target (CS already in the register file).
    void leave_far_now(unsigned i, std::uint16_t at, std::uint16_t cs, std::uint16_t target) {
        give_back(i);
        chain(std::uint32_t(cs) << 4, target);
        mov(rax, native_exit(NativeExit::leave, i, at, target));
        jmp(*epilogue_, T_NEAR);
    }
    Label& leave_to(unsigned i, std::uint16_t at, std::uint16_t target, const Pending& flags = {}) {
        Label& l = label();
        cold([this, &l, i, at, target, flags] {
            L(l);
            make_flags(flags);
            leave_now(i, at, target);
        });
        return l;
    }
    // Record i stored into decoded code: back to the engine, which starts a new code epoch.
    Label& stored_exit(unsigned i, std::uint16_t at, std::uint16_t ip) {
        Label& l = label();
        cold([this, &l, i, at, ip] {
            L(l);
            give_back(i);
            mov(rax, native_exit(NativeExit::stored, i, at, ip));
            jmp(*epilogue_, T_NEAR);
        });
        return l;
    }
    Label& stored_exit(unsigned i, std::uint16_t at, const Reg32& ip) {
        Label& l = label();
        cold([this, &l, i, at, ip] {
            L(l);
            give_back(i);
            exit_with_ip(native_exit(NativeExit::stored, i, at, 0), ip);
        });
        return l;
    }
    // Back to the engine before record i, which it runs itself.
    Label& resume_at(unsigned i, std::uint16_t at) {
        return exit_to(native_exit(NativeExit::resume, i, entry_ip_, at));
    }

    // The offset of the record's memory operand into esi and its linear address into edx.
    void ea(const Decoded& d, bool linear = true) {
        offset_ = linear_ = -1;
        if (d.base1 != reg::ZERO) {
            movzx(esi, R16(d.base1));
            if (d.base2 != reg::ZERO) add(si, R16(d.base2));
            if (d.disp) add(si, imm16(d.disp));
        } else {
            mov(esi, d.disp);
            offset_ = d.disp;
        }
        if (linear) to_linear(d.seg);
    }
    void to_linear(unsigned seg) {
        if (seg == reg::CS && offset_ >= 0) {
            linear_ = int((cs_base_ + unsigned(offset_)) & 0xFFFFF);
            mov(edx, linear_);
            return;
        }
        linear_ = -1;
        mov(edx, base_of(seg));
        add(edx, esi);
        and_(edx, 0xFFFFF);
    }
    // The offset (esi) and linear address (edx) of the word's second byte, into r10d.
    void second_byte(const Reg32& out) {
        lea(out, ptr[esi + 1]);
        movzx(out, out.cvt16());
        sub(out, esi);
        add(out, edx);
        and_(out, 0xFFFFF);
    }
    // Moves the operand at esi/edx on by `n` bytes within its segment.
    void advance(unsigned n) {
        if (linear_ >= 0) {
            offset_ = (offset_ + int(n)) & 0xFFFF;
            linear_ = int((cs_base_ + unsigned(offset_)) & 0xFFFFF);
            mov(esi, offset_);
            mov(edx, linear_);
            return;
        }
        lea(r10d, ptr[esi + int(n)]);
        movzx(r10d, r10w);
        sub(edx, esi);
        add(edx, r10d);
        and_(edx, 0xFFFFF);
        mov(esi, r10d);
        if (offset_ >= 0) offset_ = (offset_ + int(n)) & 0xFFFF;
    }
    // The offset in esi when the record gives it as a constant, or -1.
    int offset_ = -1;
    // The linear address in edx when it is known now (a constant offset in the code segment,
    // whose base the block fixes), or -1.
    int linear_ = -1;
    // The test for the slow path of a word at esi/edx: at offset FFFFh, or at FFFFFh.
    void word_wraps(Label& slow) {
        if (offset_ == 0xFFFF || linear_ == 0xFFFFF) {
            jmp(slow, T_NEAR);
            return;
        }
        if (linear_ >= 0) return;
        if (offset_ < 0) {
            cmp(esi, 0xFFFF);
            je(slow, T_NEAR);
        }
        cmp(edx, 0xFFFFF);
        je(slow, T_NEAR);
    }
    void load8(const Reg32& dst) { movzx(dst, byte[r12 + rdx]); }
    void load16(const Reg32& dst) {
        Label& slow = label();
        Label& back = label();
        word_wraps(slow);
        movzx(dst, word[r12 + rdx]);
        L(back);
        cold([this, &slow, &back, dst] {
            L(slow);
            movzx(dst, byte[r12 + rdx]);
            second_byte(r10d);
            movzx(r11d, byte[r12 + r10]);
            shl(r11d, 8);
            or_(dst, r11d);
            jmp(back, T_NEAR);
        });
    }
    // Stores at esi/edx, then leaves through `hit` when the bytes were decoded code.
    void store8(const Reg8& src, Label& hit) {
        mov(byte[r12 + rdx], src);
        cmp(byte[r13 + rdx], 0);
        jne(hit, T_NEAR);
    }
    void store16(const Reg32& src, Label& hit) {
        Label& slow = label();
        word_wraps(slow);
        mov(word[r12 + rdx], src.cvt16());
        cmp(word[r13 + rdx], 0);
        jne(hit, T_NEAR);
        // A word across the end of its segment or of memory counts as a store into code.
        cold([this, &slow, &hit, src] {
            L(slow);
            mov(byte[r12 + rdx], src.cvt8());
            second_byte(r10d);
            mov(r11d, src);
            shr(r11d, 8);
            mov(byte[r12 + r10], r11b);
            jmp(hit, T_NEAR);
        });
    }

    // Stores the word at esi/edx and ORs its code-map marks into `marks` (a wrapping word
    // counts as marked), so that a far call makes both its pushes before it looks.
    void store16_marked(const Reg32& src, const Reg32& marks) {
        Label& slow = label();
        Label& back = label();
        word_wraps(slow);
        mov(word[r12 + rdx], src.cvt16());
        movzx(r10d, word[r13 + rdx]);
        or_(marks, r10d);
        L(back);
        cold([this, &slow, &back, src, marks] {
            L(slow);
            mov(byte[r12 + rdx], src.cvt8());
            second_byte(r10d);
            mov(r11d, src);
            shr(r11d, 8);
            mov(byte[r12 + r10], r11b);
            or_(marks, 1);
            jmp(back, T_NEAR);
        });
    }
    // CALL far: pushes CS and the return IP, then CS = the segment in `seg`; a push into
    // decoded code leaves to the engine (a new code epoch) with IP the offset in `to`.
    void far_call(unsigned i, std::uint16_t at, std::uint16_t next, const Reg32& seg,
                  const Reg32& to) {
        xor_(ecx, ecx);
        push_slot();
        movzx(r8d, S16(reg::CS));
        store16_marked(r8d, ecx);
        push_slot();
        mov(r8d, next);
        store16_marked(r8d, ecx);
        set_sreg(reg::CS, seg);
        test(ecx, ecx);
        jnz(stored_exit(i, at, to), T_NEAR);
    }

    // After a far call of record i to CS:IP (IP in r9d): at the host's output trap, the host
    // runs the trap and the RETF after it, and the host code goes on at the return address in
    // the host code of its block where the engine would run that block next.
    void at_output_trap(unsigned i, std::uint16_t at, std::uint16_t next) {
        Label& trap = label();
        mov(eax, base_of(reg::CS));
        add(eax, r9d);
        cmp(eax, dword[rbx + L_.output_trap]);
        je(trap, T_NEAR);
        cold([this, &trap, i, at, next] {
            L(trap);
            give_back(i);
            mov(rdi, rbx);
            mov(rsi, r14);
            mov(rdx, native_exit(NativeExit::leave, i, at, 0));
            or_(rdx, r9);
            sub(rsp, 8);  // the stack aligned to 16 for the call
            mov(rax, reinterpret_cast<std::uintptr_t>(output_trap_));
            call(rax);
            add(rsp, 8);
            btr(rax, native_may_chain_bit);
            jnc(*epilogue_, T_NEAR);
            mov(r11, rax);
            movzx(r9d, ax);
            // Most often back after the call: that block's slot is known now.
            Label& elsewhere = label();
            cmp(r9d, next);
            jne(elsewhere, T_NEAR);
            cmp(dword[rbx + L_.base + 4 * int(reg::CS)], cs_base_);
            jne(elsewhere, T_NEAR);
            chain(next);
            mov(rax, r11);
            jmp(*epilogue_, T_NEAR);
            L(elsewhere);
            chain(r9d, true);
            mov(rax, r11);
            jmp(*epilogue_, T_NEAR);
        });
    }

    // A ModR/M operand: a register of the file or the memory operand at esi/edx.
    struct Operand8or16 {
        bool mem;
        bool b8;
        unsigned reg;  // byte offset (bytes) or register number (words)
    };
    Operand8or16 E(const Decoded& d, bool b8, bool mem) { return {mem, b8, d.rm}; }
    Operand8or16 G(const Decoded& d, bool b8) { return {false, b8, d.reg}; }
    void get(const Operand8or16& o, const Reg32& dst) {
        if (o.mem) {
            o.b8 ? load8(dst) : load16(dst);
        } else {
            movzx(dst, o.b8 ? R8(o.reg) : R16(o.reg));
        }
    }
    // Whether one of the next two records of the block may read word register w (an address
    // register, an operand, AX or CX used implicitly); a guess, which only decides how a byte
    // register is written.
    bool word_read_next(unsigned w) const {
        for (unsigned j = record_ + 1; j <= record_ + 2 && j < block_->count; ++j) {
            const Decoded& n = block_->op[j];
            if (n.base1 == w || n.base2 == w || n.reg == w || n.rm == w) return true;
            switch (n.form) {
                case Form::CBW:
                case Form::CWD:
                case Form::XCHG_AXRv:
                case Form::MOV_OvAX:
                case Form::TEST_AXIv:
                case Form::ADD_AXIv:
                case Form::OR_AXIv:
                case Form::ADC_AXIv:
                case Form::SBB_AXIv:
                case Form::AND_AXIv:
                case Form::SUB_AXIv:
                case Form::XOR_AXIv:
                case Form::CMP_AXIv:
                    if (w == reg::AX) return true;
                    break;
                case Form::LOOPNZ:
                case Form::LOOPZ:
                case Form::LOOP:
                case Form::JCXZ:
                case Form::STRING_b:
                case Form::STRING_v:
                    if (w == reg::CX) return true;
                    break;
                default:
                    break;
            }
        }
        return false;
    }
    // A byte register, written as the whole word of its register (clobbers r10d and r11d, keeps
    // the host flags) where the word may be read soon after, so that the read gets it straight
    // from the store: a word load after a byte store to the same place waits until the byte
    // reaches the cache. Elsewhere the byte alone, which does not wait for the word's last store.
    template <typename Byte>
    void set_reg8(unsigned byte_offset, const Byte& value) {
        const unsigned w = byte_offset / 2;
        if (!word_read_next(w)) {
            mov(R8(byte_offset), value);
            return;
        }
        if (byte_offset & 1) {  // AH CH DH BH: the low byte, plus the value times 256
            movzx(r11d, R8(byte_offset - 1));
            if constexpr (std::is_same_v<Byte, std::uint8_t>) {
                lea(r10d, ptr[r11 + int(value) * 256]);
            } else {
                movzx(r10d, value);
                lea(r10d, ptr[r10 * 8]);
                lea(r10d, ptr[r10 * 8]);
                lea(r10d, ptr[r11 + r10 * 4]);
            }
        } else {
            movzx(r10d, R16(w));
            mov(r10b, value);
        }
        mov(R16(w), r10w);
    }
    void set(const Operand8or16& o, const Reg32& src, Label* hit) {
        if (o.mem) {
            o.b8 ? store8(src.cvt8(), *hit) : store16(src, *hit);
        } else {
            if (o.b8) {
                set_reg8(o.reg, src.cvt8());
            } else {
                mov(R16(o.reg), src.cvt16());
            }
        }
    }

    // ---- flags ----
    // ZF, SF and PF of the result in `r` (clobbers r10d).
    void szp(unsigned need, const Reg32& r, bool b8) {
        if (b8) {
            if (need & (fZF | fPF)) {
                movzx(r10d, r.cvt8());
                if (need & fZF) mov(word[rbx + L_.zr], r10w);
                if (need & fPF) mov(word[rbx + L_.pr], r10w);
            }
            if (need & fSF) {
                mov(byte[rbx + L_.sr], 0);
                mov(byte[rbx + L_.sr + 1], r.cvt8());
            }
        } else {
            if (need & fZF) mov(word[rbx + L_.zr], r.cvt16());
            if (need & fSF) mov(word[rbx + L_.sr], r.cvt16());
            if (need & fPF) mov(word[rbx + L_.pr], r.cvt16());
        }
    }
    // The flag fields `mask` of the instruction the host just ran, from the host's flags and
    // its result in r9: an addition or subtraction (CF, OF and AF the host's), a logical
    // operation (CF, OF and AF cleared) or a shift by 1 (AF cleared). Clobbers eax, r10 and the
    // host flags.
    void make_flags(const Pending& p) {
        if (!p.mask) return;
        if (p.kind == Pending::logic) {
            if (p.mask & fCF) mov(flag(L_.cf), 0);
            if (p.mask & fOF) mov(flag(L_.of), 0);
        } else {
            if (p.mask & fCF) setc(flag8(L_.cf));
            if (p.mask & fOF) seto(flag8(L_.of));
        }
        if ((p.mask & fAF) && p.kind != Pending::arith) mov(flag(L_.af), 0);
        szp(p.mask, r9d, p.b8);
        if ((p.mask & fAF) && p.kind == Pending::arith) {
            lahf();
            bt(eax, 12);
            setc(flag8(L_.af));
        }
    }
    // Makes the flags now, or leaves them pending when `defer` (the host's flags and r9 stay
    // as they are to the next record): a conditional jump there branches on the host's flags
    // and makes on its way on only the fields still live.
    void flags_of(Pending::Kind kind, unsigned need, const Reg32& r, bool b8, bool defer) {
        const Pending p{need, b8, kind};
        if (defer && r == r9d) {
            pending_ = p;
        } else {
            assert(r == r9d);
            make_flags(p);
        }
    }
    void arith_flags(unsigned need, const Reg32& r, bool b8, bool defer = false) {
        flags_of(Pending::arith, need, r, b8, defer);
    }
    // The host flags after the record just emitted, where they are the 8086's for a
    // conditional jump: all of them, or all but CF (INC, DEC).
    enum HostFlags : unsigned { no_host_flags, host_flags, host_flags_but_cf };
    HostFlags host_flags_ = no_host_flags;
    Pending pending_;
    const unsigned* fall_ = nullptr;
    // A conditional jump on the host's own flags.
    void host_jcc(unsigned cc, Label& taken) {
        switch (cc) {
            case 0:
                jo(taken, T_NEAR);
                break;
            case 1:
                jno(taken, T_NEAR);
                break;
            case 2:
                jb(taken, T_NEAR);
                break;
            case 3:
                jnb(taken, T_NEAR);
                break;
            case 4:
                jz(taken, T_NEAR);
                break;
            case 5:
                jnz(taken, T_NEAR);
                break;
            case 6:
                jbe(taken, T_NEAR);
                break;
            case 7:
                ja(taken, T_NEAR);
                break;
            case 8:
                js(taken, T_NEAR);
                break;
            case 9:
                jns(taken, T_NEAR);
                break;
            case 10:
                jp(taken, T_NEAR);
                break;
            case 11:
                jnp(taken, T_NEAR);
                break;
            case 12:
                jl(taken, T_NEAR);
                break;
            case 13:
                jge(taken, T_NEAR);
                break;
            case 14:
                jle(taken, T_NEAR);
                break;
            default:
                jg(taken, T_NEAR);
                break;
        }
    }
    // AND OR XOR TEST: CF, OF and AF cleared.
    void logic_flags(unsigned need, const Reg32& r, bool b8, bool defer = false) {
        flags_of(Pending::logic, need, r, b8, defer);
    }
    // A jump to `taken` when condition cc of Jcc 70h + cc holds.
    void condition(unsigned cc, Label& taken) {
        const bool neg = cc & 1;
        switch (cc >> 1) {
            case 0:  // JO
            case 1:  // JB
                cmp(flag8((cc >> 1) == 0 ? L_.of : L_.cf), 0);
                neg ? je(taken, T_NEAR) : jne(taken, T_NEAR);
                break;
            case 2:  // JZ
                cmp(word[rbx + L_.zr], 0);
                neg ? jne(taken, T_NEAR) : je(taken, T_NEAR);
                break;
            case 3: {  // JBE: CF or ZF
                Label& skip = label();
                cmp(flag8(L_.cf), 0);
                jne(neg ? skip : taken, T_NEAR);
                cmp(word[rbx + L_.zr], 0);
                neg ? jne(taken, T_NEAR) : je(taken, T_NEAR);
                L(skip);
                break;
            }
            case 4:  // JS
                test(byte[rbx + L_.sr + 1], 0x80);
                neg ? jz(taken, T_NEAR) : jnz(taken, T_NEAR);
                break;
            case 5:  // JP: the host's PF is the 8086's for the low byte
                test(byte[rbx + L_.pr], 0xFF);
                neg ? jnp(taken, T_NEAR) : jp(taken, T_NEAR);
                break;
            case 6:  // JL: SF differs from OF
                sign_vs_overflow();
                neg ? je(taken, T_NEAR) : jne(taken, T_NEAR);
                break;
            default: {  // JLE: ZF, or SF differs from OF
                Label& skip = label();
                cmp(word[rbx + L_.zr], 0);
                je(neg ? skip : taken, T_NEAR);
                sign_vs_overflow();
                neg ? je(taken, T_NEAR) : jne(taken, T_NEAR);
                L(skip);
                break;
            }
        }
    }
    void sign_vs_overflow() {
        movzx(eax, byte[rbx + L_.sr + 1]);
        shr(eax, 7);
        cmp(eax, flag(L_.of));
    }

    // ---- the stack ----
    // SP down by 2 and the slot into esi/edx.
    void push_slot() {
        offset_ = linear_ = -1;
        movzx(esi, R16(reg::SP));
        sub(si, 2);
        mov(R16(reg::SP), si);
        to_linear(reg::SS);
    }
    // The word at SS:SP into dst, SP up by 2 + `extra`.
    void pop_into(const Reg32& dst, unsigned extra = 0) {
        offset_ = linear_ = -1;
        movzx(esi, R16(reg::SP));
        to_linear(reg::SS);
        load16(dst);
        add(R16(reg::SP), imm16(std::uint16_t(2 + extra)));
    }
    void set_sreg(unsigned i, const Reg32& v) {
        mov(S16(i), v.cvt16());
        movzx(r10d, v.cvt16());
        shl(r10d, 4);
        mov(base_of(i), r10d);
    }
    // SI/DI step of a string instruction (DF) into eax: 1 - 2 DF, or 2 - 4 DF for words.
    void string_step(bool word) {
        mov(eax, flag(L_.df));
        shl(eax, word ? 2 : 1);
        neg(eax);
        add(eax, word ? 2 : 1);
    }

    bool emit(const Block& block, unsigned i, std::uint16_t at, unsigned need);
    void emit_alu(const Decoded& d, unsigned need, const std::function<Label&()>& hit);

    Model model_;
    Layout L_;
    const Block* cache_ = nullptr;
    TrapCall output_trap_ = nullptr;
    // The translation under way: its block, entry IP, code segment base.
    const Block* block_ = nullptr;
    unsigned record_ = 0;  // the record being translated
    std::uint16_t entry_ip_ = 0;
    std::uint32_t cs_base_ = 0;
    std::size_t body_offset_ = 0;
    Label* epilogue_ = nullptr;
    std::deque<Label> labels_;
    std::vector<std::function<void()>> cold_;
};

void Emitter::emit_alu(const Decoded& d, unsigned need, const std::function<Label&()>& hit) {
    const unsigned k = unsigned(d.form) - unsigned(Form::ADD_EbGb_r);
    const unsigned n = k / alu_form_count, form = k % alu_form_count;
    static constexpr bool bytes[alu_form_count] = {1, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0, 0};
    const bool b8 = bytes[form];
    const bool mem = form == 1 || form == 3 || form == 5 || form == 7 || form == 11 || form == 13;
    Operand8or16 dest{}, src{};
    bool imm = false;
    if (form < 4) {
        dest = E(d, b8, mem), src = G(d, b8);
    } else if (form < 8) {
        dest = G(d, b8), src = E(d, b8, mem);
    } else if (form < 10) {
        dest = {false, b8, 0}, imm = true;
    } else {
        dest = E(d, b8, mem), imm = true;
    }
    if (mem) ea(d);
    get(dest, r9d);
    if (!imm) get(src, r8d);
    const Reg& a = b8 ? static_cast<const Reg&>(r9b) : static_cast<const Reg&>(r9w);
    const Reg& b = b8 ? static_cast<const Reg&>(r8b) : static_cast<const Reg&>(r8w);
    const std::uint32_t value = b8 ? d.imm & 0xFFu : imm16(d.imm);
    if (n == ADC || n == SBB) bt(flag(L_.cf), 0);
    switch (n) {
        case ADD:
            imm ? add(a, value) : add(a, b);
            break;
        case OR:
            imm ? or_(a, value) : or_(a, b);
            break;
        case ADC:
            imm ? adc(a, value) : adc(a, b);
            break;
        case SBB:
            imm ? sbb(a, value) : sbb(a, b);
            break;
        case AND:
            imm ? and_(a, value) : and_(a, b);
            break;
        default:  // SUB CMP
            imm ? sub(a, value) : sub(a, b);
            break;
        case XOR:
            imm ? xor_(a, value) : xor_(a, b);
            break;
    }
    // A store into memory clobbers the host flags; a register or no result keeps them.
    const bool keeps = n == CMP || !dest.mem;
    if (n == OR || n == AND || n == XOR) {
        logic_flags(need, r9d, b8, keeps);
    } else {
        arith_flags(need, r9d, b8, keeps);
    }
    if (n != CMP) set(dest, r9d, dest.mem ? &hit() : nullptr);
    if (keeps) host_flags_ = host_flags;
}

bool Emitter::emit(const Block& block, unsigned i, std::uint16_t at, unsigned need) {
    const Decoded& d = block.op[i];
    record_ = i;
    const std::uint16_t next = std::uint16_t(at + d.len);
    const Form f = d.form;
    // A conditional jump right after the record that set the flags branches on the host's.
    const HostFlags ready = host_flags_;
    host_flags_ = no_host_flags;
    bool direct = false;
    if (in(f, Form::JO, Form::JG)) {
        const unsigned cc = unsigned(f) - unsigned(Form::JO);
        const bool uses_cf = cc == 2 || cc == 3 || cc == 6 || cc == 7;
        direct = ready == host_flags || (ready == host_flags_but_cf && !uses_cf);
    }
    if (!direct) make_flags(pending_), pending_ = {};
    offset_ = linear_ = -1;
    // Leaving after a store into decoded code, and leaving before the record.
    auto stored = [&](std::uint16_t ip) -> Label& { return stored_exit(i, at, ip); };
    auto before = [&]() -> Label& { return resume_at(i, at); };
    if (in(f, Form::ADD_EbGb_r, Form::CMP_EvIv_m)) {
        emit_alu(d, need, [&]() -> Label& { return stored(next); });
        return true;
    }
    switch (f) {
        // ---- TEST, XCHG, MOV, LEA, POP r/m ----
        case Form::TEST_EbGb_r:
        case Form::TEST_EbGb_m:
        case Form::TEST_EvGv_r:
        case Form::TEST_EvGv_m:
        case Form::TEST_ALIb:
        case Form::TEST_AXIv: {
            const bool b8 =
                f == Form::TEST_EbGb_r || f == Form::TEST_EbGb_m || f == Form::TEST_ALIb;
            const bool m = f == Form::TEST_EbGb_m || f == Form::TEST_EvGv_m;
            if (f == Form::TEST_ALIb || f == Form::TEST_AXIv) {
                get({false, b8, 0}, r9d);
                b8 ? and_(r9b, d.imm & 0xFFu) : and_(r9w, imm16(d.imm));
            } else {
                if (m) ea(d);
                get(E(d, b8, m), r9d);
                get(G(d, b8), r8d);
                b8 ? and_(r9b, r8b) : and_(r9w, r8w);
            }
            logic_flags(need, r9d, b8, true);
            host_flags_ = host_flags;
            return true;
        }
        case Form::XCHG_EbGb_r:
        case Form::XCHG_EbGb_m:
        case Form::XCHG_EvGv_r:
        case Form::XCHG_EvGv_m: {
            const bool b8 = f == Form::XCHG_EbGb_r || f == Form::XCHG_EbGb_m;
            const bool m = f == Form::XCHG_EbGb_m || f == Form::XCHG_EvGv_m;
            if (m) ea(d);
            get(E(d, b8, m), r9d);
            get(G(d, b8), r8d);
            set(G(d, b8), r9d, nullptr);
            Label* hit = m ? &stored(next) : nullptr;
            set(E(d, b8, m), r8d, hit);
            return true;
        }
        case Form::XCHG_AXRv:
            movzx(r8d, R16(reg::AX));
            movzx(r9d, R16(d.reg));
            mov(R16(reg::AX), r9w);
            mov(R16(d.reg), r8w);
            return true;
        case Form::NOP:
            return true;
        case Form::MOV_EbGb_r:
        case Form::MOV_EbGb_m:
        case Form::MOV_EvGv_r:
        case Form::MOV_EvGv_m:
        case Form::MOV_GbEb_r:
        case Form::MOV_GbEb_m:
        case Form::MOV_GvEv_r:
        case Form::MOV_GvEv_m: {
            const bool b8 = f == Form::MOV_EbGb_r || f == Form::MOV_EbGb_m ||
                            f == Form::MOV_GbEb_r || f == Form::MOV_GbEb_m;
            const bool m = f == Form::MOV_EbGb_m || f == Form::MOV_EvGv_m ||
                           f == Form::MOV_GbEb_m || f == Form::MOV_GvEv_m;
            const bool to_e = in(f, Form::MOV_EbGb_r, Form::MOV_EvGv_m);
            if (m) ea(d);
            if (to_e) {
                get(G(d, b8), r8d);
                set(E(d, b8, m), r8d, m ? &stored(next) : nullptr);
            } else {
                get(E(d, b8, m), r8d);
                set(G(d, b8), r8d, nullptr);
            }
            return true;
        }
        case Form::MOV_EvSw_r:
        case Form::MOV_EvSw_m: {
            const bool m = f == Form::MOV_EvSw_m;
            if (m) ea(d);
            movzx(r8d, S16(d.aux));
            set(E(d, false, m), r8d, m ? &stored(next) : nullptr);
            return true;
        }
        case Form::LEA_GvM:
            ea(d, false);
            mov(R16(d.reg), si);
            return true;
        case Form::MOV_SwEv_r:
        case Form::MOV_SwEv_m: {
            const bool m = f == Form::MOV_SwEv_m;
            if (m) ea(d);
            get(E(d, false, m), r8d);
            set_sreg(d.aux, r8d);
            return true;
        }
        case Form::POP_Ev_r:
        case Form::POP_Ev_m: {
            const bool m = f == Form::POP_Ev_m;
            pop_into(r8d);
            if (m) ea(d);
            set(E(d, false, m), r8d, m ? &stored(next) : nullptr);
            return true;
        }
        case Form::MOV_ALOb:
        case Form::MOV_AXOv:
        case Form::MOV_ObAL:
        case Form::MOV_OvAX: {
            const bool b8 = f == Form::MOV_ALOb || f == Form::MOV_ObAL;
            mov(esi, d.disp);
            offset_ = d.disp;
            to_linear(d.seg);
            const Operand8or16 m{true, b8, 0}, acc{false, b8, 0};
            if (f == Form::MOV_ALOb || f == Form::MOV_AXOv) {
                get(m, r8d);
                set(acc, r8d, nullptr);
            } else {
                get(acc, r8d);
                set(m, r8d, &stored(next));
            }
            return true;
        }
        case Form::MOV_RbIb:
            set_reg8(d.reg, std::uint8_t(d.imm));
            return true;
        case Form::MOV_RvIv:
            mov(R16(d.reg), d.imm);
            return true;
        case Form::MOV_EbIb_r:
            set_reg8(d.rm, std::uint8_t(d.imm));
            return true;
        case Form::MOV_EvIv_r:
            mov(R16(d.rm), d.imm);
            return true;
        case Form::MOV_EbIb_m:
        case Form::MOV_EvIv_m: {
            const bool b8 = f == Form::MOV_EbIb_m;
            ea(d);
            mov(r8d, b8 ? d.imm & 0xFFu : d.imm);
            set(E(d, b8, true), r8d, &stored(next));
            return true;
        }

        // ---- INC DEC, the stack, conversions ----
        case Form::INC_Rv:
        case Form::DEC_Rv:
        case Form::INC_Eb_r:
        case Form::INC_Eb_m:
        case Form::DEC_Eb_r:
        case Form::DEC_Eb_m:
        case Form::INC_Ev_r:
        case Form::INC_Ev_m:
        case Form::DEC_Ev_r:
        case Form::DEC_Ev_m: {
            const bool b8 = in(f, Form::INC_Eb_r, Form::DEC_Eb_m);
            const bool m = f == Form::INC_Eb_m || f == Form::DEC_Eb_m || f == Form::INC_Ev_m ||
                           f == Form::DEC_Ev_m;
            const bool increment = f == Form::INC_Rv || f == Form::INC_Eb_r ||
                                   f == Form::INC_Eb_m || f == Form::INC_Ev_r ||
                                   f == Form::INC_Ev_m;
            const Operand8or16 o = (f == Form::INC_Rv || f == Form::DEC_Rv)
                                       ? Operand8or16{false, false, d.reg}
                                       : E(d, b8, m);
            if (m) ea(d);
            get(o, r9d);
            if (b8) {
                increment ? inc(r9b) : dec(r9b);
            } else {
                increment ? inc(r9w) : dec(r9w);
            }
            arith_flags(need & ~fCF, r9d, b8, !m);
            set(o, r9d, m ? &stored(next) : nullptr);
            if (!m) host_flags_ = host_flags_but_cf;
            return true;
        }
        case Form::PUSH_Rv:
        case Form::PUSH_Sw:
        case Form::PUSH_Ev_r:
        case Form::PUSH_Ev_m: {
            // The value is read after SP moves, so PUSH SP stores the new SP.
            if (f == Form::PUSH_Ev_m) {
                ea(d);
                load16(r8d);
            }
            push_slot();
            if (f == Form::PUSH_Rv) movzx(r8d, R16(d.reg));
            if (f == Form::PUSH_Ev_r) movzx(r8d, R16(d.rm));
            if (f == Form::PUSH_Sw) movzx(r8d, S16(d.reg));
            store16(r8d, stored(next));
            return true;
        }
        case Form::POP_Rv:
            pop_into(r8d);
            mov(R16(d.reg), r8w);
            return true;
        case Form::POP_Sw:
            pop_into(r8d);
            set_sreg(d.reg, r8d);
            return true;
        case Form::CBW:
            movsx(eax, R8(0));
            mov(R16(reg::AX), ax);
            return true;
        case Form::CWD:
            movsx(eax, R16(reg::AX));
            sar(eax, 15);
            mov(R16(reg::DX), ax);
            return true;
        case Form::XLAT:
            offset_ = linear_ = -1;
            movzx(esi, R16(reg::BX));
            movzx(eax, R8(0));
            add(si, ax);
            to_linear(d.seg);
            load8(r8d);
            set_reg8(0, r8b);
            return true;
        case Form::LES_GvMp:
        case Form::LDS_GvMp:
            ea(d);
            load16(r8d);
            advance(2);
            load16(r9d);
            mov(R16(d.reg), r8w);
            set_sreg(f == Form::LES_GvMp ? reg::ES : reg::DS, r9d);
            return true;

        // ---- jumps, loops, calls, returns ----
        case Form::JO:
        case Form::JNO:
        case Form::JB:
        case Form::JNB:
        case Form::JZ:
        case Form::JNZ:
        case Form::JBE:
        case Form::JA:
        case Form::JS:
        case Form::JNS:
        case Form::JP:
        case Form::JNP:
        case Form::JL:
        case Form::JNL:
        case Form::JLE:
        case Form::JG: {
            const std::uint16_t target = std::uint16_t(next + d.imm);
            const unsigned cc = unsigned(f) - unsigned(Form::JO);
            if (direct) {  // on the flags the record before left in the host
                const Pending taken = pending_;
                Pending on = pending_;
                on.mask &= fall_[i];  // the fields the records after the jump still need
                host_jcc(cc, leave_to(i, at, target, taken));
                make_flags(on);
                pending_ = {};
            } else {
                condition(cc, leave_to(i, at, target));
            }
            return true;
        }
        case Form::LOOPNZ:
        case Form::LOOPZ:
        case Form::LOOP:
        case Form::JCXZ: {
            const std::uint16_t target = std::uint16_t(next + d.imm);
            Label& taken = leave_to(i, at, target);
            if (f == Form::JCXZ) {
                cmp(R16(reg::CX), 0);
                je(taken, T_NEAR);
            } else if (f == Form::LOOP) {
                sub(R16(reg::CX), 1);
                jne(taken, T_NEAR);
            } else {
                Label& skip = label();
                sub(R16(reg::CX), 1);
                je(skip, T_NEAR);
                cmp(word[rbx + L_.zr], 0);
                f == Form::LOOPNZ ? jne(taken, T_NEAR) : je(taken, T_NEAR);
                L(skip);
            }
            return true;
        }
        case Form::JMP_Jv:
        case Form::JMP_Jb:
            leave_now(i, at, std::uint16_t(next + d.imm));
            return true;
        case Form::CALL_Jv: {
            const std::uint16_t target = std::uint16_t(next + d.imm);
            push_slot();
            mov(r8d, next);
            store16(r8d, stored(target));
            leave_now(i, at, target);
            return true;
        }
        case Form::RET:
        case Form::RET_Iw:
            pop_into(r9d, d.imm);
            leave_now(i, at, r9d);
            return true;
        case Form::CALL_Ev_r:
        case Form::CALL_Ev_m:
            if (f == Form::CALL_Ev_m) {
                ea(d);
                load16(r9d);
            } else {
                movzx(r9d, R16(d.rm));
            }
            push_slot();
            mov(r8d, next);
            store16(r8d, stored_exit(i, at, r9d));
            leave_now(i, at, r9d);
            return true;
        case Form::JMP_Ev_r:
        case Form::JMP_Ev_m:
            if (f == Form::JMP_Ev_m) {
                ea(d);
                load16(r9d);
            } else {
                movzx(r9d, R16(d.rm));
            }
            leave_now(i, at, r9d);
            return true;

        // ---- far transfers: CS and its base as set_sreg() sets them ----
        case Form::JMPF_Ap:
            mov(edi, d.imm2);
            set_sreg(reg::CS, edi);
            leave_far_now(i, at, d.imm2, d.imm);
            return true;
        case Form::CALLF_Ap:
            mov(edi, d.imm2);
            mov(r9d, d.imm);
            far_call(i, at, next, edi, r9d);
            at_output_trap(i, at, next);
            leave_far_now(i, at, d.imm2, d.imm);
            return true;
        case Form::CALLF_Mp:
        case Form::JMPF_Mp:
            // The pointer is read before anything is pushed.
            ea(d);
            load16(r9d);
            advance(2);
            load16(edi);
            if (f == Form::CALLF_Mp) {
                far_call(i, at, next, edi, r9d);
                at_output_trap(i, at, next);
            } else {
                set_sreg(reg::CS, edi);
            }
            leave_now(i, at, r9d, true);
            return true;
        case Form::RETF:
        case Form::RETF_Iw:
            pop_into(r9d);
            pop_into(edi, d.imm);
            set_sreg(reg::CS, edi);
            leave_now(i, at, r9d, true);
            return true;

        // ---- strings without REP ----
        case Form::MOVSB:
        case Form::MOVSW:
        case Form::STOSB:
        case Form::STOSW:
        case Form::LODSB:
        case Form::LODSW: {
            const bool b8 = f == Form::MOVSB || f == Form::STOSB || f == Form::LODSB;
            const Operand8or16 m{true, b8, 0}, acc{false, b8, 0};
            const bool reads = f != Form::STOSB && f != Form::STOSW;
            const bool writes = f != Form::LODSB && f != Form::LODSW;
            if (reads) {
                offset_ = linear_ = -1;
                movzx(esi, R16(reg::SI));
                to_linear(d.seg);
                get(m, r8d);
            } else {
                get(acc, r8d);
            }
            string_step(!b8);
            if (reads) add(R16(reg::SI), ax);
            if (!writes) {
                set(acc, r8d, nullptr);
                return true;
            }
            offset_ = linear_ = -1;
            movzx(esi, R16(reg::DI));
            to_linear(reg::ES);
            add(R16(reg::DI), ax);
            set(m, r8d, &stored(next));
            return true;
        }

        // ---- shifts ----
        case Form::SHIFT_Eb_r:
        case Form::SHIFT_Eb_m:
        case Form::SHIFT_Ev_r:
        case Form::SHIFT_Ev_m: {
            const bool b8 = f == Form::SHIFT_Eb_r || f == Form::SHIFT_Eb_m;
            const bool m = f == Form::SHIFT_Eb_m || f == Form::SHIFT_Ev_m;
            const Operand8or16 o = E(d, b8, m);
            if (m) ea(d);
            get(o, r9d);
            const Reg& v = b8 ? static_cast<const Reg&>(r9b) : static_cast<const Reg&>(r9w);
            if (d.aux == 4) {
                shl(v, 1);
            } else if (d.aux == 5) {
                shr(v, 1);
            } else {
                sar(v, 1);
            }
            // By 1 the host's CF and OF are the 8086's; AF is cleared as the core does. A store
            // into memory clobbers the host flags, so they are made before it.
            flags_of(Pending::shift, need, r9d, b8, !m);
            set(o, r9d, m ? &stored(next) : nullptr);
            if (!m) host_flags_ = host_flags;
            return true;
        }
        case Form::SHIFT_EbCL_r:
        case Form::SHIFT_EbCL_m:
        case Form::SHIFT_EvCL_r:
        case Form::SHIFT_EvCL_m: {
            const bool b8 = f == Form::SHIFT_EbCL_r || f == Form::SHIFT_EbCL_m;
            const bool m = f == Form::SHIFT_EbCL_m || f == Form::SHIFT_EvCL_m;
            const unsigned W = b8 ? 8 : 16;
            const Operand8or16 o = E(d, b8, m);
            Label& done = label();
            if (m) ea(d);
            movzx(ecx, R8(2));
            if (model_ == Model::i80186) and_(ecx, 31);
            test(ecx, ecx);
            jz(done, T_NEAR);  // no change at all
            cmp(ecx, W);
            ja(before(), T_NEAR);  // counts past the width step by step, in the engine
            get(o, r9d);
            if (d.aux == 7) b8 ? movsx(r9d, r9b) : movsx(r9d, r9w);
            if (d.aux == 4) {  // SHL: CF the bit shifted out, OF the top bit against CF
                shl(r9d, cl);
                if (need & (fCF | fOF)) {
                    mov(r10d, r9d);
                    shr(r10d, W);
                    and_(r10d, 1);
                    if (need & fCF) mov(flag(L_.cf), r10d);
                    if (need & fOF) {
                        mov(r11d, r9d);
                        shr(r11d, W - 1);
                        xor_(r11d, r10d);
                        and_(r11d, 1);
                        mov(flag(L_.of), r11d);
                    }
                }
            } else {  // SHR SAR: all but the last step, then the last for CF
                dec(ecx);
                d.aux == 5 ? shr(r9d, cl) : sar(r9d, cl);
                if (need & fCF) {
                    mov(r10d, r9d);
                    and_(r10d, 1);
                    mov(flag(L_.cf), r10d);
                }
                if (need & fOF) {
                    if (d.aux == 5) {
                        mov(r11d, r9d);
                        shr(r11d, W - 1);
                        and_(r11d, 1);
                        mov(flag(L_.of), r11d);
                    } else {
                        mov(flag(L_.of), 0);
                    }
                }
                d.aux == 5 ? shr(r9d, 1) : sar(r9d, 1);
            }
            if (need & fAF) mov(flag(L_.af), 0);
            szp(need, r9d, b8);
            set(o, r9d, m ? &stored(next) : nullptr);
            L(done);
            return true;
        }

        // ---- group 3 ----
        case Form::GRP3_Eb_r:
        case Form::GRP3_Eb_m:
        case Form::GRP3_Ev_r:
        case Form::GRP3_Ev_m: {
            const bool b8 = f == Form::GRP3_Eb_r || f == Form::GRP3_Eb_m;
            const bool m = f == Form::GRP3_Eb_m || f == Form::GRP3_Ev_m;
            const Operand8or16 o = E(d, b8, m);
            const bool i186 = model_ == Model::i80186;
            if (m) ea(d);
            switch (d.aux) {
                case 0:
                case 1:  // TEST
                    get(o, r9d);
                    b8 ? and_(r9b, d.imm & 0xFFu) : and_(r9w, imm16(d.imm));
                    logic_flags(need, r9d, b8, true);
                    host_flags_ = host_flags;
                    break;
                case 2:  // NOT
                    get(o, r9d);
                    not_(r9d);
                    set(o, r9d, m ? &stored(next) : nullptr);
                    break;
                case 3:  // NEG
                    get(o, r9d);
                    b8 ? neg(r9b) : neg(r9w);
                    arith_flags(need, r9d, b8, !m);
                    set(o, r9d, m ? &stored(next) : nullptr);
                    if (!m) host_flags_ = host_flags;
                    break;
                case 4:
                case 5:  // MUL IMUL: CF = OF = the high half is more than the extension
                    get(o, r8d);
                    if (b8) {
                        movzx(eax, R8(0));
                        d.aux == 4 ? mul(r8b) : imul(r8b);
                    } else {
                        movzx(eax, R16(reg::AX));
                        d.aux == 4 ? mul(r8w) : imul(r8w);
                    }
                    if (need & fCF) setc(flag8(L_.cf));
                    if (need & fOF) seto(flag8(L_.of));
                    mov(R16(reg::AX), ax);
                    if (b8) {
                        mov(r9d, eax);
                        shr(r9d, 8);
                    } else {
                        mov(R16(reg::DX), dx);
                        movzx(r9d, dx);
                    }
                    szp(need, r9d, b8);
                    break;
                case 6:  // DIV: a zero divisor or a quotient too large goes to the engine
                    get(o, r8d);
                    if (b8) {
                        movzx(eax, R16(reg::AX));
                        mov(ecx, eax);
                        shr(ecx, 8);
                        cmp(ecx, r8d);
                        jae(before(), T_NEAR);
                        div(r8b);
                        mov(R16(reg::AX), ax);
                    } else {
                        movzx(eax, R16(reg::AX));
                        movzx(edx, R16(reg::DX));
                        cmp(edx, r8d);
                        jae(before(), T_NEAR);
                        div(r8w);
                        mov(R16(reg::AX), ax);
                        mov(R16(reg::DX), dx);
                    }
                    break;
                default: {  // IDIV, in a wider host division that cannot overflow
                    get(o, r8d);
                    Label& out = before();
                    if (b8) {
                        movsx(eax, R16(reg::AX));
                        movsx(ecx, r8b);
                        test(ecx, ecx);
                        jz(out, T_NEAR);
                        cdq();
                        idiv(ecx);
                        cmp(eax, 127);
                        jg(out, T_NEAR);
                        cmp(eax, i186 ? -128 : -127);
                        jl(out, T_NEAR);
                        mov(ah, dl);  // AL and AH as one word
                        mov(R16(reg::AX), ax);
                    } else {
                        movzx(eax, R16(reg::AX));
                        movzx(ecx, R16(reg::DX));
                        shl(ecx, 16);
                        or_(eax, ecx);
                        movsxd(rax, eax);
                        movsx(rcx, r8w);
                        test(rcx, rcx);
                        jz(out, T_NEAR);
                        cqo();
                        idiv(rcx);
                        cmp(rax, 32767);
                        jg(out, T_NEAR);
                        cmp(rax, i186 ? -32768 : -32767);
                        jl(out, T_NEAR);
                        mov(R16(reg::AX), ax);
                        mov(R16(reg::DX), dx);
                    }
                    break;
                }
            }
            return true;
        }

        // ---- flags ----
        case Form::CMC:
            xor_(flag(L_.cf), 1);
            return true;
        case Form::CLC:
        case Form::STC:
            mov(flag(L_.cf), f == Form::STC ? 1 : 0);
            return true;
        case Form::CLD:
        case Form::STD:
            mov(flag(L_.df), f == Form::STD ? 1 : 0);
            return true;
        case Form::CLI:
        case Form::STI:
            mov(flag(L_.if_), f == Form::STI ? 1 : 0);
            return true;
        default:
            return false;
    }
}

NativeCode Emitter::translate(const Block& block, std::uint16_t ip) {
    // The leading records the translator covers, and the flags each has to set.
    const unsigned n = block.count;
    Effect effects[max_block_instructions];
    unsigned k = 0;
    while (k < n) {
        effects[k] = effect_of(block.op[k]);
        if (!effects[k].covered) break;
        ++k;
        if (transfers(block.op[k - 1].form)) break;
    }
    if (k == 0) return nullptr;
    // need: the fields live after each record; fall: those live where it goes on to the next
    // record (a conditional jump not taken).
    unsigned need[max_block_instructions], fall[max_block_instructions];
    unsigned live = fALL;  // everything is live where the host code ends
    for (unsigned i = k; i-- > 0;) {
        const Effect& e = effects[i];
        fall[i] = live;
        if (e.after) live = fALL;
        need[i] = live;
        live = (live & ~e.def) | e.use;
        if (e.before) live = fALL;
    }

    labels_.clear();
    cold_.clear();
    host_flags_ = no_host_flags;
    pending_ = {};
    fall_ = fall;
    epilogue_ = &label();
    const NativeCode code = getCurr<NativeCode>();
    block_ = &block;
    entry_ip_ = ip;
    cs_base_ = block.linear - ip;
    push(rbx);
    push(r12);
    push(r13);
    push(r14);
    mov(rbx, rdi);
    mov(r12, rsi);
    mov(r13, rdx);
    mov(r14, rcx);
    // The body, where the host code of another block goes on into this one.
    const std::size_t body = std::size_t(getCurr() - reinterpret_cast<const std::uint8_t*>(code));
    assert(body_offset_ == 0 || body_offset_ == body);
    body_offset_ = body;
    std::uint16_t at = ip, last = ip;
    for (unsigned i = 0; i < k; ++i) {
        if (!emit(block, i, at, need[i])) {  // effect_of() and emit() cover the same forms
            assert(!"a covered record has no translation");
            return nullptr;
        }
        last = at;
        at = std::uint16_t(at + block.op[i].len);
    }
    make_flags(pending_), pending_ = {};
    if (k == n && !transfers(block.op[k - 1].form)) {
        leave_now(k - 1, last, at);  // the block ends here: on to the next
    } else if (k < n) {
        mov(rax, native_exit(NativeExit::resume, k, entry_ip_, at));
    }
    L(*epilogue_);
    pop(r14);
    pop(r13);
    pop(r12);
    pop(rbx);
    ret();
    // Cold code may add cold code of its own.
    for (std::size_t i = 0; i < cold_.size(); ++i) {
        auto f = std::move(cold_[i]);
        f();
    }
    cold_.clear();
    labels_.clear();
    epilogue_ = nullptr;
    align(16);
    return code;
}

bool host_has_lahf() {
    unsigned a, b, c, d;
    return __get_cpuid(0x80000001, &a, &b, &c, &d) && (c & 1);
}

}  // namespace

struct Translator::Impl {
    std::size_t bytes;
    Model model;
    Layout layout;
    std::unique_ptr<Emitter> code;
    bool full = false;
    bool failed = false;  // the host gave no code buffer, or would not change its protection
};

bool Translator::available() {
    static const bool ok = host_has_lahf();
    return ok;
}

Translator::Translator(std::size_t buffer_bytes) : impl_(new Impl{}) {
    impl_->bytes = buffer_bytes;
}

Translator::~Translator() = default;

NativeCode Translator::translate(const Cpu& cpu, const Block& block, std::uint16_t ip) {
    Impl& t = *impl_;
    if (t.failed) return nullptr;
    if (!t.code) {
        const auto at = [&](const void* p) {
            return int(reinterpret_cast<const char*>(p) - reinterpret_cast<const char*>(&cpu));
        };
        t.layout = {at(cpu.r_),   at(cpu.s_),   at(cpu.base_), at(&cpu.cf_),
                    at(&cpu.af_), at(&cpu.of_), at(&cpu.df_),  at(&cpu.if_),
                    at(&cpu.zr_), at(&cpu.sr_), at(&cpu.pr_),  at(&cpu.output_trap_)};
        t.model = cpu.model();
        try {
            t.code.reset(new Emitter(t.bytes, t.model, t.layout, cpu.decoded_.get(),
                                     &Cpu::output_trap_from_native));
        } catch (const Xbyak::Error&) {
            t.failed = true;
            return nullptr;
        }
    }
    Emitter& e = *t.code;
    const std::size_t room = max_frame_code + max_record_code * block.count;
    if (e.getSize() + room > t.bytes) {
        t.full = true;
        return nullptr;
    }
    // The buffer is writable only while code is assembled into it, executable only after.
    // Should the protection not change, every translation goes (the engine empties the buffer
    // when it is full) and none is made again.
    if (!e.setProtectModeRW(false)) {
        t.failed = t.full = true;
        return nullptr;
    }
    NativeCode code = nullptr;
    try {
        code = e.translate(block, ip);
    } catch (const Xbyak::Error&) {
        // Every covered record assembles; builds with assertions stop here if one does not.
        assert(!"a covered record did not assemble");
        code = nullptr;
    }
    if (!e.setProtectModeRE(false)) {
        t.failed = t.full = true;
        return nullptr;
    }
    return code;
}

bool Translator::full() const {
    return impl_->full;
}

void Translator::clear() {
    impl_->code.reset();
    impl_->full = false;
}

#else  // not an x86-64 host: nothing is translated

struct Translator::Impl {};
bool Translator::available() {
    return false;
}
Translator::Translator(std::size_t) {}
Translator::~Translator() = default;
NativeCode Translator::translate(const Cpu&, const Block&, std::uint16_t) {
    return nullptr;
}
bool Translator::full() const {
    return false;
}
void Translator::clear() {}

#endif

}  // namespace zv::i8086
