// Random code on the core's two engines from the same state: the first 16 input bytes give
// the registers and the model, the next two the budget of each of a few runs, the rest is
// code at 1000:0000, with data and stack in the code segment half the time so that stores
// land in the code. Hooks answer by what they are asked (some rewrite the code, set TF or
// stop the run). A difference in stop reason, count, registers, host calls or memory aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cpu/i8086/cpu.h"

namespace {

using namespace zv::i8086;

struct Host : Hooks {
    std::string log;
    std::uint16_t port_in(Cpu&, std::uint16_t port, bool) override {
        log += 'i';
        return std::uint16_t(port * 3u);
    }
    void port_out(Cpu& cpu, std::uint16_t port, bool, std::uint16_t value) override {
        log += 'o' + std::to_string(value);
        if (port & 1) cpu.stop();
    }
    bool interrupt(Cpu& cpu, std::uint8_t vector, InterruptCause cause) override {
        log += 'n' + std::to_string(vector) + '/' + std::to_string(int(cause));
        switch (vector & 3) {
            case 0:
                return false;
            case 1: {
                const std::uint32_t at = std::uint32_t(cpu.sreg(1)) * 16 + cpu.ip();
                cpu.write8(at, std::uint8_t(cpu.read8(at) + 1));
                return true;
            }
            case 2:
                cpu.set_flags(std::uint16_t(cpu.flags() | TF));
                return true;
            default:
                cpu.stop();
                return true;
        }
    }
};

[[noreturn]] void fail(const char* what, int run) {
    std::fprintf(stderr, "engines differ in %s at run %d\n", what, run);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size < 20 || size > 0x8000) return 0;
    const Model model = data[0] & 1 ? Model::i80186 : Model::i8086;
    Cpu a(model), b(model);
    a.set_engine(Engine::interpreter);
    b.set_engine(Engine::predecoded);
    Host ha, hb;
    a.set_hooks(&ha);
    b.set_hooks(&hb);
    const std::uint8_t* code = data + 18;
    for (size_t i = 0; i < size - 18; ++i) {
        a.write8(0x10000 + std::uint32_t(i), code[i]);
        b.write8(0x10000 + std::uint32_t(i), code[i]);
    }
    auto word = [&](int i) { return std::uint16_t(data[i] | data[i + 1] << 8); };
    Registers r;
    r.ax = word(1), r.bx = word(3), r.cx = std::uint16_t(word(5) & 0x3F), r.dx = word(7);
    r.si = word(9), r.di = word(11), r.bp = word(13);
    r.cs = 0x1000;
    r.ds = r.es = r.ss = data[0] & 2 ? 0x1000 : 0x3000;
    r.sp = std::uint16_t(0x8000 | word(13));
    r.ip = std::uint16_t(data[15] % (size - 18));
    r.flags = std::uint16_t(data[16] << 4 & 0x0CD0);
    a.set_registers(r);
    b.set_registers(r);
    for (int run = 0; run < 4; ++run) {
        const std::uint64_t budget = 1 + std::uint64_t((data[17] >> (2 * run)) & 3) * 97;
        if (a.run(budget) != b.run(budget)) fail("stop reason", run);
        if (a.executed() != b.executed()) fail("instruction count", run);
        if (!(a.registers() == b.registers())) fail("registers", run);
        if (a.instruction_ip() != b.instruction_ip()) fail("instruction IP", run);
        if (ha.log != hb.log) fail("host calls", run);
        if (std::memcmp(a.memory(), b.memory(), Cpu::memory_size) != 0) fail("memory", run);
    }
    return 0;
}
