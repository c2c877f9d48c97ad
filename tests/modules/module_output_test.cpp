// What a device module sends through put_counted reaches the output stream byte for byte
// wherever its counted string lies in the module's memory: whole inside a segment (sent
// straight from memory), up to the last byte of a segment or of the megabyte, across a
// segment's offset wrap and across the end of the megabyte (sent from a copy that follows the
// wrap).
#include <gtest/gtest.h>

#include <string>

#include "driver/module_binding.h"
#include "tests/modules/driver_fixture.h"
#include "tests/modules/nasm_fixture.h"
#include "tests/support/files.h"

namespace zv::driver {
namespace {

struct PlacementCase {
    const char* name;
    cpu::FarPtr at;  // the count byte
    int length;
};

const PlacementCase PLACEMENT_CASES[] = {
    {"InsideASegment", {0x3000, 0x0100}, 40},
    {"EndingAtTheSegmentsLastByte", {0x3000, 0xFF00}, 255},
    {"AcrossTheOffsetWrap", {0x3000, 0xFF01}, 255},
    {"CountAtTheSegmentsLastByte", {0x3000, 0xFFFF}, 9},
    {"AcrossTheEndOfTheMegabyte", {0xFFFF, 0x0008}, 20},
    {"EndingAtTheMegabytesLastByte", {0xFFF0, 0x0000}, 255},
    {"ShortInTheMegabytesLastBytes", {0xFFF0, 0x00F8}, 5},
    {"EmptyString", {0x3000, 0x0200}, 0},
};

class ModuleOutputPlacement : public test::DriverFixture,
                              public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(ModuleOutputPlacement, ReachesTheOutputByteForByte) {
    const PlacementCase& c = GetParam();
    // vec_init sends its init string through the output routine.
    test::write_file("SEND.VEC", test::assemble("jmp near init\n jmp near init\n db 2\n"
                                                "init: push bp\n mov bp, sp\n"
                                                "push word [bp+12]\n push word [bp+10]\n"
                                                "call far [bp+6]\n"
                                                "pop bp\n retf 8\n"));
    bind_vector_module("SEND.VEC");
    set_output_stream(open_device("out.bin"));
    std::string text;
    for (int i = 0; i < c.length; ++i) text += static_cast<char>('A' + i % 26);
    cpu::ModuleCpu& cpu = module_cpu();
    cpu.write8(c.at, static_cast<std::uint8_t>(c.length));
    cpu.write_bytes({c.at.segment, static_cast<std::uint16_t>(c.at.offset + 1)}, text.data(),
                    text.size());
    vec_init(c.at);
    close_device(output_stream);
    EXPECT_EQ(test::read_file("out.bin"), text);
    EXPECT_EQ(console, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ModuleOutputPlacement, ::testing::ValuesIn(PLACEMENT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zv::driver
