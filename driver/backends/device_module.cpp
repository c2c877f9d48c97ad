// Loading, binding and calling device modules. See device_module.h.
#include "driver/backends/device_module.h"

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "driver/backends/module_cpu_factory.h"
#include "driver/backends/output_channel.h"
#include "driver/data_file.h"
#include "driver/errors.h"
#include "driver/heap.h"
#include "driver/module_binding.h"

namespace zv::driver {

DeviceModule device_module;

namespace {

constexpr std::uint16_t VECTOR_KIND_OFFSET = 6;
constexpr std::uint16_t RASTER_KIND_OFFSET = 12;

enum Entry { VEC_INIT = 0, VEC_PLOT = 1, RAS_INIT = 0, RAS_END = 1, RAS_PIXEL = 2, RAS_BAND = 3 };

// put_counted as the module reaches it: the counted string is sent like any of KARTOS's own,
// straight from the module's memory, or from a copy where it follows the segment's offset
// wrap or the end of memory. The strings that need no copy reach put_counted_readable from
// the CPU directly (the string sink); this handler gets the others.
class ModuleOutput final : public cpu::OutputHandler {
  public:
    void put_counted(cpu::ModuleCpu& cpu, cpu::FarPtr string) override {
        const std::uint32_t at = cpu::linear(string);
        if (string.offset <= 0xFFFF - 255 && at <= cpu::MEMORY_BYTES - 256) {
            const cpu::ModuleCpu& memory = cpu;
            driver::put_counted_readable(memory.memory() + at);
            return;
        }
        std::uint8_t counted[256];
        counted[0] = cpu.read8(string);
        cpu.read_bytes({string.segment, static_cast<std::uint16_t>(string.offset + 1)}, counted + 1,
                       counted[0]);
        driver::put_counted(counted);
    }
};

ModuleOutput module_output;

[[noreturn]] void module_fault(const cpu::RunResult& result, const char* why) {
    end_output_bound();
    char at[16];
    std::snprintf(at, sizeof at, "%04X:%04X", result.at.segment, result.at.offset);
    const std::string argument = device_module.name + " (" + why + " at " + at + ")";
    report_fatal_error(argument.c_str(), device_module.kind == ModuleKind::RASTER
                                             ? ErrorNumber::NOT_RASTER
                                             : ErrorNumber::NOT_VECTOR);
}

// A call that sends more than its output bound or takes longer than its time ends the run
// like any module fault; the place named is where the module called the output routine (the
// return address of its far call).
void output_bound_fault(OutputLimit which) {
    cpu::ModuleCpu& cpu = module_cpu();
    const cpu::FarPtr top = cpu.stack();
    cpu::RunResult result;
    result.fault = cpu::Fault::NONE;
    result.at = {cpu.read16({top.segment, static_cast<std::uint16_t>(top.offset + 2)}),
                 cpu.read16(top)};
    char why[64];
    if (which == OutputLimit::BYTES) {
        std::snprintf(why, sizeof why, "over %zu KB of output in one call",
                      MODULE_CALL_OUTPUT_BYTES / 1024);
    } else {
        std::snprintf(why, sizeof why, "no return within %lld s",
                      static_cast<long long>(module_call_time().count() / 1000));
    }
    module_fault(result, why);
}

// Inline in each entry call, so that its words go straight into the frame.
[[gnu::always_inline]] inline void call_entry(int entry, const std::uint16_t* words,
                                              std::size_t count) {
    ++device_module.calls;
    cpu::ModuleCpu& cpu = module_cpu();
    // The bound ends with the call, also when an exit test hook throws out of it.
    struct Bound {
        Bound() { begin_output_bound(output_bound_fault); }
        ~Bound() { end_output_bound(); }
        Bound(const Bound&) = delete;
        Bound& operator=(const Bound&) = delete;
    };
    cpu::RunResult result;
    {
        Bound bound;
        result = cpu.call_far(device_module.entries[entry], words, count);
    }
    if (result.fault != cpu::Fault::NONE) module_fault(result, cpu::fault_text(result.fault));
}

void bind(const char* name, ModuleKind kind, std::uint16_t kind_offset, int entry_count,
          ErrorNumber error) {
    cpu::FarPtr image = load_device_module(name);
    cpu::ModuleCpu& cpu = module_cpu();
    device_module.kind = kind;
    for (int i = 0; i < entry_count; ++i)
        device_module.entries[i] = {image.segment, static_cast<std::uint16_t>(3 * i)};
    bool marked = device_module.image_bytes > kind_offset &&
                  cpu.read8({image.segment, kind_offset}) == static_cast<std::uint8_t>(kind);
    if (!marked) {
        report_error(device_module.name.c_str(), error);
    }
}

}  // namespace

std::string module_file_name(const char* name) {
    std::string s = name ? name : "";
    if (!s.empty() && s[0] == '\'') {
        s.erase(0, 1);
        std::size_t quote = s.find('\'');
        if (quote != std::string::npos) s.erase(quote);
    }
    // DOS pads file names with blanks, so blanks after the name do not count.
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

cpu::ModuleCpu& module_cpu() {
    if (!device_module.cpu) {
        device_module.cpu = make_module_cpu();
        device_module.cpu->set_output_handler(&module_output);
        // The strings that need no copy go to the channel without the handler's virtual call.
        device_module.cpu->set_string_sink(put_counted_readable);
    }
    return *device_module.cpu;
}

void reset_device_module() {
    device_module = DeviceModule{};
}

cpu::FarPtr load_device_module(const char* name) {
    device_module.name = module_file_name(name);
    const char* file_name = device_module.name.c_str();
    ScopedFile file;
    if (!open_data_file(file.file, file_name, dos::FileMode::BINARY)) {
        report_error(file_name, ErrorNumber::FILE_NOT_FOUND, data_file_error());
    }
    long length = dos::file_length(file.file);
    if (length < 0) length = 0;
    // The image with its 16 spare bytes for the paragraph alignment must fit in 16 bits; a
    // longer file would otherwise load as its length modulo 64 KB.
    if (length + 16 > 0xFFFF) {
        report_error("loading bin file", ErrorNumber::NO_MEMORY);
    }
    auto* block = static_cast<std::uint8_t*>(
        allocate_or_fail(static_cast<std::size_t>(length) + 16, "loading bin file"));
    std::size_t got = dos::read_bytes(file.file, block, static_cast<std::size_t>(length));
    cpu::FarPtr image = module_cpu().load_image(block, got);
    if (image.segment == 0) {
        report_error("loading bin file", ErrorNumber::NO_MEMORY);
    }
    device_module.image = image;
    device_module.image_bytes = static_cast<std::uint16_t>(got);
    return image;
}

void bind_vector_module(const char* name) {
    bind(name, ModuleKind::VECTOR, VECTOR_KIND_OFFSET, 2, ErrorNumber::NOT_VECTOR);
}

void bind_raster_module(const char* name) {
    bind(name, ModuleKind::RASTER, RASTER_KIND_OFFSET, 4, ErrorNumber::NOT_RASTER);
}

void vec_init(cpu::FarPtr init_string) {
    const cpu::FarPtr out = cpu::ModuleCpu::output_routine();
    const std::uint16_t words[] = {init_string.segment, init_string.offset, out.segment,
                                   out.offset};
    call_entry(VEC_INIT, words, 4);
}

void vec_plot(std::uint16_t x, std::uint16_t y, cpu::FarPtr prefix) {
    const std::uint16_t words[] = {x, y, prefix.segment, prefix.offset};
    call_entry(VEC_PLOT, words, 4);
}

void ras_init(cpu::FarPtr settings_record) {
    const cpu::FarPtr out = cpu::ModuleCpu::output_routine();
    const std::uint16_t words[] = {out.segment, out.offset, settings_record.segment,
                                   settings_record.offset};
    call_entry(RAS_INIT, words, 4);
}

void ras_end() {
    call_entry(RAS_END, nullptr, 0);
}

void ras_pixel(std::uint16_t x, std::uint16_t y, std::uint16_t colour, cpu::FarPtr buffer) {
    const std::uint16_t words[] = {x, y, colour, buffer.segment, buffer.offset};
    call_entry(RAS_PIXEL, words, 5);
}

void ras_band(cpu::FarPtr buffer) {
    const std::uint16_t words[] = {buffer.segment, buffer.offset};
    call_entry(RAS_BAND, words, 2);
}

}  // namespace zv::driver
