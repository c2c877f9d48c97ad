// The core's state and its runs: construction, the register file and flags word as hosts see
// them, interrupts through the vector table, and run(), which hands the budget to the chosen
// engine (predecoded.cpp, or the plain interpreter in interpreter.cpp).
#include "platform/cpu/i8086/cpu.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/cpu/i8086/access.h"
#include "platform/cpu/i8086/decode.h"
#include "platform/cpu/i8086/translate.h"

namespace zv::i8086 {

using namespace reg;

namespace {
Hooks default_hooks;
}  // namespace

std::uint16_t Hooks::port_in(Cpu&, std::uint16_t, bool word) {
    return word ? 0xFFFF : 0xFF;
}
void Hooks::port_out(Cpu&, std::uint16_t, bool, std::uint16_t) {}
bool Hooks::interrupt(Cpu&, std::uint8_t, InterruptCause) {
    return false;
}

Cpu::Cpu(Model model) : model_(model), hooks_(&default_hooks), owned_(new char8_t[memory_size]()) {
    mem_ = owned_.get();
    set_flags(0);
}

Cpu::Cpu(Model model, std::uint8_t* memory)
    : model_(model), hooks_(&default_hooks), mem_(reinterpret_cast<char8_t*>(memory)) {
    set_flags(0);
}

void Cpu::set_hooks(Hooks* hooks) {
    hooks_ = hooks ? hooks : &default_hooks;
}

void Cpu::set_translation(unsigned threshold, std::size_t buffer_bytes) {
    translate_after_ = threshold;
    code_buffer_ = buffer_bytes;
    // The blocks' host code goes with the buffer.
    if (decoded_)
        for (std::uint32_t i = 0; i < cache_blocks; ++i) decoded_[i].linear = ~0u;
    translator_.reset();
}

void Cpu::set_block_limit(unsigned n) {
    block_limit_ = std::clamp(n, 1u, max_block_instructions);
    if (decoded_)
        for (std::uint32_t i = 0; i < cache_blocks; ++i) decoded_[i].linear = ~0u;
}

void Cpu::stop() {
    end_run(StopReason::stopped, false);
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

std::uint16_t Cpu::flags() const {
    std::uint32_t pf = (std::popcount(unsigned(pr_ & 0xFF)) & 1) ^ 1;
    return std::uint16_t(0xF002 | cf_ | pf << 2 | af_ << 4 | std::uint32_t(zr_ == 0) << 6 |
                         std::uint32_t(sr_ >> 15) << 7 | tf_ << 8 | if_ << 9 | df_ << 10 |
                         of_ << 11);
}

void Cpu::set_flags(std::uint16_t f) {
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

void Cpu::memory_written(std::uint32_t linear, std::uint32_t n) {
    if (code_unchecked_ || !code_map_ || n == 0) return;
    linear &= 0xFFFFF;
    // Longer writes, and writes across the end of memory, simply count as writes anywhere.
    if (n > 256 || linear + n > memory_size) {
        code_unchecked_ = true;
        return;
    }
    const std::uint8_t* const map = code_map_ + linear;
    std::uint64_t marks = 0;
    if (n <= 16) {  // a call's frame: one or two words of the map (it has slack at its end)
        std::memcpy(&marks, map, sizeof marks);
        if (n < 8) {
            marks &= (std::uint64_t(1) << (8 * n)) - 1;
        } else {
            std::uint64_t tail;
            std::memcpy(&tail, map + n - 8, sizeof tail);
            marks |= tail;
        }
        if (marks) code_unchecked_ = true;
        return;
    }
    std::uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, map + i, sizeof word);
        marks |= word;
    }
    for (; i < n; ++i) marks |= map[i];
    if (marks) code_unchecked_ = true;
}

void Cpu::push(std::uint16_t v) {
    push16(v);
    code_unchecked_ = true;
}

std::uint16_t Cpu::pop() {
    return pop16();
}

void Cpu::interrupt_through_table(std::uint8_t vector) {
    push(flags());
    push(s_[CS]);
    push(ip_);
    code_unchecked_ = true;  // the frame may lie at FFFFh, across the wrap
    tf_ = if_ = 0;
    std::uint16_t ip = read16(vector * 4u);
    set_sreg(CS, read16(vector * 4u + 2));
    ip_ = ip;
}

void Cpu::raise(std::uint8_t vector, InterruptCause cause) {
    if (!hooks_->interrupt(*this, vector, cause)) interrupt_through_table(vector);
}

Cpu::~Cpu() = default;

StopReason Cpu::run(std::uint64_t budget) {
    const std::int64_t limit = start_run(budget);
    if (engine_ != Engine::interpreter) run_predecoded();
    return finish_run(limit);
}

}  // namespace zv::i8086
