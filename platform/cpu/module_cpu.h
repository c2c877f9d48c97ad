// The CPU that runs device modules: 16-bit x86 real-mode code in an emulated 1 MB address
// space that holds everything a module can reach. The host sees the module only through this
// interface: it loads the image, places counted strings, records and buffers in the shared
// memory, and calls an entry far. The module reaches the host only through the output trap
// (put_counted); ports, any other interrupt, HLT, invalid opcodes and a runaway loop end the
// call with a fault.
//
// An implementation (libx86emu, our own interpreter) derives from ModuleCpu and provides the
// register file and run(); memory, layout, traps and the far-call convention live here, so
// every implementation shares them.
//
// Memory map (linear addresses; segment:offset wraps at FFFFFh):
//   00000h-003FFh  interrupt vector table, all zero (any interrupt is a fault anyway)
//   10000h-1FFFFh  KARTOS's data segment (DATA_SEGMENT): the traps at its start, then the
//                  shared blocks of allocate_shared(), the stack at its top (SS = DS)
//   20000h-...     device module images, each at a paragraph boundary (load_image)
//
// Traps: the instruction INT TRAP_VECTOR (CD F1). When the CPU executes it, it calls
// handle_trap() with the linear address of the INT instruction, or tells the two traps apart
// itself (RETURN_TRAP_LINEAR, OUTPUT_TRAP_LINEAR, serve_output()). At the return trap the
// call ends; at the output trap the output handler (or the string sink, set_string_sink) runs
// and execution continues after the INT (where RETF 4 removes put_counted's far pointer);
// anywhere else the INT is a fault. Every call starts with both stubs as written here,
// whatever a module stored over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace zv::cpu {

inline constexpr std::uint32_t MEMORY_BYTES = 0x100000;
inline constexpr std::uint8_t TRAP_VECTOR = 0xF1;
inline constexpr std::uint16_t DATA_SEGMENT = 0x1000;
inline constexpr std::uint16_t RETURN_TRAP_OFFSET = 0x0000;  // CD F1
inline constexpr std::uint16_t OUTPUT_TRAP_OFFSET = 0x0010;  // CD F1 CA 04 00
inline constexpr std::uint16_t SHARED_START_OFFSET = 0x0020;
inline constexpr std::uint16_t STACK_TOP_OFFSET = 0xFFFE;  // SP at the call
inline constexpr std::uint16_t STACK_BYTES = 0x1000;       // kept free of shared blocks
inline constexpr std::uint16_t IMAGE_SEGMENT = 0x2000;
// Instructions one entry call may execute before it counts as a runaway.
inline constexpr std::uint64_t DEFAULT_BUDGET = 50'000'000;

struct FarPtr {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
    friend bool operator==(FarPtr, FarPtr) = default;
};

constexpr std::uint32_t linear(FarPtr p) {
    return ((std::uint32_t{p.segment} << 4) + p.offset) & (MEMORY_BYTES - 1);
}

struct Registers {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, sp = 0;
    std::uint16_t cs = 0, ds = 0, es = 0, ss = 0, ip = 0, flags = 0x0002;
};

// Why a call did not return normally.
enum class Fault {
    NONE,
    PORT_ACCESS,       // IN, OUT, INS, OUTS
    INTERRUPT,         // INT n, INT3, INTO other than a trap
    DIVIDE_ERROR,      // DIV/IDIV overflow or divide by zero
    HALT,              // HLT
    INVALID_OPCODE,    // undefined or unsupported instruction
    BUDGET_EXCEEDED,   // ran past the instruction budget
    STACK_UNBALANCED,  // returned with SP other than before the arguments were pushed
    MEMORY,            // an access outside the 1 MB space (32-bit addressing)
};

// Short text for messages, e.g. "invalid instruction".
const char* fault_text(Fault fault);

struct RunResult {
    Fault fault = Fault::NONE;
    FarPtr at;                       // CS:IP where the fault was noticed
    std::uint64_t instructions = 0;  // executed by this run
};

// What handle_trap tells the CPU to do next.
enum class TrapAction { CONTINUE, STOP, FAULT };

class ModuleCpu;

// The host routine behind the output trap. `string` is the far pointer the module passed.
class OutputHandler {
  public:
    virtual ~OutputHandler() = default;
    virtual void put_counted(ModuleCpu& cpu, FarPtr string) = 0;
};

class ModuleCpu {
  public:
    virtual ~ModuleCpu();
    ModuleCpu(const ModuleCpu&) = delete;
    ModuleCpu& operator=(const ModuleCpu&) = delete;

    // ---- implemented by each CPU ----
    virtual const char* name() const = 0;
    virtual Registers registers() const = 0;
    virtual void set_registers(const Registers& regs) = 0;
    // Runs from the current registers until handle_trap() answers STOP or FAULT, a fault
    // occurs, or `budget` instructions have run. Must call handle_trap() for INT TRAP_VECTOR
    // with registers() showing the state after the INT instruction (IP past it, nothing
    // pushed); on CONTINUE it goes on with the next instruction.
    virtual RunResult run(std::uint64_t budget) = 0;
    // SS:SP alone, as registers() has them; a CPU may answer it more cheaply than registers().
    virtual FarPtr stack() const {
        Registers r = registers();
        return {r.ss, r.sp};
    }

    // ---- shared by every CPU ----
    // The whole address space, MEMORY_BYTES long, at a fixed host address. Taking the
    // writable pointer counts as a write anywhere in it, so write through it before the next
    // call, not after (a CPU that keeps decoded code then compares it with memory again).
    std::uint8_t* memory() {
        memory_written(0, MEMORY_BYTES);
        return memory_.get();
    }
    const std::uint8_t* memory() const { return memory_.get(); }

    std::uint8_t read8(FarPtr p) const { return memory_[linear(p)]; }
    std::uint16_t read16(FarPtr p) const;
    void write8(FarPtr p, std::uint8_t v) {
        memory_[linear(p)] = v;
        memory_written(linear(p), 1);
    }
    void write16(FarPtr p, std::uint16_t v);
    // Byte-wise copies that follow the segment's offset wrap (offset FFFFh + 1 = 0).
    void read_bytes(FarPtr p, void* out, std::size_t n) const;
    void write_bytes(FarPtr p, const void* in, std::size_t n);

    // Copies an image to the next free paragraph from IMAGE_SEGMENT and returns its
    // address (offset 0). Returns {0, 0} when it does not fit below FFFFFh or is over 64 KB.
    FarPtr load_image(const void* bytes, std::size_t n);
    // Reserves a zeroed block in the data segment (below its stack) for data the module
    // reads or writes. Returns {0, 0} when the data segment is full.
    FarPtr allocate_shared(std::uint16_t bytes);
    // Places a counted string (count byte, then its characters) in a new shared block.
    FarPtr place_counted(const std::uint8_t* text, std::uint8_t count);

    // The far address of put_counted that the host hands to the module.
    static constexpr FarPtr output_routine() { return {DATA_SEGMENT, OUTPUT_TRAP_OFFSET}; }
    void set_output_handler(OutputHandler* handler) { output_ = handler; }
    // Optional, beside the handler: a plain function that takes the strings that lie whole in
    // memory with 255 bytes after their count byte (no wrap of the offset or of memory), so
    // that the common string costs no virtual call; the handler gets the others.
    using StringSink = void (*)(const std::uint8_t* counted);
    void set_string_sink(StringSink sink) { sink_ = sink; }

    // Calls entry far: pushes `words` in the order given, then a return address at the
    // return trap; DS = ES = SS = DATA_SEGMENT, SP from STACK_TOP_OFFSET. Runs until the
    // module returns through the return trap, faults, or exceeds the budget.
    // Inline, so that a caller with a fixed count writes its frame in a few stores.
    RunResult call_far(FarPtr entry, const std::uint16_t* words, std::size_t count) {
        // A module may have written over the stubs; every call starts with them intact.
        write_stubs();
        // So many words that the frame wraps the offset: see call_far_wrapped.
        if (count >= STACK_TOP_OFFSET / 2 - 2) [[unlikely]]
            return call_far_wrapped(entry, words, count);
        // The frame straight into the data segment: word i at SP - 2 - 2i, the far return
        // address below the last. SP stays even, so no word straddles the segment's end.
        static_assert(STACK_TOP_OFFSET % 2 == 0);
        std::uint8_t* const data = memory_.get() + (std::uint32_t{DATA_SEGMENT} << 4);
        for (std::size_t i = 0; i < count; ++i)
            put_word(data + STACK_TOP_OFFSET - 2 - 2 * i, words[i]);
        const auto sp = static_cast<std::uint16_t>(STACK_TOP_OFFSET - 2 * count - 4);
        put_word(data + sp + 2, DATA_SEGMENT);
        put_word(data + sp, RETURN_TRAP_OFFSET);
        return end_call(entry, sp, std::uint32_t{STACK_TOP_OFFSET} - sp);
    }
    void set_budget(std::uint64_t instructions) { budget_ = instructions; }
    std::uint64_t budget() const { return budget_; }
    // Instructions executed by all calls so far.
    std::uint64_t instructions_total() const { return instructions_total_; }

  protected:
    ModuleCpu();
    // The linear addresses of the two traps' INT instructions.
    static constexpr std::uint32_t RETURN_TRAP_LINEAR = linear({DATA_SEGMENT, RETURN_TRAP_OFFSET});
    static constexpr std::uint32_t OUTPUT_TRAP_LINEAR = linear({DATA_SEGMENT, OUTPUT_TRAP_OFFSET});
    // The CPU calls this for INT TRAP_VECTOR at linear address `int_address`.
    TrapAction handle_trap(std::uint32_t int_address);
    // The output trap with the stack pointer at the trap: reads put_counted's far pointer
    // from the frame at SS:SP (the far return address, then the offset and segment) and hands
    // it to the output handler; false when there is none (the trap is then a fault). A CPU
    // that knows SS:SP at the trap calls this straight.
    // Inline, and without a call of its own where the frame is whole in one segment.
    bool serve_output(FarPtr sp) {
        if (!output_) return false;
        // The far return address lies at SS:SP, put_counted's pointer (offset, segment) above.
        const std::uint32_t at = linear(sp) + 4;
        if (sp.offset > 0xFFF8 || at + 4 > MEMORY_BYTES) [[unlikely]] {
            serve_output_wrapped(sp.segment, sp.offset);
            return true;
        }
        const std::uint8_t* p = memory_.get() + at;
        const std::uint32_t offset = p[0] | p[1] << 8, segment = p[2] | p[3] << 8;
        const std::uint32_t counted = ((segment << 4) + offset) & (MEMORY_BYTES - 1);
        if (sink_) [[likely]] {
            if (offset <= 0xFFFF - 255 && counted <= MEMORY_BYTES - 256) [[likely]] {
                sink_(memory_.get() + counted);
                return true;
            }
        }
        output_->put_counted(
            *this, {static_cast<std::uint16_t>(segment), static_cast<std::uint16_t>(offset)});
        return true;
    }
    // serve_output for a frame that wraps the segment's offset or the end of memory.
    // (SS and SP apart: a FarPtr passed whole makes the compiler pack them, and a load that
    // spans the SP the module has just written waits for that store.)
    void serve_output_wrapped(std::uint16_t ss, std::uint16_t sp);
    // Runs an entry call whose frame the host has just written: `frame_bytes` bytes from
    // DATA_SEGMENT:sp (MEMORY_BYTES when the frame wrapped the offset). Sets the entry
    // registers as enter() does, runs with the budget, and gives SS:SP after the run in
    // `stack_after`. The default goes through memory_written(), enter(), run() and stack();
    // a CPU overrides it to do the same without those calls.
    virtual RunResult run_call(FarPtr entry, std::uint16_t sp, std::uint32_t frame_bytes,
                               FarPtr& stack_after);
    // Sets the registers for an entry call: CS:IP at `entry`, DS = ES = SS = DATA_SEGMENT,
    // SP as given, flags 0002h and every other register zero.
    virtual void enter(FarPtr entry, std::uint16_t sp);
    // Told of every write of the host into memory: `n` bytes from `linear` (n = MEMORY_BYTES:
    // anywhere). A CPU that keeps decoded code uses it to know when to compare again.
    virtual void memory_written(std::uint32_t linear, std::size_t n) { (void)linear, (void)n; }
    // The memory for the CPU's own use, without counting as a write.
    std::uint8_t* cpu_memory() { return memory_.get(); }

  private:
    // The stubs as little-endian words, with masks of their lengths: CD F1 at the return
    // trap, CD F1 CA 04 00 (INT F1h, RETF 4) at the output trap.
    static constexpr std::uint64_t RETURN_STUB_WORD = 0xF1CD;
    static constexpr std::uint64_t RETURN_STUB_MASK = 0xFFFF;
    static constexpr std::uint64_t OUTPUT_STUB_WORD = 0x0004CAF1CD;
    static constexpr std::uint64_t OUTPUT_STUB_MASK = 0xFFFFFFFFFF;

    // Puts the two stubs back where a module wrote over them; the check is two masked word
    // compares.
    void write_stubs() {
        if (!stubs_intact()) [[unlikely]]
            rewrite_stubs();
    }
    bool stubs_intact() const {
        // Both stubs lie whole inside the data segment, far from any wrap and from the end of
        // memory, so a word read from each covers it.
        const std::uint8_t* data = memory_.get() + (std::uint32_t{DATA_SEGMENT} << 4);
        std::uint64_t ret, out;
        std::memcpy(&ret, data + RETURN_TRAP_OFFSET, sizeof ret);
        std::memcpy(&out, data + OUTPUT_TRAP_OFFSET, sizeof out);
        return (((ret & RETURN_STUB_MASK) ^ RETURN_STUB_WORD) |
                ((out & OUTPUT_STUB_MASK) ^ OUTPUT_STUB_WORD)) == 0;
    }
    void rewrite_stubs();
    static void put_word(std::uint8_t* at, std::uint16_t v) {
        const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(v),
                                       static_cast<std::uint8_t>(v >> 8)};
        std::memcpy(at, bytes, 2);
    }
    // The end of call_far: runs the call whose frame is written and checks the stack after.
    RunResult end_call(FarPtr entry, std::uint16_t sp, std::uint32_t frame_bytes) {
        FarPtr after;
        RunResult result = run_call(entry, sp, frame_bytes, after);
        instructions_total_ += result.instructions;
        if (result.fault == Fault::NONE &&
            (after.segment != DATA_SEGMENT || after.offset != STACK_TOP_OFFSET)) [[unlikely]]
            unbalanced(result);
        return result;
    }
    // call_far with a frame that wraps the offset.
    RunResult call_far_wrapped(FarPtr entry, const std::uint16_t* words, std::size_t count);
    // Marks a call that returned with its stack unbalanced, at the place it returned to.
    void unbalanced(RunResult& result) const;

    std::unique_ptr<std::uint8_t[]> memory_;
    OutputHandler* output_ = nullptr;
    StringSink sink_ = nullptr;
    std::uint64_t budget_ = DEFAULT_BUDGET;
    std::uint64_t instructions_total_ = 0;
    std::uint16_t next_image_segment_ = IMAGE_SEGMENT;
    std::uint16_t next_shared_offset_ = SHARED_START_OFFSET;
};

}  // namespace zv::cpu
