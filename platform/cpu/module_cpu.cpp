// The parts of the module CPU that every implementation shares: the address space, its
// layout, the far-call convention, and the traps that end a call or reach put_counted.
#include "platform/cpu/module_cpu.h"

#include <cstring>

namespace zv::cpu {

namespace {

constexpr std::uint8_t RETURN_STUB[] = {0xCD, TRAP_VECTOR};
// INT F1h, then RETF 4: the trap serves put_counted, the far return removes its pointer.
constexpr std::uint8_t OUTPUT_STUB[] = {0xCD, TRAP_VECTOR, 0xCA, 0x04, 0x00};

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
    return "fault";
}

ModuleCpu::ModuleCpu() : memory_(new std::uint8_t[MEMORY_BYTES]()) {
    rewrite_stubs();
}

// The stubs as little-endian words: the bytes a word compare of memory must find.
constexpr std::uint64_t stub_word(const std::uint8_t* stub, std::size_t n) {
    std::uint64_t w = 0;
    for (std::size_t i = n; i-- > 0;) w = w << 8 | stub[i];
    return w;
}
constexpr std::uint64_t RETURN_STUB_WORD = stub_word(RETURN_STUB, sizeof RETURN_STUB);
constexpr std::uint64_t RETURN_STUB_MASK = (std::uint64_t{1} << 8 * sizeof RETURN_STUB) - 1;
constexpr std::uint64_t OUTPUT_STUB_WORD = stub_word(OUTPUT_STUB, sizeof OUTPUT_STUB);
constexpr std::uint64_t OUTPUT_STUB_MASK = (std::uint64_t{1} << 8 * sizeof OUTPUT_STUB) - 1;

bool ModuleCpu::stubs_intact() const {
    // Both stubs lie whole inside the data segment, far from any wrap and from the end of
    // memory, so a word read from each covers it.
    const std::uint8_t* data = memory_.get() + (std::uint32_t{DATA_SEGMENT} << 4);
    std::uint64_t ret, out;
    std::memcpy(&ret, data + RETURN_TRAP_OFFSET, sizeof ret);
    std::memcpy(&out, data + OUTPUT_TRAP_OFFSET, sizeof out);
    return (((ret & RETURN_STUB_MASK) ^ RETURN_STUB_WORD) |
            ((out & OUTPUT_STUB_MASK) ^ OUTPUT_STUB_WORD)) == 0;
}

void ModuleCpu::rewrite_stubs() {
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
        if (n) std::memcpy(dst, memory_.get() + linear(p), n);
        return;
    }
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
    std::uint32_t next = (start + n + 15) >> 4;
    next_image_segment_ = next > 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(next);
    return image;
}

FarPtr ModuleCpu::allocate_shared(std::uint16_t bytes) {
    std::uint32_t start = (next_shared_offset_ + 15u) & ~15u;
    if (start + bytes > std::uint32_t{STACK_TOP_OFFSET} + 2 - STACK_BYTES) return {};
    next_shared_offset_ = static_cast<std::uint16_t>(start + bytes);
    std::memset(memory_.get() + (std::uint32_t{DATA_SEGMENT} << 4) + start, 0, bytes);
    memory_written((std::uint32_t{DATA_SEGMENT} << 4) + start, bytes);
    return {DATA_SEGMENT, static_cast<std::uint16_t>(start)};
}

FarPtr ModuleCpu::place_counted(const std::uint8_t* text, std::uint8_t count) {
    FarPtr p = allocate_shared(static_cast<std::uint16_t>(count + 1));
    if (p.segment == 0) return p;
    write8(p, count);
    write_bytes(advance(p, 1), text, count);
    return p;
}

RunResult ModuleCpu::call_far(FarPtr entry, const std::uint16_t* words, std::size_t count) {
    // A module may have written over the stubs; every call starts with them intact.
    write_stubs();
    // The frame straight into the data segment: the words, then the far return address. SP
    // stays even, so no word straddles the segment's end.
    static_assert(STACK_TOP_OFFSET % 2 == 0);
    std::uint8_t* const data = memory_.get() + (std::uint32_t{DATA_SEGMENT} << 4);
    const std::uint16_t sp_before = STACK_TOP_OFFSET;
    std::uint16_t sp = sp_before;
    std::uint32_t frame_bytes = MEMORY_BYTES;
    auto put = [&](std::uint16_t at, std::uint16_t v) {
        const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(v),
                                       static_cast<std::uint8_t>(v >> 8)};
        std::memcpy(data + at, bytes, 2);
    };
    if (count < STACK_TOP_OFFSET / 2 - 2) [[likely]] {
        // Word i at SP - 2 - 2i, the return address below the last; one range to tell.
        for (std::size_t i = 0; i < count; ++i)
            put(static_cast<std::uint16_t>(sp_before - 2 - 2 * i), words[i]);
        sp = static_cast<std::uint16_t>(sp_before - 2 * count - 4);
        put(static_cast<std::uint16_t>(sp + 2), DATA_SEGMENT);
        put(sp, RETURN_TRAP_OFFSET);
        frame_bytes = std::uint32_t{sp_before} - sp;
    } else {
        // So many words that the frame wraps the offset: pushed one by one, told as a write
        // anywhere.
        auto push = [&](std::uint16_t v) {
            sp = static_cast<std::uint16_t>(sp - 2);
            put(sp, v);
        };
        for (std::size_t i = 0; i < count; ++i) push(words[i]);
        push(DATA_SEGMENT);
        push(RETURN_TRAP_OFFSET);
    }

    FarPtr after;
    RunResult result = run_call(entry, sp, frame_bytes, after);
    instructions_total_ += result.instructions;
    if (result.fault == Fault::NONE && (after.segment != DATA_SEGMENT || after.offset != sp_before))
        [[unlikely]] {
        Registers regs = registers();
        result.fault = Fault::STACK_UNBALANCED;
        result.at = {regs.cs, regs.ip};
    }
    return result;
}

RunResult ModuleCpu::run_call(FarPtr entry, std::uint16_t sp, std::uint32_t frame_bytes,
                              FarPtr& stack_after) {
    if (frame_bytes >= MEMORY_BYTES) {
        memory_written(0, MEMORY_BYTES);
    } else {
        memory_written((std::uint32_t{DATA_SEGMENT} << 4) + sp, frame_bytes);
    }
    enter(entry, sp);
    RunResult result = run(budget_);
    stack_after = stack();
    return result;
}

bool ModuleCpu::serve_output(FarPtr sp) {
    if (!output_) return false;
    // The far return address lies at SS:SP, put_counted's pointer (offset, segment) above.
    FarPtr string;
    const std::uint32_t at = linear(sp) + 4;
    if (sp.offset <= 0xFFF8 && at + 4 <= MEMORY_BYTES) {
        const std::uint8_t* p = memory_.get() + at;
        string = {static_cast<std::uint16_t>(p[2] | p[3] << 8),
                  static_cast<std::uint16_t>(p[0] | p[1] << 8)};
    } else {
        string = {read16({sp.segment, static_cast<std::uint16_t>(sp.offset + 6)}),
                  read16({sp.segment, static_cast<std::uint16_t>(sp.offset + 4)})};
    }
    output_->put_counted(*this, string);
    return true;
}

TrapAction ModuleCpu::handle_trap(std::uint32_t int_address) {
    if (int_address == RETURN_TRAP_LINEAR) return TrapAction::STOP;
    if (int_address == OUTPUT_TRAP_LINEAR && serve_output(stack())) return TrapAction::CONTINUE;
    return TrapAction::FAULT;
}

}  // namespace zv::cpu
