// The translator of the translated engine: the leading records of a predecoded block turned
// into x86-64 machine code that works on the core's own state (the register file, the segment
// bases, the flag fields) and on the 1 MB of guest memory, and tells the engine where to go on.
// On other hosts nothing is translated and the engine runs as the predecoded one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/cpu/i8086/cpu.h"
#include "platform/cpu/i8086/decode.h"

namespace zv::i8086 {

// How host code ends, with what it returns: the IP to go on at in bits 0-15, the IP of the
// last instruction it ran (instruction_ip()) in bits 16-31, a record index in bits 32-39 and
// the kind in bits 40-47.
enum class NativeExit : std::uint8_t {
    resume,  // the engine goes on with record `index`, which has not run
    leave,   // record `index` transferred control, took its branch or ended the block: dispatch
    stored,  // record `index` stored into decoded code: a new code epoch, dispatch at IP
    served,  // the output trap ran from host code: the engine's checks after out-of-line work
    thrown,  // the output trap's routine threw: the engine throws it on
};

// A leave exit whose IP the host code may go on at itself, in the host code of its block.
constexpr unsigned native_may_chain_bit = 48;
constexpr std::uint64_t native_may_chain = std::uint64_t(1) << native_may_chain_bit;

constexpr std::uint64_t native_exit(NativeExit kind, unsigned index, std::uint16_t at,
                                    std::uint16_t ip) {
    return std::uint64_t(kind) << 40 | std::uint64_t(index) << 32 | std::uint64_t(at) << 16 | ip;
}

// What host code shares with the engine: the budget left (the blocks it goes on into take
// theirs, the rest of a block it leaves early is given back), the code epoch, and the block
// whose code ran last.
struct NativeContext {
    std::int64_t left;
    std::uint64_t epoch;
    const Block* block;
};

using NativeCode = std::uint64_t (*)(Cpu* cpu, std::uint8_t* memory, const std::uint8_t* code_map,
                                     NativeContext* context);

class Translator {
  public:
    // True where the host can run translations (x86-64).
    static bool available();
    explicit Translator(std::size_t buffer_bytes);
    ~Translator();
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;

    // Host code for the leading records of `block` entered at `ip`, or nullptr: when the
    // first record is not one the translator covers, or when the buffer has no room (full()).
    NativeCode translate(const Cpu& cpu, const Block& block, std::uint16_t ip);
    bool full() const;
    // Drops every translation (the blocks that hold one must drop theirs too).
    void clear();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zv::i8086
