// A core for the Intel 8086 and the real-mode additions of the 80186, used to run device
// modules: a plain interpreter (interpreter.cpp) and a faster engine that runs predecoded
// blocks (predecoded.cpp), which behave alike. The whole machine is a flat 1 MB address space
// that wraps at FFFFFh and the register file; port I/O and interrupts go to a host hook
// object, HLT and opcodes that the chosen processor does not define end a run, and every run
// has an instruction budget.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>

namespace zv::i8086 {

static_assert(std::endian::native == std::endian::little,
              "the register file assumes a little-endian host");

// Which processor the core behaves as. The 8086 gives the behaviour of the original chip,
// including the aliases of undefined opcodes; the 80186 adds PUSHA/POPA, BOUND, PUSH
// immediate, IMUL immediate, INS/OUTS, shifts by an immediate, ENTER/LEAVE, masks shift counts
// to five bits and reports every opcode it does not define.
enum class Model { i8086, i80186 };

// How the core executes. The interpreter decodes every instruction from its bytes each time it
// runs; the predecoded engine keeps decoded instructions per code address, checks each against
// the bytes in memory before it runs it (so code a program or the host rewrites is decoded
// again), and hands whatever it does not cover to the interpreter one instruction at a time.
// The translated engine is the predecoded engine that also turns blocks it has run a few times
// into host machine code (on x86-64 hosts; elsewhere it is the predecoded engine). All three
// behave the same in every respect, budget and faults included.
enum class Engine { interpreter, predecoded, translated };

// Why a run ended.
enum class StopReason {
    budget,            // the instruction budget is used up
    halt,              // HLT executed; IP is past it
    undefined_opcode,  // an opcode the model does not define; IP is at the instruction
    stopped,           // a hook called Cpu::stop()
};

// The programmer-visible registers, in the form that tests and hosts exchange them.
struct Registers {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, sp = 0, bp = 0, si = 0, di = 0;
    std::uint16_t cs = 0, ds = 0, es = 0, ss = 0, ip = 0, flags = 0;
    bool operator==(const Registers&) const = default;
};

// Flag bits of the flags word.
enum Flag : std::uint16_t {
    CF = 0x0001,
    PF = 0x0004,
    AF = 0x0010,
    ZF = 0x0040,
    SF = 0x0080,
    TF = 0x0100,
    IF = 0x0200,
    DF = 0x0400,
    OF = 0x0800,
};

class Cpu;
struct Block;
class Translator;
struct NativeContext;

// What brought an interrupt about.
enum class InterruptCause {
    instruction,   // INT n or INT 3
    divide_error,  // DIV, IDIV or AAM overflow or division by zero
    overflow,      // INTO with OF set
    bound,         // BOUND with the index out of range
    single_step,   // TF was set
};

// What the host sees of a running program. The defaults behave like a bare PC bus with
// nothing attached: reads of ports give all ones, writes vanish, interrupts go through the
// vector table.
class Hooks {
  public:
    virtual ~Hooks() = default;
    virtual std::uint16_t port_in(Cpu& cpu, std::uint16_t port, bool word);
    virtual void port_out(Cpu& cpu, std::uint16_t port, bool word, std::uint16_t value);
    // Called for every interrupt (INT n, INT 3, INTO, divide error, BOUND) before it is taken.
    // IP is already past the instruction. Return true when the host has served it; the CPU
    // then goes on after the instruction without using the vector table.
    virtual bool interrupt(Cpu& cpu, std::uint8_t vector, InterruptCause cause);
};

class Cpu {
  public:
    static constexpr std::uint32_t memory_size = 1u << 20;

    explicit Cpu(Model model = Model::i80186);
    // A CPU on memory the host owns: memory_size bytes that outlive the CPU.
    Cpu(Model model, std::uint8_t* memory);

    ~Cpu();
    Cpu(const Cpu&) = delete;
    Cpu& operator=(const Cpu&) = delete;

    Model model() const { return model_; }
    Engine engine() const { return engine_; }
    void set_engine(Engine engine) { engine_ = engine; }
    // The translated engine translates a block once it has started `threshold` times before
    // (0: at its first run), into a code buffer of `buffer_bytes` that is emptied when full.
    void set_translation(unsigned threshold, std::size_t buffer_bytes = default_code_buffer);
    static constexpr std::size_t default_code_buffer = std::size_t(1) << 20;
    // Blocks of at most `n` instructions (1 to 24, the default), so that a test can run
    // single instructions through the engines' own handlers and host code.
    void set_block_limit(unsigned n);
    // Blocks translated, and times the code buffer was emptied, since the CPU was made.
    std::uint64_t translations() const { return translations_; }
    std::uint64_t code_buffer_flushes() const { return code_buffer_flushes_; }
    void set_hooks(Hooks* hooks);  // nullptr restores the defaults; the object is not owned

    // Runs until the budget is used up, HLT, an undefined opcode or a stop request. A REP
    // string instruction counts one for each repetition.
    StopReason run(std::uint64_t budget);
    // Ends the current run after the instruction in progress (for use from hooks).
    void stop();
    // The host's return trap: INT `vector` at this linear address ends the run as a hook's
    // stop() would, without calling the hook (by default no address is one).
    void set_return_trap(std::uint32_t linear, std::uint8_t vector) {
        return_trap_ = linear, return_vector_ = vector;
    }
    // The host's output trap: INT `vector` at this linear address calls serve(context, cpu)
    // in place of the interrupt hook, with IP past the INT and nothing pushed; the run goes
    // on after it unless serve ends it (stop()). When serve returns false the INT is taken as
    // any other, through the hook. By default no address is one.
    using TrapRoutine = bool (*)(void* context, Cpu& cpu);
    void set_output_trap(std::uint32_t linear, std::uint8_t vector, TrapRoutine serve,
                         void* context) {
        output_trap_ = linear, output_vector_ = vector;
        output_serve_ = serve, output_context_ = context;
    }
    // Instructions executed by the last run.
    std::uint64_t executed() const { return executed_; }

    Registers registers() const;
    void set_registers(const Registers& r);
    // The registers of a far call's entry: CS:IP, DS = ES = SS = data_segment, SP, flags
    // 0002h, the other registers zero.
    void enter_far(std::uint16_t cs, std::uint16_t ip, std::uint16_t data_segment,
                   std::uint16_t sp) {
        for (std::uint16_t& r : r_) r = 0;
        r_[4] = sp;  // SP; the segment registers are ES CS SS DS
        s_[0] = s_[2] = s_[3] = data_segment, s_[1] = cs;
        base_[0] = base_[2] = base_[3] = std::uint32_t(data_segment) << 4;
        base_[1] = std::uint32_t(cs) << 4;
        ip_ = ip;
        cf_ = af_ = of_ = tf_ = if_ = df_ = 0;  // the flags word 0002h
        zr_ = pr_ = 1, sr_ = 0;
    }
    // A far call in one step, as memory_written() for its frame, enter_far() and run(): the
    // host has written the frame, `frame_bytes` bytes from data_segment:sp (memory_size:
    // anywhere), into memory itself.
    StopReason run_far(std::uint16_t cs, std::uint16_t ip, std::uint16_t data_segment,
                       std::uint16_t sp, std::uint32_t frame_bytes, std::uint64_t budget) {
        frame_written((std::uint32_t(data_segment) << 4) + sp, frame_bytes);
        enter_far(cs, ip, data_segment, sp);
        const std::int64_t limit = start_run(budget);
        if (engine_ != Engine::interpreter) run_entry();
        return finish_run(limit);
    }
    std::uint16_t flags() const;
    void set_flags(std::uint16_t f);

    std::uint16_t reg16(int index) const { return r_[index]; }  // AX CX DX BX SP BP SI DI
    void set_reg16(int index, std::uint16_t v) { r_[index] = v; }
    std::uint16_t sreg(int index) const { return s_[index]; }  // ES CS SS DS
    void set_sreg(int index, std::uint16_t v) {
        s_[index] = v;
        base_[index] = std::uint32_t(v) << 4;
    }
    std::uint16_t ip() const { return ip_; }
    // IP of the first byte (prefixes included) of the instruction in progress or last run.
    std::uint16_t instruction_ip() const { return start_ip_; }
    void set_ip(std::uint16_t v) { ip_ = v; }

    // The address space; linear addresses are taken modulo 1 MB. The predecoded engine
    // compares its blocks with memory again only after something it did not see may have
    // written code: write8(), write16(), push() and memory_written() tell it where, and any
    // call of the writable memory() counts as a write anywhere (so write through the pointer
    // before the next run, not after it). A host that owns the memory reports its own
    // writes into it with memory_written().
    std::uint8_t* memory() {
        code_unchecked_ = true;
        return reinterpret_cast<std::uint8_t*>(mem_);
    }
    const std::uint8_t* memory() const { return reinterpret_cast<const std::uint8_t*>(mem_); }
    std::uint8_t read8(std::uint32_t linear) const { return mem_[linear & 0xFFFFF]; }
    std::uint16_t read16(std::uint32_t linear) const {
        return read8(linear) | read8(linear + 1) << 8;
    }
    void write8(std::uint32_t linear, std::uint8_t v) {
        mem_[linear & 0xFFFFF] = char8_t(v);
        memory_written(linear, 1);
    }
    void write16(std::uint32_t linear, std::uint16_t v) {
        write8(linear, std::uint8_t(v)), write8(linear + 1, std::uint8_t(v >> 8));
    }
    // The host wrote `n` bytes from `linear` (modulo 1 MB) other than through this class.
    void memory_written(std::uint32_t linear, std::uint32_t n);

    // Pushes a word on the stack, as a host does to set up a call.
    void push(std::uint16_t v);
    std::uint16_t pop();
    // Takes an interrupt through the vector table: pushes flags, CS and IP, clears IF and TF.
    void interrupt_through_table(std::uint8_t vector);

  private:
    friend class Translator;
    struct Ea;
    // The state every run starts with; gives the budget as the run counts it.
    std::int64_t start_run(std::uint64_t budget) {
        reason_ = StopReason::budget;
        stolen_ = 0;
        parked_ = 0;
        trap_after_ = false;
        const std::int64_t limit = std::int64_t(budget < max_budget ? budget : max_budget);
        remaining_ = limit;
        return limit;
    }
    static constexpr std::uint64_t max_budget = std::uint64_t(INT64_MAX / 2);
    // The interpreter takes over where the predecoded engine stopped early (single steps,
    // code that reaches the 1 MB wrap), then the run's count.
    StopReason finish_run(std::int64_t limit) {
        if (remaining_ > 0 && reason_ == StopReason::budget) [[unlikely]] {
            interpret();
            code_unchecked_ = true;  // the interpreter's stores are not checked against code
        }
        executed_ = std::uint64_t(limit - remaining_ - stolen_);
        return reason_;
    }
    // memory_written() for a call's frame, with a frame of 8 to 16 bytes checked against the
    // code map here. (While code_unchecked_ is clear the engine has made its code map.)
    void frame_written(std::uint32_t linear, std::uint32_t n) {
        if (code_unchecked_) return;
        if (n >= 8 && n <= 16 && linear + 16 <= memory_size) [[likely]] {
            std::uint64_t head, tail;
            std::memcpy(&head, code_map_ + linear, sizeof head);
            std::memcpy(&tail, code_map_ + linear + n - 8, sizeof tail);
            if (head | tail) code_unchecked_ = true;
            return;
        }
        memory_written(linear, n);
    }
    void end_run(StopReason reason, bool undo_count) {
        reason_ = reason;
        stolen_ += remaining_ + parked_ + (undo_count ? 1 : 0);
        remaining_ = parked_ = 0;
    }
    // The plain interpreter, for the budget in remaining_ (interpreter.cpp).
    void interpret();
    // The predecoded engine (predecoded.cpp); returns where the interpreter has to go on.
    void run_predecoded();
    // run_predecoded() right after enter_far() for a far call's run, which starts in the host
    // code of its first block
    // without the engine's dispatch where that block has host code for CS:IP, was compared with
    // memory in this code epoch and the budget covers it.
    void run_entry();
    // Makes the engine's cache at its first run, and empties it for another engine.
    void prepare_cache();
    void execute_186(std::uint8_t op);
    void raise(std::uint8_t vector, InterruptCause cause);
    // INT `vector` at the output trap: the host's routine, or the interrupt as any other when
    // the routine declines it.
    void serve_output_trap(std::uint8_t vector) {
        if (!output_serve_(output_context_, *this)) raise(vector, InterruptCause::instruction);
    }
    // The output trap that a far call in host code reached (CS:IP at it, the call's `leave`
    // exit with that IP): the trap and the RETF after it as the engine runs them after a far
    // call; gives the exit the host code ends with (native_may_chain: or goes on at its IP).
    static std::uint64_t output_trap_from_native(Cpu* cpu, NativeContext* context,
                                                 std::uint64_t leave);
    // Arithmetic and logic (alu.h): ADD OR ADC SBB AND SUB XOR CMP by their reg-field number,
    // INC and DEC, and the shifts and rotates.
    template <typename T>
    T alu(int op, T a, T b);
    template <typename T>
    T inc(T a);
    template <typename T>
    T dec(T a);
    template <typename T>
    T shift(int op, T v, unsigned count);
    template <typename T>
    T shift_inline(int op, T v, unsigned count);
    // MUL IMUL DIV IDIV of AL/AX by v (F6h/F7h /4 to /7); false for a divide error.
    // `negate` is the 8086's REP-prefixed IMUL/IDIV, which negates the result.
    bool multiply_divide8(int op, std::uint8_t v, bool negate);
    bool multiply_divide16(int op, std::uint16_t v, bool negate);
    // MOVS CMPS STOS LODS SCAS INS OUTS with their REP forms (string_ops.cpp).
    template <typename T>
    void string_op(std::uint8_t op);
    // DAA DAS AAA AAS AAM AAD (bcd.cpp); aam() is false for a divide error.
    void daa();
    void das();
    void aaa();
    void aas();
    bool aam(std::uint8_t base);
    void aad(std::uint8_t base);
    void decode(Ea& ea, std::uint8_t modrm, std::uint16_t& ip);
    std::uint8_t fetch8(std::uint16_t& ip) const {
        return std::uint8_t(mem_[(base_[1] + ip++) & 0xFFFFF]);
    }
    std::uint16_t fetch16(std::uint16_t& ip) const {
        std::uint16_t lo = fetch8(ip);
        return std::uint16_t(lo | fetch8(ip) << 8);
    }
    std::uint8_t fetch8() { return fetch8(ip_); }
    std::uint16_t fetch16() { return fetch16(ip_); }
    std::uint8_t load8(std::uint32_t base, std::uint16_t off) const {
        return std::uint8_t(mem_[(base + off) & 0xFFFFF]);
    }
    std::uint16_t load16(std::uint32_t base, std::uint16_t off) const {
        std::uint32_t a = (base + off) & 0xFFFFF;
        if (off != 0xFFFF && a != 0xFFFFF)
            return std::uint16_t(std::uint8_t(mem_[a]) | std::uint8_t(mem_[a + 1]) << 8);
        return std::uint16_t(load8(base, off) | load8(base, std::uint16_t(off + 1)) << 8);
    }
    void store8(std::uint32_t base, std::uint16_t off, std::uint8_t v) {
        mem_[(base + off) & 0xFFFFF] = char8_t(v);
    }
    void store16(std::uint32_t base, std::uint16_t off, std::uint16_t v) {
        std::uint32_t a = (base + off) & 0xFFFFF;
        if (off != 0xFFFF && a != 0xFFFFF) {
            mem_[a] = char8_t(v), mem_[a + 1] = char8_t(v >> 8);
            return;
        }
        store8(base, off, std::uint8_t(v)),
            store8(base, std::uint16_t(off + 1), std::uint8_t(v >> 8));
    }
    // Register and memory operands and the stack (access.h).
    std::uint8_t& reg8(int i);
    std::uint8_t& byte_reg(unsigned byte_offset) {
        return reinterpret_cast<std::uint8_t*>(r_)[byte_offset];
    }
    std::uint8_t rm8(const Ea& ea);
    std::uint16_t rm16(const Ea& ea);
    void set_rm8(const Ea& ea, std::uint8_t v);
    void set_rm16(const Ea& ea, std::uint16_t v);
    void push16(std::uint16_t v);
    std::uint16_t pop16();
    template <typename T>
    void set_szp(T r);
    bool condition(int cc) const;

    Model model_;
    Engine engine_ = Engine::translated;
    Hooks* hooks_;
    // Memory as char8_t, which does not alias the register fields, so stores to it do not
    // force the compiler to reload them.
    std::unique_ptr<char8_t[]> owned_;
    char8_t* mem_;
    // AX CX DX BX SP BP SI DI, then a slot that stays zero (an absent register of an address).
    std::uint16_t r_[9] = {};
    std::uint16_t s_[4] = {};
    std::uint32_t base_[4] = {};  // segment register times 16
    std::uint16_t ip_ = 0;
    // Flags: CF, AF and OF as 0 or 1, ZF/SF/PF kept as the results they derive from.
    std::uint32_t cf_ = 0, af_ = 0, of_ = 0, tf_ = 0, if_ = 0, df_ = 0;
    std::uint16_t zr_ = 1, sr_ = 0,
                  pr_ = 0;  // ZF = zr_ == 0, SF = bit 15 of sr_, PF = parity of low byte of pr_
    // Instruction state.
    int seg_ = -1;          // segment override, or -1
    std::uint8_t rep_ = 0;  // F2h, F3h or 0
    std::uint16_t start_ip_ = 0;
    std::int64_t remaining_ = 0;  // budget left in this run
    std::int64_t stolen_ = 0;     // budget dropped by an early end of the run
    std::int64_t parked_ = 0;     // budget set aside while TF is set (see run())
    bool trap_after_ = false;     // the instruction in progress began with TF set
    std::uint64_t executed_ = 0;
    StopReason reason_ = StopReason::budget;
    std::uint32_t return_trap_ = 0xFFFFFFFF;
    std::uint8_t return_vector_ = 0;
    std::uint32_t output_trap_ = 0xFFFFFFFF;
    std::uint8_t output_vector_ = 0;
    TrapRoutine output_serve_ = nullptr;
    void* output_context_ = nullptr;
    // The predecoded engine's cache and its map of the bytes its blocks were decoded from
    // (one byte a byte of memory), made on first use. A block's bytes, once compared, are taken
    // as unchanged until code_epoch_ moves on: at a run or after out-of-line work when
    // code_unchecked_ is set, at an instruction the interpreter runs, and at a store of the
    // engine's own into a marked byte.
    std::unique_ptr<Block[]> decoded_;
    std::unique_ptr<std::uint8_t[]> code_map_storage_;
    std::uint8_t* code_map_ = nullptr;  // in code_map_storage_, see prepare_cache()
    std::uint64_t code_epoch_ = 0;
    // Memory may hold other code than the blocks were compared with, through a write the
    // engine did not check itself (the host's, the interpreter's, the out-of-line work's); the
    // next run or the engine after out-of-line work starts a new code epoch.
    bool code_unchecked_ = true;
    // The translated engine: the engine the cache was filled for (the interpreter: no cache
    // yet), whether its blocks get host code, the host code of hot blocks.
    Engine cache_engine_ = Engine::interpreter;
    bool translating_ = false;
    unsigned translate_after_ = 4;
    unsigned block_limit_ = 24;
    std::size_t code_buffer_ = default_code_buffer;
    std::unique_ptr<Translator> translator_;
    std::exception_ptr native_exception_;  // thrown in a routine that host code called
    std::uint64_t translations_ = 0, code_buffer_flushes_ = 0;
};

}  // namespace zv::i8086
