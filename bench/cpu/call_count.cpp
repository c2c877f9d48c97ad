// A fixed number of module calls for counting host instructions under callgrind, the set-up
// (first decode, cache allocation) left out: run as
//   valgrind --tool=callgrind --toggle-collect='*measured_calls*' call_count WHAT CPU N
// where WHAT is ras_pixel, vec_plot, mix or empty and CPU is i8086, interpreter or x86emu;
// the total Ir divided by N is the cost of one call.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/cpu/cpu_kinds.h"
#include "platform/cpu/i8086/i8086_cpu.h"

using namespace zv::cpu;

namespace {

// Repeats one kind of module call a given number of times and prints how many emulated
// instructions the calls took. main makes the CPU, loads the code, makes the module's set-up call
// where it has one, and packs entry point, argument words and count into a Call. run_calls then
// repeats that Call, three times as a warm-up and N times inside measured_calls, so the warm-up
// has to come first and stay outside that function. A fault in either loop ends the process with
// status 1.
std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Reads just the byte at s, the count of a counted string, and adds it up, so no text is copied
// and no host output is mixed into the instruction count.
struct CountingOutput : OutputHandler {
    std::uint64_t bytes = 0;
    void put_counted(ModuleCpu& cpu, FarPtr s) override { bytes += cpu.read8(s); }
};

struct Call {
    FarPtr entry;
    // Five words is the longest argument list used here, that of ras_pixel; count says how many of
    // them are passed.
    std::uint16_t words[5] = {};
    size_t count = 0;
};

// mix and empty both map to other, because run_calls leaves their arguments unchanged.
enum class What { ras_pixel, vec_plot, other };

// `n` calls; the arguments change as in bench_cpu.
[[gnu::noinline]] std::uint64_t run_calls(ModuleCpu& cpu, Call call, What what, long n) {
    std::uint64_t executed = 0;
    // Both start at 0 in each run and call is a copy, so the measured calls begin with the same
    // arguments as the warm-up did.
    std::uint16_t x = 0, y = 0;
    for (long i = 0; i < n; ++i) {
        if (what == What::ras_pixel) {
            call.words[0] = x, call.words[1] = y;
            // The wraps keep x in 0-959 and y in 0-23: x goes from 959 to 6, y from 20 to 1.
            x = std::uint16_t((x + 7) % 960), y = std::uint16_t((y + 5) % 24);
        } else if (what == What::vec_plot) {
            // y stays in 1-7000: x = 0 gives 7000, x = 37 gives 6963, and x = 7000 gives 7000
            // again.
            call.words[0] = x, call.words[1] = std::uint16_t(7000 - x % 7000);
            x = std::uint16_t((x + 37) % 10000);
        }
        RunResult r = cpu.call_far(call.entry, call.words, call.count);
        if (r.fault != Fault::NONE) {
            std::fprintf(stderr, "fault: %s\n", fault_text(r.fault));
            std::exit(1);
        }
        executed += r.instructions;
    }
    return executed;
}

// The calls under measurement, after the first ones (which decode and allocate).
[[gnu::noinline]] std::uint64_t measured_calls(ModuleCpu& cpu, Call call, What what, long n) {
    return run_calls(cpu, call, what, n);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: call_count ras_pixel|vec_plot|mix|empty "
                     "i8086|interpreter|predecoded|translated|x86emu N\n");
        return 2;
    }
    const std::string what = argv[1], kind = argv[2];
    const long n = std::atol(argv[3]);
    // Any name not matched here, i8086 among them, takes the last arm, the CPU with its default
    // engine.
    auto cpu = kind == "x86emu"        ? make_module_cpu(CpuKind::X86EMU)
               : kind == "interpreter" ? make_i8086_cpu(zv::i8086::Engine::interpreter)
               : kind == "predecoded"  ? make_i8086_cpu(zv::i8086::Engine::predecoded)
               : kind == "translated"  ? make_i8086_cpu(zv::i8086::Engine::translated)
                                       : make_module_cpu(CpuKind::I8086);
    if (!cpu) return 2;
    CountingOutput out;
    cpu->set_output_handler(&out);
    const FarPtr routine = ModuleCpu::output_routine();
    Call call;
    if (what == "ras_pixel") {
        std::vector<std::uint8_t> image = read_file(std::string(ZV_STAGE_DIR) + "/EPSIBM.RAS");
        FarPtr module = cpu->load_image(image.data(), image.size());
        FarPtr settings = cpu->allocate_shared(32);
        // The settings must be in place before the call at offset 0 is given their address. The
        // 960 here and the 23 at offset 9 agree with the wraps of x and y in run_calls.
        cpu->write16(settings, 120);
        cpu->write16({settings.segment, std::uint16_t(settings.offset + 2)}, 72);
        cpu->write16({settings.segment, std::uint16_t(settings.offset + 4)}, 960);
        cpu->write8({settings.segment, std::uint16_t(settings.offset + 9)}, 23);
        cpu->write8({settings.segment, std::uint16_t(settings.offset + 11)}, 1);
        FarPtr buffer = cpu->allocate_shared(7200);
        const std::uint16_t init[] = {routine.segment, routine.offset, settings.segment,
                                      settings.offset};
        cpu->call_far({module.segment, 0}, init, 4);
        call = {{module.segment, 6}, {0, 0, 1, buffer.segment, buffer.offset}, 5};
    } else if (what == "vec_plot") {
        std::vector<std::uint8_t> image = read_file(std::string(ZV_STAGE_DIR) + "/PENPLOT.VEC");
        FarPtr module = cpu->load_image(image.data(), image.size());
        const std::uint8_t pd[] = {';', 'P', 'D'};
        FarPtr prefix = cpu->place_counted(pd, 3);
        // The prefix goes first and the output routine second, the reverse of the raster module's
        // order; in both, the segment precedes the offset.
        const std::uint16_t init[] = {prefix.segment, prefix.offset, routine.segment,
                                      routine.offset};
        cpu->call_far({module.segment, 0}, init, 4);
        call = {{module.segment, 3}, {0, 0, prefix.segment, prefix.offset}, 4};
    } else if (what == "mix") {
        std::vector<std::uint8_t> code = read_file(ZV_WORKLOAD);
        call = {cpu->load_image(code.data(), code.size()), {}, 0};
    } else {
        // A far return that drops 8 bytes, which matches the four argument words passed with it.
        const std::uint8_t retf8[] = {0xCA, 0x08, 0x00};
        call = {cpu->load_image(retf8, sizeof retf8), {1, 2, 3, 4}, 4};
    }
    const What w = what == "ras_pixel"  ? What::ras_pixel
                   : what == "vec_plot" ? What::vec_plot
                                        : What::other;
    run_calls(*cpu, call, w, 3);  // the first decode
    const std::uint64_t executed = measured_calls(*cpu, call, w, n);
    std::printf("%s on %s: %ld calls, %llu emulated instructions\n", what.c_str(), cpu->name(), n,
                static_cast<unsigned long long>(executed));
    return 0;
}
