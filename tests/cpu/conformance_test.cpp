// Runs the single-instruction vectors recorded from a real 8086 on the 8086 model of the core,
// on each of its engines: each vector's initial registers and memory go in, one instruction
// runs, and the registers, the flags (less the bits the vectors' metadata marks undefined) and
// every byte the vector lists must come out as recorded. One test per opcode file and engine;
// the CPU of a file runs all its vectors, so the predecoded engine meets its own cache of the
// vectors before.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/cpu/i8086/cpu.h"
#include "tests/cpu/json.h"
#include "tests/cpu/registers_text.h"
#include "tests/cpu/test_vectors.h"

namespace zv::test {
namespace {

namespace fs = std::filesystem;
using i8086::Cpu;
using i8086::Model;
using i8086::Registers;

const fs::path vector_dir = cpu_test_vectors("8086", "metadata.json");

struct OpcodeFile {
    std::string name;    // "00" or "F6.7"
    std::string status;  // from the metadata: normal, alias, undocumented, undefined, fpu, prefix
    std::uint16_t flags_mask;  // flags bits compared
};

const JsonValue* metadata() {
    static std::optional<JsonValue> meta = [] {
        auto text = read_gzip_file((vector_dir / "metadata.json").string());
        return text ? parse_json(*text) : std::nullopt;
    }();
    return meta ? &*meta : nullptr;
}

std::vector<OpcodeFile> opcode_files() {
    std::vector<OpcodeFile> files;
    const JsonValue* meta = metadata();
    const JsonValue* ops = meta ? meta->find("opcodes") : nullptr;
    if (!ops) return {{"absent", "absent", 0}};
    for (const auto& [op, info] : ops->members) {
        auto add = [&](const std::string& name, const JsonValue& entry) {
            if (!fs::exists(vector_dir / (name + ".json.gz"))) return;
            const JsonValue* status = entry.find("status");
            const JsonValue* mask = entry.find("flags-mask");
            files.push_back({name, status ? status->text : "normal",
                             std::uint16_t(mask ? mask->number : 0xFFFF)});
        };
        if (const JsonValue* regs = info.find("reg")) {
            for (const auto& [r, entry] : regs->members) add(op + "." + r, entry);
        } else {
            add(op, info);
        }
    }
    return files;
}

std::uint16_t field(const JsonValue& regs, const char* name, std::uint16_t fallback) {
    const JsonValue* v = regs.find(name);
    return v ? std::uint16_t(v->number) : fallback;
}

Registers read_registers(const JsonValue& regs, const Registers& base) {
    Registers r;
    r.ax = field(regs, "ax", base.ax), r.bx = field(regs, "bx", base.bx);
    r.cx = field(regs, "cx", base.cx), r.dx = field(regs, "dx", base.dx);
    r.sp = field(regs, "sp", base.sp), r.bp = field(regs, "bp", base.bp);
    r.si = field(regs, "si", base.si), r.di = field(regs, "di", base.di);
    r.cs = field(regs, "cs", base.cs), r.ds = field(regs, "ds", base.ds);
    r.es = field(regs, "es", base.es), r.ss = field(regs, "ss", base.ss);
    r.ip = field(regs, "ip", base.ip), r.flags = field(regs, "flags", base.flags);
    return r;
}

void PrintTo(const OpcodeFile& f, std::ostream* os) {
    *os << f.name << " (" << f.status << ")";
}

class Conformance : public ::testing::TestWithParam<std::tuple<OpcodeFile, i8086::Engine>> {};

TEST_P(Conformance, MatchesRecordedProcessor) {
    const OpcodeFile& file = std::get<0>(GetParam());
    if (file.status == "absent")
        GTEST_SKIP() << "CPU test vectors not found in " << vector_dir
                     << "; conformance not checked";
    if (file.status == "undefined" || file.status == "prefix")
        GTEST_SKIP() << file.name << " is marked " << file.status << " in the vectors' metadata";

    auto text = read_gzip_file((vector_dir / (file.name + ".json.gz")).string());
    ASSERT_TRUE(text) << "cannot read " << file.name;
    auto tests = parse_json(*text);
    ASSERT_TRUE(tests && tests->kind == JsonValue::Kind::array) << "malformed " << file.name;
    ASSERT_FALSE(tests->items.empty());

    Cpu cpu(Model::i8086);
    // Single-instruction blocks, so that the budget of 1 runs each vector through the engine's
    // own handler (and its host code, translated at the first run).
    cpu.set_engine(std::get<1>(GetParam()));
    cpu.set_block_limit(1);
    cpu.set_translation(0);
    // What the address space should hold after every vector so far, to catch stray writes.
    std::vector<std::uint8_t> expected(Cpu::memory_size, 0);
    int failures = 0;
    for (const JsonValue& t : tests->items) {
        const JsonValue& initial = *t.find("initial");
        const JsonValue& final_state = *t.find("final");
        Registers before = read_registers(*initial.find("regs"), Registers{});
        Registers after = read_registers(*final_state.find("regs"), before);
        for (const JsonValue& cell : initial.find("ram")->items) {
            cpu.write8(std::uint32_t(cell.items[0].number), std::uint8_t(cell.items[1].number));
            expected[size_t(cell.items[0].number)] = std::uint8_t(cell.items[1].number);
        }
        cpu.set_registers(before);
        cpu.run(1);
        Registers got = cpu.registers();

        std::ostringstream err;
        Registers masked_got = got, masked_want = after;
        masked_got.flags &= file.flags_mask;
        masked_want.flags &= file.flags_mask;
        if (!(masked_got == masked_want))
            err << "\n  from " << describe_registers(before) << "\n  want "
                << describe_registers(after) << "\n  got  " << describe_registers(got);
        // An interrupt taken by the instruction pushed the flags, undefined bits included.
        const bool interrupted = after.sp == std::uint16_t(before.sp - 6) && after.cs != before.cs;
        const std::uint32_t pushed_flags =
            (std::uint32_t(after.ss) * 16 + std::uint16_t(after.sp + 4)) & 0xFFFFF;
        for (const JsonValue& cell : final_state.find("ram")->items) {
            std::uint32_t addr = std::uint32_t(cell.items[0].number);
            std::uint8_t want = std::uint8_t(cell.items[1].number), have = cpu.read8(addr);
            expected[addr] = want;
            std::uint8_t mask = 0xFF;
            if (interrupted && addr == pushed_flags) mask = std::uint8_t(file.flags_mask);
            if (interrupted && addr == ((pushed_flags + 1) & 0xFFFFF))
                mask = std::uint8_t(file.flags_mask >> 8);
            if ((want & mask) != (have & mask))
                err << "\n  memory " << std::hex << addr << ": want " << int(want) << " got "
                    << int(have) << std::dec;
            expected[addr] =
                have;  // a wrong byte is reported here once, not again as a stray write
        }
        if (!err.str().empty() && ++failures <= 5) {
            std::ostringstream bytes;
            for (const JsonValue& b : t.find("bytes")->items) bytes << std::hex << b.number << ' ';
            ADD_FAILURE() << t.find("name")->text << " [" << bytes.str() << "]" << err.str();
        }
    }
    EXPECT_EQ(failures, 0) << "of " << tests->items.size() << " vectors in " << file.name;
    // No byte outside the listed ones may have been written.
    size_t stray = 0;
    for (std::uint32_t a = 0; a < Cpu::memory_size; ++a)
        if (cpu.read8(a) != expected[a] && ++stray <= 3)
            ADD_FAILURE() << "stray write at " << std::hex << a;
    EXPECT_EQ(stray, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, Conformance,
    ::testing::Combine(::testing::ValuesIn(opcode_files()),
                       ::testing::Values(i8086::Engine::predecoded, i8086::Engine::interpreter,
                                         i8086::Engine::translated)),
    [](const ::testing::TestParamInfo<std::tuple<OpcodeFile, i8086::Engine>>& info) {
        std::string n = std::get<0>(info.param).name;
        for (char& c : n)
            if (c == '.') c = '_';
        const i8086::Engine engine = std::get<1>(info.param);
        return "op" + n +
               (engine == i8086::Engine::interpreter  ? "_interpreter"
                : engine == i8086::Engine::predecoded ? "_predecoded"
                                                      : "_translated");
    });

}  // namespace
}  // namespace zv::test
