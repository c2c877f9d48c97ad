// Random code on the core's three engines from the same state (the translated one translating
// every block at its first run): the first 16 input bytes give
// the registers and the model, the next two the budget of each of a few runs, the rest is
// code at 1000:0000, with data and stack in the code segment half the time so that stores
// land in the code, and the host's output and return traps placed in it. Hooks answer by what
// they are asked (some rewrite the code, set TF or stop the run). A difference in stop reason,
// count, registers, host calls or memory aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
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

// The host's output trap: logs the far pointer above the return address, and stops the run
// at every fifth call.
struct Output {
    std::string log;
    int calls = 0;
    static bool serve(void* self, Cpu& cpu) {
        Output& o = *static_cast<Output*>(self);
        const std::uint32_t sp = std::uint32_t(cpu.sreg(2)) * 16 + cpu.reg16(4);
        o.log += 't' + std::to_string(cpu.read16(sp + 4)) + ':' + std::to_string(cpu.ip());
        if (++o.calls % 5 == 0) cpu.stop();
        return true;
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
    Cpu a(model), b(model), c(model);
    a.set_engine(Engine::interpreter);
    b.set_engine(Engine::predecoded);
    c.set_engine(Engine::translated);
    c.set_translation(0);
    Host ha, hb, hc;
    a.set_hooks(&ha);
    b.set_hooks(&hb);
    c.set_hooks(&hc);
    const std::uint8_t* code = data + 18;
    for (size_t i = 0; i < size - 18; ++i) {
        a.write8(0x10000 + std::uint32_t(i), code[i]);
        b.write8(0x10000 + std::uint32_t(i), code[i]);
        c.write8(0x10000 + std::uint32_t(i), code[i]);
    }
    // The host's traps in the code: the output stub (INT F1h, RETF 4) and the return trap
    // (INT F1h) at offsets the input gives, where the code is long enough to hold them.
    Output oa, ob, oc;
    const size_t code_bytes = size - 18;
    if (code_bytes >= 16) {
        const std::uint32_t out = 0x10000 + std::uint32_t(data[14] % (code_bytes - 5));
        const std::uint32_t ret = 0x10000 + std::uint32_t(data[16] % (code_bytes - 2));
        const std::uint8_t stub[] = {0xCD, 0xF1, 0xCA, 0x04, 0x00};
        for (auto [cpu, o] : {std::pair{&a, &oa}, std::pair{&b, &ob}, std::pair{&c, &oc}}) {
            for (std::uint32_t i = 0; i < sizeof stub; ++i) cpu->write8(out + i, stub[i]);
            cpu->write8(ret, 0xCD), cpu->write8(ret + 1, 0xF1);
            cpu->set_output_trap(out, 0xF1, &Output::serve, o);
            cpu->set_return_trap(ret, 0xF1);
        }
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
    c.set_registers(r);
    for (int run = 0; run < 4; ++run) {
        const std::uint64_t budget = 1 + std::uint64_t((data[17] >> (2 * run)) & 3) * 97;
        const StopReason reason = a.run(budget);
        for (auto [other, host] : {std::pair{&b, &hb}, std::pair{&c, &hc}}) {
            if (other->run(budget) != reason) fail("stop reason", run);
            if (a.executed() != other->executed()) fail("instruction count", run);
            if (!(a.registers() == other->registers())) fail("registers", run);
            if (a.instruction_ip() != other->instruction_ip()) fail("instruction IP", run);
            if (ha.log != host->log) fail("host calls", run);
            if (oa.log != (other == &b ? ob : oc).log) fail("output trap calls", run);
            if (std::memcmp(a.memory(), other->memory(), Cpu::memory_size) != 0)
                fail("memory", run);
        }
    }
    return 0;
}
