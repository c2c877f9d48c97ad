// The predecoded engine. Code is decoded into blocks: straight runs of instructions (through
// conditional jumps not taken) up to a transfer of control, at most max_block_instructions
// and max_block_bytes long, kept in a
// direct-mapped cache by the linear address they start at. Before a block runs, the bytes in
// memory at CS:IP are compared with the bytes it was decoded from, so code that a module or
// the host rewrites is decoded again and a block never runs for other bytes; a store into the
// running block ends it after the storing instruction, and the rest is looked up afresh.
// Inside a block each handler ends with the jump to the next record's handler (direct
// threading). Instructions the predecoder leaves `plain`, code near the end of a segment or of
// the address space, and single-stepping go to the interpreter, which keeps the budget,
// faults and hooks exactly as a run of its own would. The translated engine is this engine
// with the blocks that have started a few times entered through host code (translate.cpp),
// which hands back to the handlers wherever it stops.
#include <cstdint>
#include <cstring>
#include <exception>
#include <utility>

#include "platform/cpu/i8086/access.h"
#include "platform/cpu/i8086/alu.h"
#include "platform/cpu/i8086/cpu.h"
#include "platform/cpu/i8086/decode.h"
#include "platform/cpu/i8086/translate.h"

namespace zv::i8086 {

using namespace reg;

namespace {

// True when one of the `n` (1 or 2) bytes at `mark` of the code map is marked.
[[gnu::always_inline]] inline bool code_marked(const std::uint8_t* mark, unsigned n) {
    if (n == 1) return *mark != 0;
    std::uint16_t two;
    std::memcpy(&two, mark, sizeof two);
    return two != 0;
}
// True when the bytes at `code` are the block's: the words compared without a loop.
[[gnu::always_inline]] inline bool holds(const Block& b, const std::uint8_t* code) {
    auto differs = [&](unsigned i) {
        std::uint64_t word;
        std::memcpy(&word, code + 8 * i, sizeof word);
        return word ^ b.code[i];
    };
    const unsigned last = b.code_words - 1u;
    std::uint64_t diff = differs(last) & b.last_word_mask;
    switch (last) {
        case 7:
            diff |= differs(6);
            [[fallthrough]];
        case 6:
            diff |= differs(5);
            [[fallthrough]];
        case 5:
            diff |= differs(4);
            [[fallthrough]];
        case 4:
            diff |= differs(3);
            [[fallthrough]];
        case 3:
            diff |= differs(2);
            [[fallthrough]];
        case 2:
            diff |= differs(1);
            [[fallthrough]];
        case 1:
            diff |= differs(0);
            break;
        default:
            break;
    }
    return diff == 0;
}

// Forms after which a block ends: the unconditional transfers of control and what runs out
// of line.
constexpr bool ends_block(Form f) {
    switch (f) {
        case Form::plain:
        case Form::STRING_b:
        case Form::STRING_v:
        case Form::RET_Iw:
        case Form::RET:
        case Form::RETF_Iw:
        case Form::RETF:
        case Form::INT_Ib:
        case Form::INT3:
        case Form::CALL_Jv:
        case Form::JMP_Jv:
        case Form::JMP_Jb:
        case Form::JMPF_Ap:
        case Form::CALLF_Ap:
        case Form::CALL_Ev_r:
        case Form::CALL_Ev_m:
        case Form::CALLF_Mp:
        case Form::JMP_Ev_r:
        case Form::JMP_Ev_m:
        case Form::JMPF_Mp:
            return true;
        default:  // conditional jumps and loops go on in the block when not taken
            return false;
    }
}
// The record of an INT imm8 alone in its block, as the output trap runs it after a far call.
constexpr Decoded trap_int = [] {
    Decoded x;
    x.len = 2;
    x.form = Form::INT_Ib;
    return x;
}();
}  // namespace

void Cpu::prepare_cache() {
    if (!decoded_) {
        decoded_.reset(new Block[cache_blocks]);
        code_map_storage_.reset(new std::uint8_t[memory_size + code_map_slack + 4096]());
        // The map lies half a page away from the guest memory's place in a page: the engines
        // look at the map right after each store into memory at the same offset, and a load
        // whose address matches a pending store's in its low 12 bits waits for that store.
        const auto memory = reinterpret_cast<std::uintptr_t>(mem_);
        const auto storage = reinterpret_cast<std::uintptr_t>(code_map_storage_.get());
        code_map_ = code_map_storage_.get() + ((memory + 2048 - storage) & 4095);
    }
    // The translated engine enters a block through its first record's slot, which counts the
    // block's starts and then leads to its host code; blocks decoded for the other engine go.
    for (std::uint32_t i = 0; i < cache_blocks; ++i) decoded_[i].linear = ~0u;
    cache_engine_ = engine_;
    translating_ = engine_ == Engine::translated && Translator::available();
}

void Cpu::run_predecoded() {
    static void* const handlers[] = {
#define ZV_FORM_LABEL(name) &&name,
        ZV_FORM_LIST(ZV_FORM_LABEL)
#undef ZV_FORM_LABEL
    };
    static_assert(sizeof handlers / sizeof handlers[0] == size_t(Form::count));
    if (tf_ || s_[CS] > max_cached_cs) return;
    if (cache_engine_ != engine_) [[unlikely]]
        prepare_cache();
    Block* const cache = decoded_.get();
    const bool translating = translating_;
    std::uint8_t* const code_map = code_map_;
    // After a write the engine did not see, each block's bytes are compared again once.
    std::uint64_t epoch = code_epoch_;
    if (code_unchecked_) ++epoch, code_unchecked_ = false;
    Block* block = cache;
    const std::uint8_t* const mem = reinterpret_cast<const std::uint8_t*>(mem_);
    // The budget: a block takes its whole count when it starts, and gives back what it did
    // not run when it ends early (a branch taken, out-of-line work, a store into its code).
    std::int64_t left = remaining_;
    std::int64_t refund = 0;  // what a block ended by a store into its code gives back
    // After a store into the running block, the record of the storing instruction is copied
    // here and the one after it settles instead of running the rest of the block.
    // (Left uninitialised: the copy is made only then.)
    union StopRecords {
        Decoded op[2];
        StopRecords() {}
    } stop;
    std::uint16_t ip = ip_;
    // IP of the instruction in progress, as instruction_ip() gives it: set where a run may
    // end (a block's entry, a transfer, out-of-line work, settle) rather than at every one.
    std::uint16_t at = start_ip_;
    std::uint32_t cs_base = base_[CS];
    const Decoded* d;
    std::uint32_t linear = 0;

// Looks the block at CS:IP up and runs its first instruction. The budget is counted as the
// interpreter counts it, one per instruction with its prefixes: a block runs only when the
// budget covers all of it; otherwise the interpreter runs one instruction at a time, so that
// a run stops after exactly the budget.
#define ZV_DISPATCH()                                                        \
    do {                                                                     \
        if (ip > max_cached_ip) [[unlikely]]                                 \
            goto short_budget;                                               \
        linear = cs_base + ip;                                               \
        block = &cache[slot_of(linear)];                                     \
        if (block->linear != linear || block->checked != epoch) [[unlikely]] \
            goto check_block;                                                \
        if (left < block->count) [[unlikely]]                                \
            goto short_budget;                                               \
        ZV_ENTER();                                                          \
    } while (0)
// Runs the block at `block`, whose whole budget is there.
#define ZV_ENTER()            \
    do {                      \
        d = block->op;        \
        left -= block->count; \
        at = ip;              \
        goto * d->handler;    \
    } while (0)
// The next instruction of the block.
#define ZV_NEXT()                        \
    do {                                 \
        ip = std::uint16_t(ip + d->len); \
        ++d;                             \
        goto * d->handler;               \
    } while (0)
// After a store of `n` bytes at linear address `at` (offset `off`): one into a byte that
// decoded code came from starts a new code epoch, and one into the running block also ends
// the block after the storing instruction: its record moves to `stop`, so that the next
// ZV_NEXT goes to settle, which gives the rest of the block's budget back and looks the rest
// of the code up afresh. A word at offset FFFFh or at the top of memory counts as such a
// store.
#define ZV_STORED(at, off, n)                                                               \
    do {                                                                                    \
        const std::uint32_t a_ = (at)&0xFFFFF;                                              \
        const bool wraps_ = (n) == 2 && ((off) == 0xFFFF || a_ == 0xFFFFF);                 \
        if (code_marked(code_map + a_, n) || wraps_) [[unlikely]] {                         \
            ++epoch;                                                                        \
            if ((wraps_ ||                                                                  \
                 std::uint32_t(a_ + (n)-1 - block->linear) < block->code_bytes + (n)-1u) && \
                d != stop.op) {                                                             \
                stop.op[0] = *d, stop.op[1].len = d->len, stop.op[1].handler = &&settle;    \
                refund = d->rest, d = stop.op;                                              \
            }                                                                               \
        }                                                                                   \
    } while (0)
// Runs out-of-line work with the state where the rest of the core expects it: IP past the
// instruction, the instruction's own IP for faults, the budget in remaining_ (with what the
// block does not run after it given back). The work may
// end the run, move CS or set TF; the interpreter takes over single steps. Work that may
// have written code (the string instructions, an interrupt through the vector table, a hook
// that wrote memory) sets code_unchecked_.
#define ZV_CALL(call)                                          \
    do {                                                       \
        at = start_ip_ = ip;                                   \
        ip_ = std::uint16_t(ip + d->len);                      \
        remaining_ = left + d->rest;                           \
        call;                                                  \
        if (code_unchecked_) ++epoch, code_unchecked_ = false; \
        ip = ip_;                                              \
        left = remaining_;                                     \
        if (tf_ || s_[CS] > max_cached_cs) [[unlikely]]        \
            goto leave;                                        \
        cs_base = base_[CS];                                   \
    } while (0)
// After a far return: the host's return trap at CS:IP ends the run as its INT does (counted,
// IP past it), without the lookup of its block, where its bytes are there, the budget covers
// it and the engine would run it (so its bytes lie below the 1 MB wrap).
#define ZV_AT_RETURN_TRAP()                                                                      \
    do {                                                                                         \
        if (cs_base + ip == return_trap_ && ip <= max_cached_ip && left > 0 &&                   \
            mem[return_trap_] == 0xCD && mem[return_trap_ + 1] == return_vector_) [[unlikely]] { \
            remaining_ = left - 1;                                                               \
            end_run(StopReason::stopped, false);                                                 \
            at = ip, ip = std::uint16_t(ip + 2), left = 0;                                       \
            goto leave;                                                                          \
        }                                                                                        \
    } while (0)
// After a far call: the host's output trap at CS:IP runs at once, as the block of its INT
// would run it, where its bytes are there and the budget covers it.
#define ZV_AT_OUTPUT_TRAP()                                                         \
    do {                                                                            \
        if (cs_base + ip == output_trap_ && ip <= max_cached_ip && left > 0 &&      \
            mem[output_trap_] == 0xCD && mem[output_trap_ + 1] == output_vector_) { \
            --left;                                                                 \
            at = ip;                                                                \
            d = &trap_int;                                                          \
            goto output_trap;                                                       \
        }                                                                           \
    } while (0)
// After a far transfer.
#define ZV_CS_CHANGED()                          \
    do {                                         \
        if (s_[CS] > max_cached_cs) [[unlikely]] \
            goto leave;                          \
        cs_base = base_[CS];                     \
    } while (0)

    // Operands: a ModR/M register or memory operand of a byte or a word, the reg field's
    // register, the immediate.
    struct Reg8 {
        std::uint8_t& r;
        bool wrote = false;  // a register operand never holds code
        std::uint8_t get() const { return r; }
        void set(std::uint8_t v) { r = v; }
    };
    struct Reg16 {
        std::uint16_t& r;
        bool wrote = false;
        std::uint16_t get() const { return r; }
        void set(std::uint16_t v) { r = v; }
    };
    struct Mem8 {
        Cpu& cpu;
        std::uint32_t base;
        std::uint16_t off;
        bool wrote = false;
        std::uint8_t get() const { return cpu.load8(base, off); }
        void set(std::uint8_t v) { cpu.store8(base, off, v), wrote = true; }
    };
    struct Mem16 {
        Cpu& cpu;
        std::uint32_t base;
        std::uint16_t off;
        bool wrote = false;
        std::uint16_t get() const { return cpu.load16(base, off); }
        void set(std::uint16_t v) { cpu.store16(base, off, v), wrote = true; }
    };
#define ZV_EA std::uint16_t(r_[d->base1] + r_[d->base2] + d->disp)
#define ZV_G8 byte_reg(d->reg)
#define ZV_G16 r_[d->reg]
#define ZV_I8 std::uint8_t(d->imm)
#define ZV_I16 d->imm
// The register and memory forms of a handler on operand `e`.
#define ZV_Eb(form, ...)                                  \
    form##_r : {                                          \
        Reg8 e{byte_reg(d->rm)};                          \
        __VA_ARGS__;                                      \
        ZV_NEXT();                                        \
    }                                                     \
    form##_m : {                                          \
        Mem8 e{*this, base_[d->seg], ZV_EA};              \
        __VA_ARGS__;                                      \
        if (e.wrote) ZV_STORED(e.base + e.off, e.off, 1); \
        ZV_NEXT();                                        \
    }
#define ZV_Ev(form, ...)                                  \
    form##_r : {                                          \
        Reg16 e{r_[d->rm]};                               \
        __VA_ARGS__;                                      \
        ZV_NEXT();                                        \
    }                                                     \
    form##_m : {                                          \
        Mem16 e{*this, base_[d->seg], ZV_EA};             \
        __VA_ARGS__;                                      \
        if (e.wrote) ZV_STORED(e.base + e.off, e.off, 2); \
        ZV_NEXT();                                        \
    }
// PUSH inside a block (the stack may lie in the code).
#define ZV_PUSH(v)                                \
    do {                                          \
        r_[SP] = std::uint16_t(r_[SP] - 2);       \
        store16(base_[SS], r_[SP], v);            \
        ZV_STORED(base_[SS] + r_[SP], r_[SP], 2); \
    } while (0)
// The result of ALU operation n into `dest`, except for CMP.
#define ZV_ALU_INTO(n, T, dest, a, b) \
    do {                              \
        T r = alu<T>(n, a, b);        \
        if constexpr (n != CMP) dest; \
    } while (0)

    ZV_DISPATCH();

short_budget:  // less budget than the block takes, or code the cache does not keep
    if (left <= 0) goto leave;
    goto interpret_one;

leave:
    ip_ = ip;
    start_ip_ = at;
    remaining_ = left;
    code_epoch_ = epoch;
    return;

check_block:  // a block not yet checked in this epoch, or another block's slot
    if (left <= 0) goto leave;
    if (block->linear == linear && holds(*block, mem + linear)) {
        block->checked = epoch;
        if (left < block->count) goto interpret_one;
        ZV_ENTER();
    }
    goto decode_block;

settle:                               // a store hit the running block
    at = std::uint16_t(ip - d->len);  // the instruction just run
    left += refund;
    ZV_DISPATCH();

next_block:                                 // the block ended without a transfer of control
    at = std::uint16_t(ip - (d - 1)->len);  // the instruction just run, where a run may stop
    ZV_DISPATCH();

miss:  // not reached: a slot is decoded before its records run
    goto decode_block;
decode_block : {
    // Decode the block at CS:IP into its slot.
    Block& b = *block;
    unsigned bytes = 0, n = 0;
    for (;;) {
        Decoded x = predecode(model_, mem + linear + bytes);
        if (bytes + x.len > max_block_bytes) break;
        x.handler = handlers[unsigned(x.form)];
        b.op[n++] = x;
        bytes += x.len;
        if (ends_block(x.form) || n == block_limit_) break;
    }
    // The closing record, also after a transfer of control, which never reaches it.
    b.op[n] = Decoded{};
    b.op[n].handler = &&next_block;
    for (unsigned i = 0; i < n; ++i) b.op[i].rest = std::uint8_t(n - 1 - i);
    b.count = std::uint8_t(n);
    b.code_bytes = std::uint8_t(bytes);
    b.code_words = std::uint8_t((bytes + 7) / 8);
    b.last_word_mask = bytes % 8 ? (std::uint64_t(1) << (8 * (bytes % 8))) - 1 : ~std::uint64_t(0);
    for (unsigned i = 0; i < max_block_bytes / 8; ++i) b.code[i] = 0;
    std::memcpy(b.code, mem + linear, bytes);
    b.linear = linear;
    b.checked = epoch;
    b.entry = b.op[0].handler;
    b.native = nullptr;
    b.native_key = 0;
    b.starts = 0;
    if (translating) b.op[0].handler = &&count_starts;
    std::memset(code_map + linear, 1, bytes);
    if (left < b.count) goto interpret_one;
    ZV_ENTER();
}

count_starts : {  // the first record of a block not yet translated
    if (block->starts < translate_after_) {
        ++block->starts;
        goto * block->entry;
    }
    if (!translator_) translator_.reset(new Translator(code_buffer_));
    NativeCode code = translator_->translate(*this, *block, ip);
    if (!code && translator_->full()) {  // start the buffer afresh
        for (std::uint32_t i = 0; i < cache_blocks; ++i) {
            Block& b = cache[i];
            if (b.native) {
                b.native = nullptr, b.native_key = 0, b.starts = 0;
                b.op[0].handler = &&count_starts;
            }
        }
        translator_->clear();
        ++code_buffer_flushes_;
        code = translator_->translate(*this, *block, ip);
    }
    if (!code) {  // the first record is not one the translator covers
        block->op[0].handler = block->entry;
        goto * block->entry;
    }
    ++translations_;
    block->native = code;
    block->native_ip = ip;
    block->native_key = 0x10000u | ip;
    block->op[0].handler = &&run_native;
}
run_native : {  // the first record of a translated block
    if (ip != block->native_ip) [[unlikely]]
        goto * block->entry;
    // The host code may go on into the host code of the blocks it jumps to; it keeps the
    // budget, and says which block it ended in.
    NativeContext context{left, epoch, block};
    const std::uint64_t x =
        block->native(this, reinterpret_cast<std::uint8_t*>(mem_), code_map, &context);
    left = context.left;
    block = const_cast<Block*>(context.block);
    const unsigned i = unsigned(x >> 32) & 0xFF;
    ip = std::uint16_t(x);
    at = std::uint16_t(x >> 16);
    // Far transfers in the host code may have moved CS (into a block of another segment).
    switch (NativeExit(std::uint8_t(x >> 40))) {
        case NativeExit::resume:  // the engine runs record i on
            cs_base = base_[CS];
            d = block->op + i;
            goto*(i ? d->handler : block->entry);
        case NativeExit::thrown:  // the output trap's routine threw
            ip_ = ip, start_ip_ = at, remaining_ = left, code_epoch_ = epoch + 1;
            std::rethrow_exception(std::exchange(native_exception_, nullptr));
        case NativeExit::served:  // as after the engine's own out-of-line work
            if (code_unchecked_) ++epoch, code_unchecked_ = false;
            if (tf_ || s_[CS] > max_cached_cs) [[unlikely]]
                goto leave;
            cs_base = base_[CS];
            ZV_DISPATCH();
        case NativeExit::stored:  // as settle after a store into code
            ++epoch;
            [[fallthrough]];
        default:
            ZV_CS_CHANGED();
            ZV_AT_RETURN_TRAP();  // a far return or jump to the host's return trap
            ZV_DISPATCH();
    }
}

plain:  // an entry the interpreter runs
    ++left;
interpret_one : {
    // One instruction on the interpreter, as a run of budget 1; the rest of the budget waits.
    const std::int64_t rest = left - 1;
    ip_ = ip;
    remaining_ = 1;
    interpret();
    if (reason_ != StopReason::budget) {  // the instruction ended the run
        stolen_ += rest;
        remaining_ = 0;
        code_epoch_ = epoch + 1;
        return;
    }
    left = rest + remaining_;
    ip = ip_;
    at = start_ip_;
    ++epoch;
    if (tf_ || s_[CS] > max_cached_cs) goto leave;
    cs_base = base_[CS];
    ZV_DISPATCH();
}

// ---- ALU: ADD OR ADC SBB AND SUB XOR CMP in their seven forms ----
#define ZV_ALU(n, OP)                                                              \
    ZV_Eb(OP##_EbGb, ZV_ALU_INTO(n, std::uint8_t, e.set(r), e.get(), ZV_G8));      \
    ZV_Ev(OP##_EvGv, ZV_ALU_INTO(n, std::uint16_t, e.set(r), e.get(), ZV_G16));    \
    ZV_Eb(OP##_GbEb, ZV_ALU_INTO(n, std::uint8_t, ZV_G8 = r, ZV_G8, e.get()));     \
    ZV_Ev(OP##_GvEv, ZV_ALU_INTO(n, std::uint16_t, ZV_G16 = r, ZV_G16, e.get()));  \
    OP##_ALIb : ZV_ALU_INTO(n, std::uint8_t, byte_reg(0) = r, byte_reg(0), ZV_I8); \
    ZV_NEXT();                                                                     \
    OP##_AXIv : ZV_ALU_INTO(n, std::uint16_t, r_[AX] = r, r_[AX], ZV_I16);         \
    ZV_NEXT();                                                                     \
    ZV_Eb(OP##_EbIb, ZV_ALU_INTO(n, std::uint8_t, e.set(r), e.get(), ZV_I8));      \
    ZV_Ev(OP##_EvIv, ZV_ALU_INTO(n, std::uint16_t, e.set(r), e.get(), ZV_I16));
    ZV_ALU(ADD, ADD);
    ZV_ALU(OR, OR);
    ZV_ALU(ADC, ADC);
    ZV_ALU(SBB, SBB);
    ZV_ALU(AND, AND);
    ZV_ALU(SUB, SUB);
    ZV_ALU(XOR, XOR);
    ZV_ALU(CMP, CMP);
#undef ZV_ALU

    // ---- TEST, XCHG, MOV, LEA, POP r/m ----
    ZV_Eb(TEST_EbGb, alu<std::uint8_t>(AND, e.get(), ZV_G8));    // 84 TEST r/m8, r8
    ZV_Ev(TEST_EvGv, alu<std::uint16_t>(AND, e.get(), ZV_G16));  // 85 TEST r/m16, r16
TEST_ALIb:                                                       // A8 TEST AL, imm8
    alu<std::uint8_t>(AND, byte_reg(0), ZV_I8);
    ZV_NEXT();
TEST_AXIv:  // A9 TEST AX, imm16
    alu<std::uint16_t>(AND, r_[AX], ZV_I16);
    ZV_NEXT();
    ZV_Eb(XCHG_EbGb, std::uint8_t a = e.get(), b = ZV_G8; ZV_G8 = a; e.set(b));  // 86 XCHG r/m8, r8
    ZV_Ev(XCHG_EvGv, std::uint16_t a = e.get(), b = ZV_G16; ZV_G16 = a;
          e.set(b));  // 87 XCHG r/m16, r16
XCHG_AXRv:            // 91-97 XCHG AX, r16
    std::swap(r_[AX], r_[d->reg]);
    ZV_NEXT();
NOP:  // 90 NOP, 9B WAIT
    ZV_NEXT();
    ZV_Eb(MOV_EbGb, e.set(ZV_G8));       // 88 MOV r/m8, r8
    ZV_Ev(MOV_EvGv, e.set(ZV_G16));      // 89 MOV r/m16, r16
    ZV_Eb(MOV_GbEb, ZV_G8 = e.get());    // 8A MOV r8, r/m8
    ZV_Ev(MOV_GvEv, ZV_G16 = e.get());   // 8B MOV r16, r/m16
    ZV_Ev(MOV_EvSw, e.set(s_[d->aux]));  // 8C MOV r/m16, sreg
LEA_GvM:                                 // 8D LEA r16, m
    ZV_G16 = ZV_EA;
    ZV_NEXT();
    ZV_Ev(MOV_SwEv, set_sreg(d->aux, e.get()));          // 8E MOV sreg, r/m16
    ZV_Ev(POP_Ev, std::uint16_t v = pop16(); e.set(v));  // 8F POP r/m16
MOV_ALOb:                                                // A0 MOV AL, [moffs]
    byte_reg(0) = load8(base_[d->seg], d->disp);
    ZV_NEXT();
MOV_AXOv:  // A1 MOV AX, [moffs]
    r_[AX] = load16(base_[d->seg], d->disp);
    ZV_NEXT();
MOV_ObAL:  // A2 MOV [moffs], AL
    store8(base_[d->seg], d->disp, byte_reg(0));
    ZV_STORED(base_[d->seg] + d->disp, d->disp, 1);
    ZV_NEXT();
MOV_OvAX:  // A3 MOV [moffs], AX
    store16(base_[d->seg], d->disp, r_[AX]);
    ZV_STORED(base_[d->seg] + d->disp, d->disp, 2);
    ZV_NEXT();
MOV_RbIb:  // B0-B7 MOV r8, imm8
    ZV_G8 = ZV_I8;
    ZV_NEXT();
MOV_RvIv:  // B8-BF MOV r16, imm16
    ZV_G16 = ZV_I16;
    ZV_NEXT();
    ZV_Eb(MOV_EbIb, e.set(ZV_I8));   // C6 MOV r/m8, imm8
    ZV_Ev(MOV_EvIv, e.set(ZV_I16));  // C7 MOV r/m16, imm16

// ---- one-register instructions and the stack ----
INC_Rv:  // 40-47 INC r16
    ZV_G16 = inc(ZV_G16);
    ZV_NEXT();
DEC_Rv:  // 48-4F DEC r16
    ZV_G16 = dec(ZV_G16);
    ZV_NEXT();
PUSH_Rv:  // 50-57 PUSH r16 (PUSH SP stores SP after the decrement, as the 8086 and 80186 do)
    ZV_PUSH(ZV_G16);
    ZV_NEXT();
POP_Rv:  // 58-5F POP r16
    ZV_G16 = pop16();
    ZV_NEXT();
PUSH_Sw:  // 06 0E 16 1E PUSH sreg
    ZV_PUSH(s_[d->reg]);
    ZV_NEXT();
POP_Sw:  // 07 17 1F POP sreg
    set_sreg(d->reg, pop16());
    ZV_NEXT();
CBW:  // 98 CBW
    r_[AX] = std::uint16_t(std::int8_t(byte_reg(0)));
    ZV_NEXT();
CWD:  // 99 CWD
    r_[DX] = (r_[AX] & 0x8000) ? 0xFFFF : 0;
    ZV_NEXT();
PUSHF:  // 9C PUSHF
    ZV_PUSH(flags());
    ZV_NEXT();
SAHF:  // 9E SAHF
    set_flags(std::uint16_t((flags() & 0xFF00) | byte_reg(1)));
    ZV_NEXT();
LAHF:  // 9F LAHF
    byte_reg(1) = std::uint8_t(flags());
    ZV_NEXT();
XLAT:  // D7 XLAT
    byte_reg(0) = load8(base_[d->seg], std::uint16_t(r_[BX] + byte_reg(0)));
    ZV_NEXT();

    // ---- conditional jumps, loops ----
// A block goes on past a conditional jump that is not taken.
#define ZV_BRANCH_IF(taken)                           \
    do {                                              \
        if (taken) {                                  \
            left += d->rest;                          \
            at = ip;                                  \
            ip = std::uint16_t(ip + d->len + d->imm); \
            ZV_DISPATCH();                            \
        }                                             \
        ZV_NEXT();                                    \
    } while (0)
#define ZV_JCC(form, cc) \
    form:                \
    ZV_BRANCH_IF(condition(cc))
    ZV_JCC(JO, 0);    // 70
    ZV_JCC(JNO, 1);   // 71
    ZV_JCC(JB, 2);    // 72
    ZV_JCC(JNB, 3);   // 73
    ZV_JCC(JZ, 4);    // 74
    ZV_JCC(JNZ, 5);   // 75
    ZV_JCC(JBE, 6);   // 76
    ZV_JCC(JA, 7);    // 77
    ZV_JCC(JS, 8);    // 78
    ZV_JCC(JNS, 9);   // 79
    ZV_JCC(JP, 10);   // 7A
    ZV_JCC(JNP, 11);  // 7B
    ZV_JCC(JL, 12);   // 7C
    ZV_JCC(JNL, 13);  // 7D
    ZV_JCC(JLE, 14);  // 7E
    ZV_JCC(JG, 15);   // 7F
#undef ZV_JCC
LOOPNZ:  // E0 LOOPNZ
    --r_[CX];
    ZV_BRANCH_IF(r_[CX] != 0 && zr_ != 0);
LOOPZ:  // E1 LOOPZ
    --r_[CX];
    ZV_BRANCH_IF(r_[CX] != 0 && zr_ == 0);
LOOP:  // E2 LOOP
    --r_[CX];
    ZV_BRANCH_IF(r_[CX] != 0);
JCXZ:  // E3 JCXZ
    ZV_BRANCH_IF(r_[CX] == 0);

    // ---- calls, jumps, returns ----
CALL_Jv:  // E8 CALL rel16
    at = ip;
    ip = std::uint16_t(ip + d->len);
    ZV_PUSH(ip);
    ip = std::uint16_t(ip + d->imm);
    ZV_DISPATCH();
JMP_Jv:  // E9 JMP rel16
JMP_Jb:  // EB JMP rel8
    at = ip;
    ip = std::uint16_t(ip + d->len + d->imm);
    ZV_DISPATCH();
JMPF_Ap:  // EA JMP far ptr16:16
    at = ip;
    set_sreg(CS, d->imm2);
    ip = d->imm;
    ZV_CS_CHANGED();
    ZV_DISPATCH();
CALLF_Ap:  // 9A CALL far ptr16:16
    at = ip;
    ZV_PUSH(s_[CS]);
    ZV_PUSH(std::uint16_t(ip + d->len));
    set_sreg(CS, d->imm2);
    ip = d->imm;
    ZV_CS_CHANGED();
    ZV_AT_OUTPUT_TRAP();
    ZV_DISPATCH();
RET_Iw:  // C2 RET imm16
RET:     // C3 RET
    at = ip;
    ip = pop16();
    r_[SP] = std::uint16_t(r_[SP] + d->imm);
    ZV_DISPATCH();
RETF_Iw:  // CA RETF imm16
RETF:     // CB RETF
    at = ip;
    ip = pop16();
    set_sreg(CS, pop16());
    r_[SP] = std::uint16_t(r_[SP] + d->imm);
    ZV_CS_CHANGED();
    ZV_AT_RETURN_TRAP();
    ZV_DISPATCH();
CALL_Ev_r:  // FF /2 CALL r/m16
CALL_Ev_m : {
    at = ip;
    const std::uint16_t target =
        d->form == Form::CALL_Ev_r ? r_[d->rm] : load16(base_[d->seg], ZV_EA);
    ZV_PUSH(std::uint16_t(ip + d->len));
    ip = target;
    ZV_DISPATCH();
}
JMP_Ev_r:  // FF /4 JMP r/m16
    at = ip;
    ip = r_[d->rm];
    ZV_DISPATCH();
JMP_Ev_m:
    at = ip;
    ip = load16(base_[d->seg], ZV_EA);
    ZV_DISPATCH();
CALLF_Mp : {  // FF /3 CALL far m16:16
    at = ip;
    const std::uint32_t base = base_[d->seg];
    const std::uint16_t off = ZV_EA;
    const std::uint16_t to = load16(base, off), seg = load16(base, std::uint16_t(off + 2));
    ZV_PUSH(s_[CS]);
    ZV_PUSH(std::uint16_t(ip + d->len));
    set_sreg(CS, seg);
    ip = to;
    ZV_CS_CHANGED();
    ZV_AT_OUTPUT_TRAP();
    ZV_DISPATCH();
}
JMPF_Mp : {  // FF /5 JMP far m16:16
    at = ip;
    const std::uint32_t base = base_[d->seg];
    const std::uint16_t off = ZV_EA;
    const std::uint16_t to = load16(base, off), seg = load16(base, std::uint16_t(off + 2));
    set_sreg(CS, seg);
    ip = to;
    ZV_CS_CHANGED();
    ZV_DISPATCH();
}
LES_GvMp:     // C4 LES r16, m16:16
LDS_GvMp : {  // C5 LDS r16, m16:16
    const std::uint32_t base = base_[d->seg];
    const std::uint16_t off = ZV_EA;
    ZV_G16 = load16(base, off);
    set_sreg(d->form == Form::LES_GvMp ? ES : DS, load16(base, std::uint16_t(off + 2)));
    ZV_NEXT();
}
INT_Ib : {  // CD INT imm8
    const std::uint32_t int_at = cs_base + std::uint16_t(ip + d->len - 2);
    if (int_at == return_trap_ && std::uint8_t(d->imm) == return_vector_) [[unlikely]] {
        remaining_ = left + d->rest;  // as a hook's stop() in ZV_CALL
        end_run(StopReason::stopped, false);
        at = ip, ip = std::uint16_t(ip + d->len), left = 0;
        goto leave;
    }
    if (int_at == output_trap_ && std::uint8_t(d->imm) == output_vector_) goto output_trap;
    ZV_CALL(raise(std::uint8_t(d->imm), InterruptCause::instruction));
    ZV_DISPATCH();
}
output_trap : {  // the INT of the host's output trap, whose record is `d`
    ZV_CALL(serve_output_trap(output_vector_));
    // The RETF imm16 that follows the trap runs here, as its own block would run it, where its
    // bytes are there and the budget covers it.
    const std::uint32_t next = cs_base + ip;
    const std::uint16_t sp = r_[SP];
    const std::uint32_t top = base_[SS] + sp;
    if (next == output_trap_ + 2 && ip <= max_cached_ip && left > 0 && mem[next] == 0xCA &&
        sp <= 0xFFFC && top + 4 <= memory_size) [[likely]] {
        --left;
        at = ip;
        ip = std::uint16_t(mem[top] | mem[top + 1] << 8);
        set_sreg(CS, std::uint16_t(mem[top + 2] | mem[top + 3] << 8));
        r_[SP] = std::uint16_t(sp + 4 + (mem[next + 1] | mem[next + 2] << 8));
        ZV_CS_CHANGED();
    }
    ZV_DISPATCH();
}
INT3:  // CC INT 3
    ZV_CALL(raise(3, InterruptCause::instruction));
    ZV_DISPATCH();
INTO:  // CE INTO
    if (of_) {
        ZV_CALL(raise(4, InterruptCause::overflow));
        ZV_DISPATCH();
    }
    ZV_NEXT();

    // ---- strings ----
MOVSB:  // A4 MOVSB
    store8(base_[ES], r_[DI], load8(base_[d->seg], r_[SI]));
    ZV_STORED(base_[ES] + r_[DI], r_[DI], 1);
    r_[SI] = std::uint16_t(r_[SI] + (df_ ? -1 : 1)),
    r_[DI] = std::uint16_t(r_[DI] + (df_ ? -1 : 1));
    ZV_NEXT();
MOVSW:  // A5 MOVSW
    store16(base_[ES], r_[DI], load16(base_[d->seg], r_[SI]));
    ZV_STORED(base_[ES] + r_[DI], r_[DI], 2);
    r_[SI] = std::uint16_t(r_[SI] + (df_ ? -2 : 2)),
    r_[DI] = std::uint16_t(r_[DI] + (df_ ? -2 : 2));
    ZV_NEXT();
STOSB:  // AA STOSB
    store8(base_[ES], r_[DI], byte_reg(0));
    ZV_STORED(base_[ES] + r_[DI], r_[DI], 1);
    r_[DI] = std::uint16_t(r_[DI] + (df_ ? -1 : 1));
    ZV_NEXT();
STOSW:  // AB STOSW
    store16(base_[ES], r_[DI], r_[AX]);
    ZV_STORED(base_[ES] + r_[DI], r_[DI], 2);
    r_[DI] = std::uint16_t(r_[DI] + (df_ ? -2 : 2));
    ZV_NEXT();
LODSB:  // AC LODSB
    byte_reg(0) = load8(base_[d->seg], r_[SI]);
    r_[SI] = std::uint16_t(r_[SI] + (df_ ? -1 : 1));
    ZV_NEXT();
LODSW:  // AD LODSW
    r_[AX] = load16(base_[d->seg], r_[SI]);
    r_[SI] = std::uint16_t(r_[SI] + (df_ ? -2 : 2));
    ZV_NEXT();
STRING_b:  // CMPSB SCASB, and every REP form: MOVSB CMPSB STOSB LODSB SCASB
    seg_ = d->seg_override, rep_ = d->aux;
    ZV_CALL((string_op<std::uint8_t>(std::uint8_t(d->imm2)), code_unchecked_ = true));
    ZV_DISPATCH();
STRING_v:  // CMPSW SCASW, and every REP form: MOVSW CMPSW STOSW LODSW SCASW
    seg_ = d->seg_override, rep_ = d->aux;
    ZV_CALL((string_op<std::uint16_t>(std::uint8_t(d->imm2)), code_unchecked_ = true));
    ZV_DISPATCH();

    // ---- shifts, group 3 (TEST NOT NEG MUL IMUL DIV IDIV), INC DEC PUSH r/m ----
    ZV_Eb(SHIFT_Eb,
          e.set(shift_inline<std::uint8_t>(d->aux, e.get(), d->imm)));  // D0 shift r/m8, 1
    ZV_Ev(SHIFT_Ev,
          e.set(shift_inline<std::uint16_t>(d->aux, e.get(), d->imm)));  // D1 shift r/m16, 1
    ZV_Eb(SHIFT_EbCL,
          e.set(shift_inline<std::uint8_t>(d->aux, e.get(), byte_reg(2))));  // D2 shift r/m8, CL
    ZV_Ev(SHIFT_EvCL,
          e.set(shift_inline<std::uint16_t>(d->aux, e.get(), byte_reg(2))));  // D3 shift r/m16, CL
#define ZV_GROUP3(T, multiply_divide)                                  \
    {                                                                  \
        const T v = e.get();                                           \
        switch (d->aux) {                                              \
            case 0: /* TEST, and the 8086's alias /1 */                \
            case 1:                                                    \
                alu<T>(AND, v, T(d->imm));                             \
                break;                                                 \
            case 2: /* NOT */                                          \
                e.set(T(~v));                                          \
                break;                                                 \
            case 3: /* NEG */                                          \
                e.set(alu<T>(SUB, 0, v));                              \
                break;                                                 \
            default: /* MUL IMUL DIV IDIV */                           \
                if (!multiply_divide(d->aux, v, false)) [[unlikely]] { \
                    ZV_CALL(raise(0, InterruptCause::divide_error));   \
                    ZV_DISPATCH();                                     \
                }                                                      \
                break;                                                 \
        }                                                              \
    }
    ZV_Eb(GRP3_Eb, ZV_GROUP3(std::uint8_t, multiply_divide8));    // F6 group 3 r/m8
    ZV_Ev(GRP3_Ev, ZV_GROUP3(std::uint16_t, multiply_divide16));  // F7 group 3 r/m16
#undef ZV_GROUP3
    ZV_Eb(INC_Eb, e.set(inc(e.get())));  // FE /0 INC r/m8
    ZV_Eb(DEC_Eb, e.set(dec(e.get())));  // FE /1 DEC r/m8
    ZV_Ev(INC_Ev, e.set(inc(e.get())));  // FF /0 INC r/m16
    ZV_Ev(DEC_Ev, e.set(dec(e.get())));  // FF /1 DEC r/m16
    // FF /6 PUSH r/m16 (PUSH SP through this form stores SP after the decrement too)
    ZV_Ev(PUSH_Ev, ZV_PUSH(e.get()));

// ---- flags ----
CMC:  // F5 CMC
    cf_ ^= 1;
    ZV_NEXT();
CLC:  // F8 CLC
    cf_ = 0;
    ZV_NEXT();
STC:  // F9 STC
    cf_ = 1;
    ZV_NEXT();
CLI:  // FA CLI
    if_ = 0;
    ZV_NEXT();
STI:  // FB STI
    if_ = 1;
    ZV_NEXT();
CLD:  // FC CLD
    df_ = 0;
    ZV_NEXT();
STD:  // FD STD
    df_ = 1;
    ZV_NEXT();

#undef ZV_DISPATCH
#undef ZV_NEXT
#undef ZV_ENTER
#undef ZV_CALL
#undef ZV_CS_CHANGED
#undef ZV_AT_RETURN_TRAP
#undef ZV_AT_OUTPUT_TRAP
#undef ZV_STORED
#undef ZV_BRANCH_IF
#undef ZV_PUSH
#undef ZV_EA
#undef ZV_G8
#undef ZV_G16
#undef ZV_I8
#undef ZV_I16
#undef ZV_Eb
#undef ZV_Ev
#undef ZV_ALU_INTO
}

void Cpu::run_entry() {
    // (TF is clear: enter_far() has just set the flags. Not reading it spares a load that
    // would wait for the wide store that cleared it.)
    const std::uint16_t entry_ip = ip_;
    if (!translating_ || cache_engine_ != engine_ || code_unchecked_ || s_[CS] > max_cached_cs ||
        entry_ip > max_cached_ip)
        return run_predecoded();
    const std::uint32_t linear = base_[CS] + entry_ip;
    Block& b = decoded_[slot_of(linear)];
    if (b.linear != linear || b.checked != code_epoch_ || b.native_key != (0x10000u | entry_ip) ||
        remaining_ < b.count)
        return run_predecoded();
    NativeContext context{remaining_ - b.count, code_epoch_, &b};
    const std::uint64_t x =
        b.native(this, reinterpret_cast<std::uint8_t*>(mem_), code_map_, &context);
    // Where the host code ended, as the engine would go on from there.
    const std::uint16_t ip = std::uint16_t(x), at = std::uint16_t(x >> 16);
    std::int64_t left = context.left;
    ip_ = ip, start_ip_ = at;
    switch (NativeExit(std::uint8_t(x >> 40))) {
        case NativeExit::resume:  // the block's records from i on, looked up afresh: their
                                  // budget back
            left += context.block->count - (unsigned(x >> 32) & 0xFF);
            break;
        case NativeExit::stored:  // a new code epoch
            ++code_epoch_;
            break;
        case NativeExit::served:  // the engine's start checks what the routine may have done
            break;
        case NativeExit::thrown:
            remaining_ = left, ++code_epoch_;
            std::rethrow_exception(std::exchange(native_exception_, nullptr));
        default: {  // leave: at the return trap the run ends as its INT ends it
            const std::uint8_t* const mem = reinterpret_cast<const std::uint8_t*>(mem_);
            if (s_[CS] <= max_cached_cs && base_[CS] + ip == return_trap_ && ip <= max_cached_ip &&
                left > 0 && mem[return_trap_] == 0xCD && mem[return_trap_ + 1] == return_vector_) {
                remaining_ = left - 1;
                end_run(StopReason::stopped, false);
                start_ip_ = ip, ip_ = std::uint16_t(ip + 2);
                return;
            }
            break;
        }
    }
    remaining_ = left;
    run_predecoded();
}

std::uint64_t Cpu::output_trap_from_native(Cpu* cpu, NativeContext* context, std::uint64_t leave) {
    Cpu& c = *cpu;
    const std::uint8_t* const mem = reinterpret_cast<const std::uint8_t*>(c.mem_);
    std::uint16_t ip = std::uint16_t(leave);
    std::int64_t left = context->left;
    // As the engine after a far call: the trap runs at once where its bytes are there and
    // the budget covers it; otherwise the engine looks CS:IP up.
    // (Host code came here for CS:IP at the trap, with IP at most max_cached_ip, so its bytes
    // lie below the top of memory.)
    std::uint16_t int_bytes;
    std::memcpy(&int_bytes, mem + c.output_trap_, sizeof int_bytes);
    if (c.s_[CS] > max_cached_cs || c.base_[CS] + ip != c.output_trap_ || ip > max_cached_ip ||
        left <= 0 || int_bytes != (0xCD | c.output_vector_ << 8))
        return leave;
    --left;
    // The state out-of-line work sees: IP past the INT, the INT's own IP, the budget.
    const std::uint16_t at = ip;
    c.start_ip_ = at;
    c.ip_ = std::uint16_t(ip + 2);
    c.remaining_ = left;
    try {
        c.serve_output_trap(c.output_vector_);
    } catch (...) {
        // Host code has no unwind tables: the exception goes on from the engine.
        c.native_exception_ = std::current_exception();
        context->left = c.remaining_;
        return native_exit(NativeExit::thrown, 0, at, c.ip_);
    }
    ip = c.ip_;
    left = c.remaining_;
    context->left = left;
    const std::uint64_t served = native_exit(NativeExit::served, 0, at, ip);
    if (c.code_unchecked_ || c.tf_ || c.s_[CS] > max_cached_cs) return served;
    // The RETF imm16 after the trap, as the engine runs it there.
    const std::uint32_t next = c.base_[CS] + ip;
    const std::uint16_t sp = c.r_[SP];
    const std::uint32_t top = c.base_[SS] + sp;
    if (next != c.output_trap_ + 2 || ip > max_cached_ip || left <= 0 || mem[next] != 0xCA ||
        sp > 0xFFFC || top + 4 > memory_size)
        return served;
    context->left = left - 1;
    std::uint16_t frame[2], count;  // the return offset and segment; RETF's count
    std::memcpy(frame, mem + top, sizeof frame);
    std::memcpy(&count, mem + next + 1, sizeof count);
    c.set_sreg(CS, frame[1]);
    c.r_[SP] = std::uint16_t(sp + 4 + count);
    return native_exit(NativeExit::leave, 0, ip, frame[0]) | native_may_chain;
}

}  // namespace zv::i8086
