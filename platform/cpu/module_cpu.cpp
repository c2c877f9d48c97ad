// The parts of the module CPU that every implementation shares: the address space, its
// layout, the far-call convention, and the traps that end a call or reach put_counted.
#include "platform/cpu/module_cpu.h"

#include <cstring>

namespace zv::cpu {

namespace {

// Sets up guest memory for module calls and carries a call from its pushed frame to its trap. The
// constructor clears memory and plants two small stubs in the data segment. A call pushes its
// argument words and the far address of the return stub, then loads the registers and runs within
// the budget. The module's far return lands on that stub, whose INT makes handle_trap stop the
// run, while the output stub's INT prints and lets it continue. Code here that writes through
// memory_ directly has to report the range to memory_written.
constexpr std::uint8_t RETURN_STUB[] = {0xCD, TRAP_VECTOR};
// INT F1h, then RETF 4: the trap serves put_counted, the far return removes its pointer.
constexpr std::uint8_t OUTPUT_STUB[] = {0xCD, TRAP_VECTOR, 0xCA, 0x04, 0x00};

// Only the offset moves, modulo 64 KB: one past FFFFh is offset 0 of the same segment.
FarPtr advance(FarPtr p, std::size_t n) {
    return {p.segment, static_cast<std::uint16_t>(p.offset + n)};
}

}  // namespace

const char* fault_text(Fault fault) {
    switch (fault) {
        case Fault::NONE:
            return "no fault";
        case Fault::PORT_ACCESS:
            return "port access";
        case Fault::INTERRUPT:
            return "interrupt call";
        case Fault::DIVIDE_ERROR:
            return "divide error";
        case Fault::HALT:
            return "HLT instruction";
        case Fault::INVALID_OPCODE:
            return "invalid instruction";
        case Fault::BUDGET_EXCEEDED:
            return "no return within the instruction budget";
        case Fault::STACK_UNBALANCED:
            return "stack not balanced at return";
        case Fault::MEMORY:
            return "access outside memory";
    }
    // Reached only by a value that no case names.
    return "fault";
}

ModuleCpu::ModuleCpu() : memory_(new std::uint8_t[MEMORY_BYTES]()) {
    rewrite_stubs();
}

// The stubs as little-endian words: the bytes a word compare of memory must find.
constexpr std::uint64_t stub_word(const std::uint8_t* stub, std::size_t n) {
    std::uint64_t w = 0;
    // Going from the last byte down leaves stub[0] in the low byte, so CD F1 becomes F1CDh.
    for (std::size_t i = n; i-- > 0;) w = w << 8 | stub[i];
    return w;
}

void ModuleCpu::rewrite_stubs() {
    // The words that stubs_intact() compares are these stubs.
    static_assert(RETURN_STUB_WORD == stub_word(RETURN_STUB, sizeof RETURN_STUB));
    static_assert(OUTPUT_STUB_WORD == stub_word(OUTPUT_STUB, sizeof OUTPUT_STUB));
    // Two stub bytes give the mask FFFFh; the formula holds for stubs shorter than eight bytes,
    // since a shift by 64 is undefined.
    static_assert(RETURN_STUB_MASK == (std::uint64_t{1} << 8 * sizeof RETURN_STUB) - 1);
    static_assert(OUTPUT_STUB_MASK == (std::uint64_t{1} << 8 * sizeof OUTPUT_STUB) - 1);
    // Each stub is written (and the write told) only where a module changed it.
    const std::uint32_t data = std::uint32_t{DATA_SEGMENT} << 4;
    auto put = [&](std::uint16_t offset, const std::uint8_t* stub, std::size_t n) {
        std::uint8_t* at = memory_.get() + data + offset;
        if (std::memcmp(at, stub, n) == 0) return;
        std::memcpy(at, stub, n);
        memory_written(data + offset, n);
    };
    put(RETURN_TRAP_OFFSET, RETURN_STUB, sizeof RETURN_STUB);
    put(OUTPUT_TRAP_OFFSET, OUTPUT_STUB, sizeof OUTPUT_STUB);
}

void ModuleCpu::enter(FarPtr entry, std::uint16_t sp) {
    Registers regs;
    regs.cs = entry.segment;
    regs.ip = entry.offset;
    regs.ds = regs.es = regs.ss = DATA_SEGMENT;
    regs.sp = sp;
    set_registers(regs);
}

ModuleCpu::~ModuleCpu() = default;

std::uint16_t ModuleCpu::read16(FarPtr p) const {
    // At offset FFFFh the high byte comes from offset 0 of the same segment.
    return static_cast<std::uint16_t>(read8(p) | read8(advance(p, 1)) << 8);
}

void ModuleCpu::write16(FarPtr p, std::uint16_t v) {
    write8(p, static_cast<std::uint8_t>(v));
    write8(advance(p, 1), static_cast<std::uint8_t>(v >> 8));
}

void ModuleCpu::read_bytes(FarPtr p, void* out, std::size_t n) const {
    auto* dst = static_cast<std::uint8_t*>(out);
    // The common case, a block that neither crosses the segment's end nor the 1 MB end.
    if (p.offset + n <= 0x10000 && linear(p) + n <= MEMORY_BYTES) {
        // With n at zero memcpy is skipped, so `out` may then be null.
        if (n) std::memcpy(dst, memory_.get() + linear(p), n);
        return;
    }
    // Sixteen bytes at offset FFF0h still take the copy above; a seventeenth wraps to offset 0 and
    // needs this loop.
    for (std::size_t i = 0; i < n; ++i) dst[i] = read8(advance(p, i));
}

void ModuleCpu::write_bytes(FarPtr p, const void* in, std::size_t n) {
    const auto* src = static_cast<const std::uint8_t*>(in);
    for (std::size_t i = 0; i < n; ++i) write8(advance(p, i), src[i]);
}

FarPtr ModuleCpu::load_image(const void* bytes, std::size_t n) {
    if (n > 0x10000) return {};
    std::uint32_t start = std::uint32_t{next_image_segment_} << 4;
    if (start + n > MEMORY_BYTES) return {};
    if (n) std::memcpy(memory_.get() + start, bytes, n);
    memory_written(start, n);
    FarPtr image{next_image_segment_, 0};
    // Rounds up to the next paragraph, so every image starts at offset 0 of its own segment: 123h
    // bytes at 20000h end at 20123h, and the next segment is 2013h.
    std::uint32_t next = (start + n + 15) >> 4;
    // An image that ends at 1 MB gives 10000h, which the cast alone would turn into segment 0.
    next_image_segment_ = next > 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(next);
    return image;
}

FarPtr ModuleCpu::allocate_shared(std::uint16_t bytes) {
    // Rounds up to 16 bytes, so 123h becomes 130h.
    std::uint32_t start = (next_shared_offset_ + 15u) & ~15u;
    // The limit is the lowest byte of the stack area, which ends just past the word at
    // STACK_TOP_OFFSET.
    if (start + bytes > std::uint32_t{STACK_TOP_OFFSET} + 2 - STACK_BYTES) return {};
    next_shared_offset_ = static_cast<std::uint16_t>(start + bytes);
    std::memset(memory_.get() + (std::uint32_t{DATA_SEGMENT} << 4) + start, 0, bytes);
    memory_written((std::uint32_t{DATA_SEGMENT} << 4) + start, bytes);
    return {DATA_SEGMENT, static_cast<std::uint16_t>(start)};
}

FarPtr ModuleCpu::place_counted(const std::uint8_t* text, std::uint8_t count) {
    // The sum is at most 256, so the length byte and the longest text fit the 16-bit size.
    FarPtr p = allocate_shared(static_cast<std::uint16_t>(count + 1));
    if (p.segment == 0) return p;
    write8(p, count);
    write_bytes(advance(p, 1), text, count);
    return p;
}

RunResult ModuleCpu::call_far_wrapped(FarPtr entry, const std::uint16_t* words, std::size_t count) {
    // Pushed one by one, told as a write anywhere.
    std::uint8_t* const data = memory_.get() + (std::uint32_t{DATA_SEGMENT} << 4);
    std::uint16_t sp = STACK_TOP_OFFSET;
    auto push = [&](std::uint16_t v) {
        sp = static_cast<std::uint16_t>(sp - 2);
        put_word(data + sp, v);
    };
    // The first word ends up highest: with two words, the callee finds words[1] at SP+4 and
    // words[0] at SP+6, above the 4-byte return address.
    for (std::size_t i = 0; i < count; ++i) push(words[i]);
    push(DATA_SEGMENT);
    push(RETURN_TRAP_OFFSET);
    return end_call(entry, sp, MEMORY_BYTES);
}

void ModuleCpu::unbalanced(RunResult& result) const {
    Registers regs = registers();
    result.fault = Fault::STACK_UNBALANCED;
    result.at = {regs.cs, regs.ip};
}

RunResult ModuleCpu::run_call(FarPtr entry, std::uint16_t sp, std::uint32_t frame_bytes,
                              FarPtr& stack_after) {
    // A frame size of MEMORY_BYTES or more stands for writes at unknown places, so all of memory
    // is reported. Either report comes before run(), which thus starts with the frame already
    // announced.
    if (frame_bytes >= MEMORY_BYTES) {
        memory_written(0, MEMORY_BYTES);
    } else {
        memory_written((std::uint32_t{DATA_SEGMENT} << 4) + sp, frame_bytes);
    }
    enter(entry, sp);
    RunResult result = run(budget_);
    // Read after the run, so the caller can compare where the module left its stack.
    stack_after = stack();
    return result;
}

void ModuleCpu::serve_output_wrapped(std::uint16_t ss, std::uint16_t sp) {
    // SP+0 to SP+3 hold the module's far return address; the text pointer lies above it, offset
    // first, and is what the stub's RETF 4 drops. The casts wrap within the stack segment: from SP
    // FFFEh, SP+4 is 0002h.
    output_->put_counted(*this, {read16({ss, static_cast<std::uint16_t>(sp + 6)}),
                                 read16({ss, static_cast<std::uint16_t>(sp + 4)})});
}

TrapAction ModuleCpu::handle_trap(std::uint32_t int_address) {
    // The linear address decides, so any segment and offset pair that reaches the stub counts,
    // while the same INT elsewhere is a fault.
    if (int_address == RETURN_TRAP_LINEAR) return TrapAction::STOP;
    if (int_address == OUTPUT_TRAP_LINEAR && serve_output(stack())) return TrapAction::CONTINUE;
    return TrapAction::FAULT;
}

}  // namespace zv::cpu
