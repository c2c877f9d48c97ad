// Decoding for the predecoded engine: an instruction's bytes turned once into a record that
// names the handler form and holds the operands ready to use (register numbers, the offset of
// a memory operand as two registers and a displacement, its segment, the immediates). A
// record is only valid for the bytes it keeps; the engine compares them with memory before
// every use.
#pragma once

#include <cstdint>

#include "platform/cpu/i8086/cpu.h"

namespace zv::i8086 {

struct NativeContext;

// The handler forms, in the names of the operand notation: E a ModR/M operand (_r its register
// form, _m its memory form), G the reg field's register, I an immediate, b byte, v word, R a
// register in the opcode, S a segment register, J a relative target, A a far address, M a
// memory operand, O a direct offset. `plain` hands the instruction to the interpreter;
// `miss` decodes, `next_block` closes a block that ends without a transfer of control.
// clang-format off
#define ZV_ALU_FORM_LIST(X, OP) \
    X(OP##_EbGb_r) X(OP##_EbGb_m) X(OP##_EvGv_r) X(OP##_EvGv_m) \
    X(OP##_GbEb_r) X(OP##_GbEb_m) X(OP##_GvEv_r) X(OP##_GvEv_m) \
    X(OP##_ALIb) X(OP##_AXIv) \
    X(OP##_EbIb_r) X(OP##_EbIb_m) X(OP##_EvIv_r) X(OP##_EvIv_m)
#define ZV_FORM_LIST(X) \
    /* the engine */ X(miss) X(next_block) X(plain) \
    ZV_ALU_FORM_LIST(X, ADD) ZV_ALU_FORM_LIST(X, OR) ZV_ALU_FORM_LIST(X, ADC) ZV_ALU_FORM_LIST(X, SBB) \
    ZV_ALU_FORM_LIST(X, AND) ZV_ALU_FORM_LIST(X, SUB) ZV_ALU_FORM_LIST(X, XOR) ZV_ALU_FORM_LIST(X, CMP) \
    X(TEST_EbGb_r) X(TEST_EbGb_m) X(TEST_EvGv_r) X(TEST_EvGv_m) X(TEST_ALIb) X(TEST_AXIv) \
    X(XCHG_EbGb_r) X(XCHG_EbGb_m) X(XCHG_EvGv_r) X(XCHG_EvGv_m) X(XCHG_AXRv) X(NOP) \
    X(MOV_EbGb_r) X(MOV_EbGb_m) X(MOV_EvGv_r) X(MOV_EvGv_m) X(MOV_GbEb_r) X(MOV_GbEb_m) \
    X(MOV_GvEv_r) X(MOV_GvEv_m) X(MOV_EvSw_r) X(MOV_EvSw_m) X(LEA_GvM) X(MOV_SwEv_r) X(MOV_SwEv_m) \
    X(POP_Ev_r) X(POP_Ev_m) X(MOV_ALOb) X(MOV_AXOv) X(MOV_ObAL) X(MOV_OvAX) \
    X(MOV_RbIb) X(MOV_RvIv) X(MOV_EbIb_r) X(MOV_EbIb_m) X(MOV_EvIv_r) X(MOV_EvIv_m) \
    X(INC_Rv) X(DEC_Rv) X(PUSH_Rv) X(POP_Rv) X(PUSH_Sw) X(POP_Sw) \
    X(CBW) X(CWD) X(PUSHF) X(SAHF) X(LAHF) X(XLAT) \
    X(JO) X(JNO) X(JB) X(JNB) X(JZ) X(JNZ) \
    X(JBE) X(JA) X(JS) X(JNS) X(JP) X(JNP) \
    X(JL) X(JNL) X(JLE) X(JG) \
    X(MOVSB) X(MOVSW) X(STOSB) X(STOSW) X(LODSB) X(LODSW) \
    X(STRING_b) X(STRING_v) \
    X(RET_Iw) X(RET) X(RETF_Iw) X(RETF) X(LES_GvMp) X(LDS_GvMp) \
    X(INT_Ib) X(INT3) X(INTO) \
    X(SHIFT_Eb_r) X(SHIFT_Eb_m) X(SHIFT_Ev_r) X(SHIFT_Ev_m) X(SHIFT_EbCL_r) X(SHIFT_EbCL_m) \
    X(SHIFT_EvCL_r) X(SHIFT_EvCL_m) \
    X(LOOPNZ) X(LOOPZ) X(LOOP) X(JCXZ) X(CALL_Jv) X(JMP_Jv) \
    X(JMP_Jb) X(JMPF_Ap) X(CALLF_Ap) \
    X(CMC) X(CLC) X(STC) X(CLI) X(STI) X(CLD) X(STD) \
    X(GRP3_Eb_r) X(GRP3_Eb_m) X(GRP3_Ev_r) X(GRP3_Ev_m) X(INC_Eb_r) X(INC_Eb_m) \
    X(DEC_Eb_r) X(DEC_Eb_m) X(INC_Ev_r) X(INC_Ev_m) X(DEC_Ev_r) X(DEC_Ev_m) \
    X(CALL_Ev_r) X(CALL_Ev_m) X(CALLF_Mp) X(JMP_Ev_r) X(JMP_Ev_m) X(JMPF_Mp) \
    X(PUSH_Ev_r) X(PUSH_Ev_m)
// clang-format on

enum class Form : std::uint8_t {
#define ZV_FORM_ENUM(name) name,
    ZV_FORM_LIST(ZV_FORM_ENUM)
#undef ZV_FORM_ENUM
        count
};

// Forms of one ALU operation, in ZV_ALU_FORM_LIST's order; operation n's start at
// ADD_EbGb_r + n * alu_form_count.
inline constexpr unsigned alu_form_count = 14;

// The longest instruction the engine keeps, prefixes included: its bytes fit one word.
inline constexpr unsigned max_decoded_length = 8;

struct Decoded {
    std::uint64_t bytes = 0;        // the instruction's bytes, zero past its end
    const void* handler = nullptr;  // the engine's handler for `form`
    std::uint16_t disp = 0;         // displacement of the memory operand (or its direct offset)
    std::uint16_t imm = 0;          // immediate, relative target, count or far offset
    std::uint16_t imm2 = 0;         // far segment; the opcode of a string instruction
    std::uint8_t len = 1;           // bytes, prefixes included
    std::uint8_t rest = 0;  // records of the block after this one, the closing one not counted
    std::uint8_t reg = 0, rm = 0;       // registers (byte offsets in the register file for bytes)
    std::uint8_t base1 = 8, base2 = 8;  // the registers summed into the offset (8: none)
    std::uint8_t seg = 0;               // segment register of the memory operand or string source
    std::int8_t seg_override = -1;      // a segment prefix, or -1 (for string instructions)
    std::uint8_t aux = 0;  // reg field of a group; the REP prefix of a string instruction
    Form form = Form::miss;
};

// The code map marks every byte that a cached block was decoded from (marks stay when the
// block leaves the cache); its slack past the end of memory lets a word be read at FFFFFh.
inline constexpr std::uint32_t code_map_slack = 8;

// Blocks in the engine's direct-mapped cache, and the slot of the block at a linear address.
inline constexpr std::uint32_t cache_blocks = 1u << 10;
constexpr std::uint32_t slot_of(std::uint32_t linear) {
    return (linear ^ (linear >> 10)) & (cache_blocks - 1);
}
// Code segments up to F000h never reach the 1 MB wrap from an IP up to FFA0h, so a whole
// block and the bytes the predecoder reads past it lie in memory without a wrap; code at a
// higher IP goes to the interpreter.
inline constexpr std::uint16_t max_cached_cs = 0xF000;
inline constexpr std::uint16_t max_cached_ip = 0xFFA0;

inline constexpr unsigned max_block_instructions = 24;
inline constexpr unsigned max_block_bytes = 64;

// A decoded block: its bytes, then its records, closed by a record that looks the next block
// up (unless its last instruction transfers control itself).
struct Block {
    std::uint64_t code[max_block_bytes / 8] = {};  // the block's bytes, zero past code_bytes
    std::uint64_t checked = 0;   // the code epoch in which the bytes were last found unchanged
    std::uint32_t linear = ~0u;  // where the block starts
    std::uint8_t code_bytes = 1;
    std::uint8_t code_words = 1;       // words of `code` in use
    std::uint8_t count = 1;            // instructions, the budget a run of the whole block takes
    std::uint64_t last_word_mask = 0;  // the bytes of the last word that belong to the block
    // The translated engine: the handler of the first record while the first record's own slot
    // leads to the counting of starts or to the host code; the host code of the leading records
    // (made for an entry at native_ip), and the starts counted so far.
    const void* entry = nullptr;
    std::uint64_t (*native)(Cpu*, std::uint8_t*, const std::uint8_t*, NativeContext*) = nullptr;
    std::uint16_t native_ip = 0;
    std::uint16_t starts = 0;
    // What host code that goes on into this block compares in one step: native_ip + 10000h
    // while `native` is set, 0 while it is not.
    std::uint32_t native_key = 0;
    Decoded op[max_block_instructions + 1];
};

// Decodes the instruction at `code` (at least max_decoded_length readable bytes) for the model.
// Returns the record with form `plain` for what the interpreter has to run; its length then
// covers the bytes that decided it.
Decoded predecode(Model model, const std::uint8_t* code);

}  // namespace zv::i8086
