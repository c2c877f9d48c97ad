// Loading and binding device modules in KARTOS: the FILE name with its quotes, the program
// directory rule, the kind byte checked before any code runs, files that are empty, short,
// random or too long, and a module whose code faults, each with its message and exit code.
#include <gtest/gtest.h>

#include <random>

#include "driver/module_binding.h"
#include "tests/modules/driver_fixture.h"
#include "tests/modules/nasm_fixture.h"
#include "tests/support/files.h"

namespace zv::driver {
namespace {

using test::assemble;
using test::exit_code_of;
using test::write_file;

// Writes module images into the temporary current directory, binds them with bind_vector_module or
// bind_raster_module, and checks device_module, the captured console and the exit code. Tests that
// run module code go on from the bind to vec_init, vec_plot or ras_end, which call into the image
// on the CPU that module_cpu() returns. An error leaves through the exit hook, and exit_code_of
// turns that into a number, or -1 when the calls simply return. The parameterized suites below
// build on this fixture and take their inputs and expected messages from tables.
class ModuleLoaderTest : public test::DriverFixture {};

TEST_F(ModuleLoaderTest, BindsTheBuiltVectorModuleFromTheProgramDirectory) {
    bind_vector_module("PENPLOT.VEC");
    EXPECT_EQ(device_module.kind, ModuleKind::VECTOR);
    EXPECT_EQ(device_module.name, "PENPLOT.VEC");
    EXPECT_EQ(device_module.image.offset, 0);
    EXPECT_EQ(device_module.entries[0], (cpu::FarPtr{device_module.image.segment, 0}));
    // Entries lie three bytes apart, the length of a near jump, so two vector entries fill bytes 0
    // to 5 and the kind byte follows at 6. A raster module has four entries, which puts its kind
    // byte at 12.
    EXPECT_EQ(device_module.entries[1], (cpu::FarPtr{device_module.image.segment, 3}));
    EXPECT_EQ(module_cpu().read8({device_module.image.segment, 6}), 2);
    EXPECT_EQ(console, "");
}

struct QuotedFileNameCase {
    const char* setting;
    const char* file;
};

// Only a quote in first place opens a quoted name, which then runs to the next quote or to the
// end: 'A'B' gives A, while A'B' stays as it is. Trailing blanks are dropped inside quotes too,
// but a leading blank is part of the name.
const QuotedFileNameCase QUOTED_FILE_NAME_CASES[] = {
    {"'PENPLOT.VEC'", "PENPLOT.VEC"},
    {"'PENPLOT.VEC", "PENPLOT.VEC"},
    {"PENPLOT.VEC", "PENPLOT.VEC"},
    {"'PENPLOT.VEC' trailing", "PENPLOT.VEC"},
    {"''", ""},
    {"'", ""},
    {"A'B'", "A'B'"},
    {"'A'B'", "A"},
    // Blanks after a file name do not count on DOS, which pads names with blanks.
    {"PENPLOT.VEC  ", "PENPLOT.VEC"},
    {"'PENPLOT.VEC '", "PENPLOT.VEC"},
    {" PENPLOT.VEC", " PENPLOT.VEC"},
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of the case
// type; without it a failing case would be shown as raw bytes.
void PrintTo(const QuotedFileNameCase& c, std::ostream* os) {
    *os << c.setting;
}

// DriverFixture derives from plain testing::Test, so the parameter has to come in through
// WithParamInterface.
class QuotedFileName : public ModuleLoaderTest,
                       public ::testing::WithParamInterface<QuotedFileNameCase> {};

TEST_P(QuotedFileName, QuotesAreDropped) {
    const QuotedFileNameCase& c = GetParam();
    EXPECT_EQ(module_file_name(c.setting), c.file) << c.setting;
}

INSTANTIATE_TEST_SUITE_P(Cases, QuotedFileName, ::testing::ValuesIn(QUOTED_FILE_NAME_CASES),
                         [](const auto& info) {
                             // gtest needs unique names of letters, digits and underscores.
                             // Settings such as '' and ' contain none of these, so the index is
                             // passed along with the text.
                             return zv::test::case_name(info.index, info.param.setting);
                         });

TEST_F(ModuleLoaderTest, QuotesAroundTheFileNameAreDropped) {
    bind_vector_module("'penplot.vec'");  // and found without regard to case
    EXPECT_EQ(device_module.kind, ModuleKind::VECTOR);
    // Without this reset the second kind check would pass on the first binding even if the second
    // bind did nothing.
    reset_device_module();
    bind_vector_module("PENPLOT.VEC ");
    EXPECT_EQ(device_module.kind, ModuleKind::VECTOR);
    EXPECT_EQ(console, "");
}

// The program directory holds a PENPLOT.VEC too, so binding alone would not show which file was
// taken; the bytes sent do. After push bp, the output routine's far pointer is at [bp+6] and the
// string's at [bp+10], and retf 8 removes both. The module ignores the string X and sends its own
// text.
TEST_F(ModuleLoaderTest, AFileInTheCurrentDirectoryComesFirst) {
    // A vector module of our own under the shipped name; its vec_init sends "LOCAL".
    auto image = assemble(
        "jmp near init\n jmp near plot\n db 2\n"
        "text: db 5, 'LOCAL'\n"
        "init: push bp\n mov bp, sp\n push cs\n mov ax, text\n push ax\n"
        "call far [bp+6]\n pop bp\n retf 8\n"
        "plot: retf 8\n");
    write_file("PENPLOT.VEC", image);
    OutputStream* out = open_device("local.out");
    set_output_stream(out);
    bind_vector_module("PENPLOT.VEC");
    vec_init(module_cpu().place_counted(reinterpret_cast<const std::uint8_t*>("X"), 1));
    close_device(out);
    EXPECT_EQ(test::read_bytes("local.out"), (std::vector<std::uint8_t>{'L', 'O', 'C', 'A', 'L'}));
}

// 40 NOPs with a kind byte at `at`.
std::vector<std::uint8_t> nops_with_kind(std::size_t at, std::uint8_t kind) {
    // The filler 0x90 is neither kind 2 nor kind 3, so only the byte at `at` can pass for a kind.
    // 40 bytes cover both kind offsets, 6 and 12; `at` must stay below 40, as the index is not
    // checked.
    std::vector<std::uint8_t> bytes(40, 0x90);
    bytes[at] = kind;
    return bytes;
}

struct BadModuleFileCase {
    const char* what;
    std::vector<std::uint8_t> bytes;
    // Chooses the bind function, and with it the kind expected and the error code: 103 for raster,
    // 105 for vector.
    bool raster;
    int code;
    const char* message;
};

// The two short images end just before their kind byte: 6 bytes for offset 6, 12 bytes for offset
// 12. The oversized ones are filled with 2, so their kind byte is right and only the size can be
// refused, with 107. 65520 is the smallest size refused, one more than the image that loads in
// TheLargestImageThatFitsLoads.
const BadModuleFileCase BAD_MODULE_FILE_CASES[] = {
    {"empty vector", {}, false, 105, "kartos: File M.BIN is not a vector file\n"},
    {"empty raster", {}, true, 103, "kartos: File M.BIN is not a raster file\n"},
    {"vector shorter than its kind byte",
     {0xE9, 0, 0, 0xE9, 0, 0},
     false,
     105,
     "kartos: File M.BIN is not a vector file\n"},
    {"raster shorter than its kind byte",
     {0xE9, 0, 0, 0xE9, 0, 0, 0xE9, 0, 0, 0xE9, 0, 0},
     true,
     103,
     "kartos: File M.BIN is not a raster file\n"},
    {"raster module as vector", nops_with_kind(12, 3), false, 105,
     "kartos: File M.BIN is not a vector file\n"},
    {"vector module as raster", nops_with_kind(6, 2), true, 103,
     "kartos: File M.BIN is not a raster file\n"},
    {"kind 3 at the vector offset", nops_with_kind(6, 3), false, 105,
     "kartos: File M.BIN is not a vector file\n"},
    {"over 64 KB", std::vector<std::uint8_t>(70000, 2), false, 107,
     "kartos: Not enough memory loading bin file\n"},
    {"64 KB less 16 bytes", std::vector<std::uint8_t>(65520, 2), false, 107,
     "kartos: Not enough memory loading bin file\n"},
};

void PrintTo(const BadModuleFileCase& c, std::ostream* os) {
    *os << c.what;
}

class BadModuleFile : public ModuleLoaderTest,
                      public ::testing::WithParamInterface<BadModuleFileCase> {};

TEST_P(BadModuleFile, EndsTheRunWithItsError) {
    const BadModuleFileCase& c = GetParam();
    console.clear();
    reset_device_module();
    write_file("M.BIN", c.bytes);
    int code = exit_code_of([&] {
        if (c.raster)
            bind_raster_module("M.BIN");
        else
            bind_vector_module("'M.BIN'");
    });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(console, c.message);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadModuleFile, ::testing::ValuesIn(BAD_MODULE_FILE_CASES),
                         [](const auto& info) {
                             return zv::test::case_name(info.index, info.param.what);
                         });

TEST_F(ModuleLoaderTest, TheLargestImageThatFitsLoads) {
    // 65519 plus 16 spare bytes is 65535, the most that is accepted.
    std::vector<std::uint8_t> bytes(65519, 0x90);
    bytes[0] = 0xCB;  // retf
    bytes[6] = 2;
    write_file("BIG.VEC", bytes);
    bind_vector_module("BIG.VEC");
    EXPECT_EQ(device_module.image_bytes, 65519);
    // Offset 65518 is the last byte of the image, so this shows that its end was loaded as well.
    EXPECT_EQ(module_cpu().read8({device_module.image.segment, 65518}), 0x90);
}

TEST_F(ModuleLoaderTest, MissingFileIsErrorOneWithTheNameWithoutQuotes) {
    EXPECT_EQ(exit_code_of([] { bind_vector_module("'NOPE.VEC'"); }), 101);
    EXPECT_EQ(console, "kartos: File NOPE.VEC not found\n");
    console.clear();
    // An empty quoted name is still looked up as a file, which leaves two blanks in the message. A
    // missing file gives 101 for both kinds of module.
    EXPECT_EQ(exit_code_of([] { bind_raster_module("''"); }), 101);
    EXPECT_EQ(console, "kartos: File  not found\n");
}

TEST_F(ModuleLoaderTest, TheKindByteIsCheckedBeforeAnyCodeRuns) {
    // vec_init would write to a port; the module is refused before it could.
    auto image = assemble("out 0x80, al\n retf 8\n retf 8\n");
    // The code assembles to 8 bytes, 2 for the out and 3 for each retf, so byte 6 exists and lies
    // in the operand of the second retf.
    ASSERT_GT(image.size(), 6u);
    image[6] = 7;
    write_file("PORT.VEC", image);
    EXPECT_EQ(exit_code_of([] { bind_vector_module("PORT.VEC"); }), 105);
    EXPECT_EQ(device_module.calls, 0u);
}

struct FaultingModuleCase {
    const char* code;
    const char* fault;
};

const FaultingModuleCase FAULTING_MODULE_CASES[] = {
    {"mov dx, 0x378\n out dx, al\n", "port access"},
    {"int 0x21\n", "interrupt call"},
    {"hlt\n", "HLT instruction"},
    {"db 0x0F, 0xFF\n", "invalid instruction"},
    {"spin: jmp spin\n", "no return within the instruction budget"},
};

void PrintTo(const FaultingModuleCase& c, std::ostream* os) {
    *os << c.fault;
}

class FaultingModule : public ModuleLoaderTest,
                       public ::testing::WithParamInterface<FaultingModuleCase> {};

TEST_P(FaultingModule, EndsTheRunNamingTheModule) {
    const FaultingModuleCase& c = GetParam();
    SCOPED_TRACE(c.code);
    reset_device_module();
    console.clear();
    // Both entries jump to init, which starts at offset 7, right after the kind byte; the case's
    // code runs there before the closing retf 8.
    auto image = assemble(std::string("jmp near init\n jmp near init\n db 2\ninit:\n") + c.code +
                          "retf 8\n");
    write_file("BAD.VEC", image);
    bind_vector_module("BAD.VEC");
    // Bounds the spin case, which would otherwise never come back.
    module_cpu().set_budget(200000);
    // An empty string is enough, as none of the cases reads its arguments.
    int code = exit_code_of([] { vec_init(module_cpu().place_counted(nullptr, 0)); });
    EXPECT_EQ(code, 105);
    EXPECT_NE(console.find("BAD.VEC"), std::string::npos) << console;
    EXPECT_NE(console.find(c.fault), std::string::npos) << console;
    EXPECT_NE(console.find("is not a vector file"), std::string::npos) << console;
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultingModule, ::testing::ValuesIn(FAULTING_MODULE_CASES),
                         [](const auto& info) {
                             return zv::test::case_name(info.index, info.param.fault);
                         });

TEST_F(ModuleLoaderTest, TheFaultMessageIsWholeForTheLongestFileName) {
    // FILE holds up to 59 characters; the message keeps the name, the fault and its address.
    const std::string name = std::string(55, 'M') + ".VEC";
    ASSERT_EQ(name.size(), 59u);
    write_file(name, assemble("jmp near spin\n jmp near spin\n db 2\nspin: jmp spin\n"));
    bind_vector_module(name.c_str());
    module_cpu().set_budget(1000);
    EXPECT_EQ(exit_code_of([] { vec_init(module_cpu().place_counted(nullptr, 0)); }), 105);
    // The loop sits at offset 7, so the address begins with three zeros; the text stops before the
    // last digit and leaves it open.
    const std::string expected =
        "kartos: File " + name + " (no return within the instruction budget at 2000:000";
    EXPECT_EQ(console.substr(0, expected.size()), expected) << console;
    EXPECT_NE(console.find(") is not a vector file\n"), std::string::npos) << console;
}

// All four entries lead to the same code. The cli passes without a fault, so the message names the
// hlt after it.
TEST_F(ModuleLoaderTest, AFaultingRasterModuleEndsWithErrorThree) {
    auto image = assemble(
        "jmp near bad\n jmp near bad\n jmp near bad\n jmp near bad\n db 3\n"
        "bad: cli\n hlt\n");
    write_file("BAD.RAS", image);
    bind_raster_module("BAD.RAS");
    EXPECT_EQ(exit_code_of([] { ras_end(); }), 103);
    EXPECT_NE(console.find("BAD.RAS (HLT instruction at"), std::string::npos) << console;
}

TEST_F(ModuleLoaderTest, RandomBytesWithTheRightKindByteNeverReachTheHost) {
    // The fixed seed gives the same images on each run, so a failing round can be repeated.
    std::mt19937 rng(1234);
    for (int round = 0; round < 40; ++round) {
        reset_device_module();
        console.clear();
        std::vector<std::uint8_t> bytes(1 + rng() % 600);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
        // Sizes run from 1 to 600. Images of up to 6 bytes have no kind byte and are refused at
        // binding; in longer ones the byte is forced to 2, since a random one would seldom let the
        // code run.
        if (bytes.size() > 6) bytes[6] = 2;
        write_file("RND.VEC", bytes);
        int code = exit_code_of([] {
            bind_vector_module("RND.VEC");
            module_cpu().set_budget(50000);
            vec_init(module_cpu().place_counted(nullptr, 0));
            vec_plot(1, 2, module_cpu().place_counted(nullptr, 0));
        });
        // Either the calls returned or the run ended with the module's own error.
        if (code != -1) {
            // A refusal at binding and a fault during a call both give 105, so the check need not
            // know which one ended the round.
            EXPECT_EQ(code, 105) << round;
            EXPECT_NE(console.find("RND.VEC"), std::string::npos) << console;
        }
    }
}

}  // namespace
}  // namespace zv::driver
