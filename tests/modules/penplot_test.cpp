// PENPLOT.VEC as built, run on each CPU: vec_init sends the init string through the output
// routine it was given, vec_plot sends the prefix and then the point as "x,y" in unsigned
// decimal, with KARTOS's data segment loaded: one counted string for a prefix of at most four
// characters, two (the prefix, then the point) for a longer one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cpu/cpu_kinds.h"
#include "tests/modules/each_cpu.h"
#include "tests/modules/nasm_fixture.h"

namespace zv::cpu {
namespace {

struct Recorder : OutputHandler {
    std::vector<std::string> strings;
    std::vector<std::uint16_t> data_segments;
    void put_counted(ModuleCpu& cpu, FarPtr s) override {
        std::string text(cpu.read8(s), '\0');
        cpu.read_bytes({s.segment, static_cast<std::uint16_t>(s.offset + 1)}, text.data(),
                       text.size());
        strings.push_back(text);
        data_segments.push_back(cpu.registers().ds);
    }
};

// The strings vec_plot sends for `prefix` and `point`.
std::vector<std::string> sent(const std::string& prefix, const std::string& point) {
    if (prefix.size() <= 4) return {prefix + point};
    return {prefix, point};
}

class PenplotTest : public EachCpuTest {
  protected:
    void SetUp() override {
        EachCpuTest::SetUp();
        if (IsSkipped()) return;
        cpu->set_output_handler(&out);
        auto image = test::read_bytes(std::string(ZV_STAGE_DIR) + "/PENPLOT.VEC");
        ASSERT_GT(image.size(), 7u);
        module = cpu->load_image(image.data(), image.size());
    }
    FarPtr counted(const std::string& s) {
        return cpu->place_counted(reinterpret_cast<const std::uint8_t*>(s.data()),
                                  static_cast<std::uint8_t>(s.size()));
    }
    void init(const std::string& text) {
        FarPtr s = counted(text);
        FarPtr o = ModuleCpu::output_routine();
        std::uint16_t words[] = {s.segment, s.offset, o.segment, o.offset};
        RunResult r = cpu->call_far({module.segment, 0}, words, 4);
        ASSERT_EQ(r.fault, Fault::NONE) << fault_text(r.fault);
    }
    RunResult plot(std::uint16_t x, std::uint16_t y, FarPtr prefix) {
        std::uint16_t words[] = {x, y, prefix.segment, prefix.offset};
        return cpu->call_far({module.segment, 3}, words, 4);
    }
    Recorder out;
    FarPtr module;
};

TEST_P(PenplotTest, InitSendsTheInitStringOnce) {
    init("IN;SP1;PA");
    EXPECT_EQ(out.strings, std::vector<std::string>{"IN;SP1;PA"});
    EXPECT_EQ(out.data_segments[0], DATA_SEGMENT);
}

TEST_P(PenplotTest, PlotSendsPrefixThenPointInUnsignedDecimal) {
    init("");
    struct Case {
        std::uint16_t x, y;
        std::string prefix, point;
    } cases[] = {
        {0, 0, ";PU", "0,0"},          {1234, 567, ";PD", "1234,567"},
        {10, 7, ",", "10,7"},          {65535, 65535, "", "65535,65535"},
        {9, 10000, "\r\n", "9,10000"}, {32768, 1, std::string(255, 'Z'), "32768,1"},
        {5, 55555, ";PA ", "5,55555"}, {44444, 4, ";PA 1", "44444,4"},
    };
    for (const Case& c : cases) {
        out.strings.clear();
        out.data_segments.clear();
        RunResult r = plot(c.x, c.y, counted(c.prefix));
        ASSERT_EQ(r.fault, Fault::NONE) << fault_text(r.fault);
        EXPECT_EQ(out.strings, sent(c.prefix, c.point)) << c.x << "," << c.y;
        for (std::uint16_t ds : out.data_segments) EXPECT_EQ(ds, DATA_SEGMENT);
        // After a long prefix, a short one is joined to its point again.
        out.strings.clear();
        ASSERT_EQ(plot(c.y, c.x, counted(",")).fault, Fault::NONE);
        EXPECT_EQ(out.strings, sent(",", std::to_string(c.y) + "," + std::to_string(c.x)));
    }
}

TEST_P(PenplotTest, APrefixAtEitherEndOfItsSegment) {
    // A short prefix at offset 0 or at the end of its segment: the point and the prefix arrive
    // whole, with nothing read across the segment's end (libx86emu, as an 80286, faults on a
    // word there).
    init("");
    for (const std::string prefix : {"", ",", ";PD", ";PDX"}) {
        FarPtr p = counted(prefix);
        ASSERT_EQ(p.offset % 16, 0);
        const std::uint32_t at = linear(p);
        for (std::uint16_t offset : {0x0000, 0xFFF0}) {
            FarPtr moved{static_cast<std::uint16_t>((at - offset) >> 4), offset};
            ASSERT_EQ(linear(moved), at);
            out.strings.clear();
            ASSERT_EQ(plot(12, 345, moved).fault, Fault::NONE) << prefix << " at " << offset;
            std::string all;
            for (const std::string& s : out.strings) all += s;
            EXPECT_EQ(all, prefix + "12,345") << prefix << " at " << offset;
            EXPECT_LE(out.strings.size(), 2u);
        }
    }
}

TEST_P(PenplotTest, EveryDigitCountOfXWithEveryDigitCountOfY) {
    // The string's length depends on both numbers' digit counts, so each pairing is its own
    // case; the first and last value of each count on both sides. The caller's SI, DI and BP
    // (zero from the call) must come back as they were.
    init("");
    const std::uint16_t edges[] = {0, 9, 10, 99, 100, 999, 1000, 9999, 10000, 65535};
    FarPtr prefix = counted(";PD");
    for (std::uint16_t x : edges)
        for (std::uint16_t y : edges) {
            out.strings.clear();
            RunResult r = plot(x, y, prefix);
            ASSERT_EQ(r.fault, Fault::NONE) << fault_text(r.fault);
            std::string point = std::to_string(x) + "," + std::to_string(y);
            EXPECT_EQ(out.strings, sent(";PD", point));
            Registers regs = cpu->registers();
            EXPECT_EQ(regs.si, 0) << point;
            EXPECT_EQ(regs.di, 0) << point;
            EXPECT_EQ(regs.bp, 0) << point;
            EXPECT_EQ(regs.ds, DATA_SEGMENT) << point;
        }
}

TEST_P(PenplotTest, EveryValueIsWrittenInDecimalOnEitherSide) {
    // All 65536 values as x, and at the same time in reverse order as y.
    init("");
    FarPtr prefix = counted("");
    int wrong = 0;
    for (unsigned v = 0; v <= 0xFFFF && wrong < 5; ++v) {
        out.strings.clear();
        auto x = static_cast<std::uint16_t>(v), y = static_cast<std::uint16_t>(0xFFFF - v);
        ASSERT_EQ(plot(x, y, prefix).fault, Fault::NONE) << v;
        std::string point = std::to_string(x) + "," + std::to_string(y);
        if (out.strings != sent("", point)) {
            ++wrong;
            ADD_FAILURE() << "for " << point << " got "
                          << (out.strings.size() == 1 ? out.strings[0] : "no point");
        }
    }
}

TEST_P(PenplotTest, AnHpglRunFromTheDefaultStrings) {
    // The sequence the plotter back-end makes for a move to (0,0), draws to (100,200) and
    // (300,50) after pen 0 is selected, with the module's output joined to KARTOS's own.
    init("IN;SP1;PA");
    std::string all = out.strings[0] + ";SP8";
    FarPtr pu = counted(";PU"), pd = counted(";PD"), pt = counted(",");
    ASSERT_EQ(plot(0, 0, pu).fault, Fault::NONE);
    ASSERT_EQ(plot(100, 200, pd).fault, Fault::NONE);
    ASSERT_EQ(plot(300, 50, pt).fault, Fault::NONE);
    for (std::size_t i = 1; i < out.strings.size(); ++i) all += out.strings[i];
    EXPECT_EQ(all + ";SP0;", "IN;SP1;PA;SP8;PU0,0;PD100,200,300,50;SP0;");
}

TEST_P(PenplotTest, PlotBeforeInitIsRefusedByTheCpuNotTheHost) {
    // Without vec_init the output routine is 0:0; the far call lands in the vector table,
    // whose zero bytes run until the budget ends or something faults, never on the host.
    cpu->set_budget(20000);
    RunResult r = plot(1, 2, counted("x"));
    EXPECT_EQ(r.fault, Fault::BUDGET_EXCEEDED) << fault_text(r.fault);
    EXPECT_TRUE(out.strings.empty());
}

INSTANTIATE_TEST_SUITE_P(EachCpu, PenplotTest, ::testing::Values(CpuKind::X86EMU, CpuKind::I8086),
                         cpu_name);

}  // namespace
}  // namespace zv::cpu
