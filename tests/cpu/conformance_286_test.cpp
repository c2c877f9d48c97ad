// Runs the single-instruction vectors recorded from a real 80C286 in real mode on the 80186
// model of the core, on each of its engines. The 286 runs the 80186's additions (PUSH imm,
// PUSHA/POPA, BOUND, IMUL imm, shifts by an immediate, LEAVE, INS/OUTS) with the 80186's
// meaning, so these vectors are a real-hardware reference for them and for the rest of the
// instruction set; where a 286 provably differs from an 80186 a vector is left out: its faults
// 6, 12 and 13 (opcodes the 80186 does not define, LEA/LES/LDS with a register, a word at
// offset FFFFh), its divide error (which returns to the divide itself), PUSH SP (the old
// value), DAA/DAS/AAA/AAS, flags bits 12-15 (clear on the 286) and OF after a shift by a count
// other than 1. Vectors that read a port are left out too (the recording does not give the
// value read); port writes are compared in order. One test per opcode file and engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/cpu/i8086/cpu.h"
#include "tests/cpu/json.h"
#include "tests/cpu/test_vectors.h"

namespace zv::test {
namespace {

namespace fs = std::filesystem;
using i8086::Cpu;
using i8086::Engine;
using i8086::Model;
using i8086::Registers;

const fs::path vector_dir = cpu_test_vectors("80286", ".");

std::vector<std::string> opcode_files() {
    std::vector<std::string> names;
    if (fs::is_directory(vector_dir))
        for (const auto& e : fs::directory_iterator(vector_dir)) {
            std::string n = e.path().filename().string();
            if (n.size() > 7 && n.ends_with(".txt.gz")) names.push_back(n.substr(0, n.size() - 7));
        }
    std::sort(names.begin(), names.end());
    if (names.empty()) names.push_back("absent");
    return names;
}

// The files the 286 does not stand for: PUSH SP and the decimal adjustments.
bool left_out(const std::string& name) {
    return name == "54" || name == "27" || name == "2F" || name == "37" || name == "3F";
}

std::uint16_t& field(Registers& r, const std::string& name) {
    static const std::map<std::string, std::uint16_t Registers::*> fields = {
        {"ax", &Registers::ax}, {"bx", &Registers::bx},      {"cx", &Registers::cx},
        {"dx", &Registers::dx}, {"cs", &Registers::cs},      {"ss", &Registers::ss},
        {"ds", &Registers::ds}, {"es", &Registers::es},      {"sp", &Registers::sp},
        {"bp", &Registers::bp}, {"si", &Registers::si},      {"di", &Registers::di},
        {"ip", &Registers::ip}, {"flags", &Registers::flags}};
    return r.*fields.at(name);
}

struct Vector {
    std::string name;
    std::vector<std::uint8_t> bytes;
    Registers initial, final_state;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> memory, written;
    std::vector<int> interrupts;  // vectors taken
    std::vector<std::pair<std::uint16_t, std::uint8_t>> port_writes;
    bool port_read = false;
};

unsigned hex(const std::string& s) {
    return unsigned(std::stoul(s, nullptr, 16));
}

// Parses the records of one file: `O`, then per vector `T B I M F W X P` lines.
std::vector<Vector> parse(const std::string& text, std::uint16_t& flags_mask) {
    std::vector<Vector> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        std::istringstream in(line.substr(1));
        std::string word;
        switch (line[0]) {
            case 'O': {
                std::string name, mask;
                in >> name >> mask;
                flags_mask = std::uint16_t(hex(mask));
                break;
            }
            case 'T': {
                out.emplace_back();
                std::string hash;
                in >> hash;
                std::getline(in, out.back().name);
                break;
            }
            case 'B':
                while (in >> word) out.back().bytes.push_back(std::uint8_t(hex(word)));
                break;
            case 'I': {
                Registers& r = out.back().initial;
                for (const char* f : {"ax", "bx", "cx", "dx", "cs", "ss", "ds", "es", "sp", "bp",
                                      "si", "di", "ip", "flags"}) {
                    in >> word;
                    field(r, f) = std::uint16_t(hex(word));
                }
                out.back().final_state = r;
                break;
            }
            case 'M':
            case 'W':
                while (in >> word) {
                    const size_t eq = word.find('=');
                    auto cell = std::make_pair(hex(word.substr(0, eq)) & 0xFFFFF,
                                               std::uint8_t(hex(word.substr(eq + 1))));
                    (line[0] == 'M' ? out.back().memory : out.back().written).push_back(cell);
                }
                break;
            case 'F':
                while (in >> word) {
                    const size_t eq = word.find('=');
                    field(out.back().final_state, word.substr(0, eq)) =
                        std::uint16_t(hex(word.substr(eq + 1)));
                }
                break;
            case 'X':
                in >> word;
                out.back().interrupts.push_back(int(hex(word)));
                break;
            case 'P':
                while (in >> word) {
                    if (word[0] == 'i') {
                        out.back().port_read = true;
                    } else {
                        const size_t eq = word.find('=');
                        out.back().port_writes.emplace_back(
                            std::uint16_t(hex(word.substr(1, eq - 1))),
                            std::uint8_t(hex(word.substr(eq + 1))));
                    }
                }
                break;
            default:
                break;
        }
    }
    return out;
}

// Port writes by bytes, as the 286 bus shows them.
struct Ports : i8086::Hooks {
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
    void port_out(Cpu&, std::uint16_t port, bool word, std::uint16_t value) override {
        writes.emplace_back(port, std::uint8_t(value));
        if (word) writes.emplace_back(std::uint16_t(port + 1), std::uint8_t(value >> 8));
    }
};

class Conformance286 : public ::testing::TestWithParam<std::tuple<std::string, Engine>> {};

TEST_P(Conformance286, MatchesRecordedProcessor) {
    const std::string& file = std::get<0>(GetParam());
    if (file == "absent")
        GTEST_SKIP() << "80286 test vectors not found in " << vector_dir
                     << "; conformance not checked";
    if (left_out(file)) GTEST_SKIP() << file << " is where a 286 differs from an 80186";
    auto text = read_gzip_file((vector_dir / (file + ".txt.gz")).string());
    ASSERT_TRUE(text) << "cannot read " << file;
    std::uint16_t file_mask = 0xFFFF;
    std::vector<Vector> vectors = parse(*text, file_mask);
    ASSERT_FALSE(vectors.empty());
    // Bits 12-15 read as clear on a 286; OF after a shift by a count other than 1 is undefined.
    std::uint16_t mask = std::uint16_t(file_mask & 0x0FFF);
    const std::string op = file.substr(0, 2);
    if (op == "C0" || op == "C1" || op == "D2" || op == "D3") mask &= std::uint16_t(~0x0800);

    Cpu cpu(Model::i80186);
    // Single-instruction blocks, so that the budget of 1 runs each vector through the engine's
    // own handler (and its host code, translated at the first run).
    cpu.set_engine(std::get<1>(GetParam()));
    cpu.set_block_limit(1);
    cpu.set_translation(0);
    Ports ports;
    cpu.set_hooks(&ports);
    int failures = 0, checked = 0;
    for (const Vector& v : vectors) {
        const bool differs_on_286 =
            std::any_of(v.interrupts.begin(), v.interrupts.end(),
                        [](int n) { return n == 0 || n == 6 || n == 12 || n == 13; });
        const bool push_sp = v.name.find("push sp") != std::string::npos;
        const bool skip = differs_on_286 || push_sp || v.port_read;
        for (auto [a, b] : v.memory) cpu.write8(a, b);
        if (!skip) {
            ++checked;
            ports.writes.clear();
            cpu.set_registers(v.initial);
            cpu.run(1);
            Registers got = cpu.registers(), want = v.final_state;
            want.ip =
                std::uint16_t(want.ip - 1);  // the recording ran the HLT after the instruction
            std::ostringstream err;
            Registers masked_got = got, masked_want = want;
            masked_got.flags &= mask;
            masked_want.flags &= mask;
            if (!(masked_got == masked_want))
                err << "\n  registers differ: ip " << std::hex << got.ip << " want " << want.ip
                    << ", flags " << got.flags << " want " << want.flags << ", ax " << got.ax
                    << " want " << want.ax << ", sp " << got.sp << " want " << want.sp << std::dec;
            // A pushed flags word (by PUSHF, or by an interrupt under CS and IP) differs in
            // bits 12-15 and in the undefined bits.
            const bool pushes_flags = file == "9C" || !v.interrupts.empty();
            const std::uint16_t flags_at = std::uint16_t(want.sp + (file == "9C" ? 0 : 4));
            const std::uint32_t flags_low = (std::uint32_t(want.ss) * 16 + flags_at) & 0xFFFFF,
                                flags_high =
                                    (std::uint32_t(want.ss) * 16 + std::uint16_t(flags_at + 1)) &
                                    0xFFFFF;
            for (auto [a, b] : v.written) {
                std::uint8_t m = 0xFF;
                if (pushes_flags && a == flags_low) m = std::uint8_t(mask);
                if (pushes_flags && a == flags_high) m = std::uint8_t(mask >> 8);
                if ((cpu.read8(a) & m) != (b & m))
                    err << "\n  memory " << std::hex << a << ": " << int(cpu.read8(a)) << " want "
                        << int(b) << std::dec;
            }
            if (ports.writes != v.port_writes) err << "\n  port writes differ";
            if (!err.str().empty() && ++failures <= 5) ADD_FAILURE() << v.name << err.str();
        }
        // The next vector starts from a clean address space.
        for (auto [a, b] : v.memory) cpu.write8(a, 0);
        for (auto [a, b] : v.written) cpu.write8(a, 0);
    }
    EXPECT_EQ(failures, 0) << "of " << checked << " vectors checked in " << file;
    const bool all_read_ports =
        std::all_of(vectors.begin(), vectors.end(), [](const Vector& v) { return v.port_read; });
    if (all_read_ports) GTEST_SKIP() << "every vector of " << file << " reads a port";
    EXPECT_GT(checked, 0) << "every vector of " << file << " was left out";
}

INSTANTIATE_TEST_SUITE_P(Vectors, Conformance286,
                         ::testing::Combine(::testing::ValuesIn(opcode_files()),
                                            ::testing::Values(Engine::predecoded,
                                                              Engine::interpreter,
                                                              Engine::translated)),
                         [](const ::testing::TestParamInfo<std::tuple<std::string, Engine>>& info) {
                             std::string n = std::get<0>(info.param);
                             for (char& c : n)
                                 if (c == '.') c = '_';
                             const Engine engine = std::get<1>(info.param);
                             return "op" + n +
                                    (engine == Engine::interpreter  ? "_interpreter"
                                     : engine == Engine::predecoded ? "_predecoded"
                                                                    : "_translated");
                         });

}  // namespace
}  // namespace zv::test
