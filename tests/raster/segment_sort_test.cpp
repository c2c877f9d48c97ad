// The record sort: by row0 with signed comparisons, records of equal row0 in the order they
// came, on both of its ways (few records, and the counting passes), against std::stable_sort;
// the k-way merge heap's order; and the run names.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "driver/backends/raster_store.h"
#include "tests/support/files.h"

namespace zv::driver::raster {
namespace {

// A record whose column0 carries its place in the input.
SegmentRecord rec(int row0, int tag) {
    // The tag is narrowed to 16 bits, so it stays distinct for inputs of up to 32768 records; the
    // largest case here has 5000.
    return {static_cast<std::int16_t>(tag), static_cast<std::int16_t>(row0), 0, 0, 1};
}

// Takes the input by value, so the caller's vector keeps its first order for the reference sort.
// The scratch area has room for as many records as the input, and the result is read from `in`.
std::vector<SegmentRecord> sorted(std::vector<SegmentRecord> in) {
    std::vector<SegmentRecord> scratch(in.size());
    sort_records(in.data(), in.size(), scratch.data());
    return in;
}

std::vector<SegmentRecord> stable_reference(std::vector<SegmentRecord> in) {
    // Only row0 is compared; the tag must stay out of it, because the order of equal rows has to
    // come from the stability of the sort alone.
    std::stable_sort(in.begin(), in.end(), [](const SegmentRecord& a, const SegmentRecord& b) {
        return a.row0 < b.row0;
    });
    return in;
}

std::string describe(const std::vector<SegmentRecord>& v) {
    std::string out;
    for (const SegmentRecord& r : v)
        out += std::to_string(r.row0) + "/" + std::to_string(r.column0) + " ";
    return out;
}

bool same(const std::vector<SegmentRecord>& a, const std::vector<SegmentRecord>& b) {
    // Giving both end iterators makes a lost or added record a mismatch instead of a read past the
    // shorter vector.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const SegmentRecord& x, const SegmentRecord& y) {
                          return x.row0 == y.row0 && x.column0 == y.column0;
                      });
}

struct SortCase {
    const char* name;
    std::vector<SegmentRecord> in;
    std::vector<SegmentRecord> out;
};

class SortCases : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortCases, GivesRowOrderWithEqualRowsAsTheyCame) {
    const SortCase& c = GetParam();
    const auto got = sorted(c.in);
    EXPECT_TRUE(same(got, c.out)) << describe(got);
}

// The "signed" case tells signed from unsigned comparison: as unsigned values, -32768 and -1 would
// come after 32767. In "pivot_row_repeated" the tags 0 and 3 show whether the two records of row 3
// changed places.
INSTANTIATE_TEST_SUITE_P(
    Records, SortCases,
    ::testing::Values(SortCase{"empty", {}, {}}, SortCase{"one", {rec(-4, 0)}, {rec(-4, 0)}},
                      SortCase{"equal_rows_keep_their_order",
                               {rec(5, 0), rec(5, 1), rec(5, 2)},
                               {rec(5, 0), rec(5, 1), rec(5, 2)}},
                      SortCase{"signed",
                               {rec(1, 0), rec(-1, 1), rec(-32768, 2), rec(32767, 3)},
                               {rec(-32768, 2), rec(-1, 1), rec(1, 0), rec(32767, 3)}},
                      SortCase{"pivot_row_repeated",
                               {rec(3, 0), rec(1, 1), rec(2, 2), rec(3, 3)},
                               {rec(1, 1), rec(2, 2), rec(3, 0), rec(3, 3)}},
                      SortCase{"descending",
                               {rec(2, 0), rec(1, 1), rec(0, 2)},
                               {rec(0, 2), rec(1, 1), rec(2, 0)}}),
    [](const ::testing::TestParamInfo<SortCase>& info) { return std::string(info.param.name); });

struct RandomCase {
    const char* name;
    int count;
    int low, high;   // rows drawn from low..high
    bool ascending;  // rows mostly ascending, as a drawing made down the page
};

class RandomSort : public ::testing::TestWithParam<RandomCase> {};

TEST_P(RandomSort, MatchesStableSort) {
    const RandomCase& c = GetParam();
    // The seed depends only on the case, so a failure repeats on the next run, while the 20 rounds
    // go on drawing from one generator and so differ from each other.
    std::mt19937 rng(static_cast<unsigned>(c.count * 31 + c.low));
    for (int round = 0; round < 20; ++round) {
        std::vector<SegmentRecord> in;
        for (int i = 0; i < c.count; ++i) {
            // For 0 to 402 the remainder is taken by 403, so both ends can occur. The whole range
            // gives 65536, which still fits an int.
            int row = c.low + static_cast<int>(rng() % static_cast<unsigned>(c.high - c.low + 1));
            // The slope follows i with a jitter of 0 to 2. For 4000 records up to row 402 the last
            // one starts at 3999 * 402 / 4000 = 401, so rows can reach 403, one above `high`.
            if (c.ascending)
                row = c.low + i * (c.high - c.low) / c.count + static_cast<int>(rng() % 3);
            in.push_back(rec(row, i));
        }
        const auto got = sorted(in);
        EXPECT_TRUE(same(got, stable_reference(in))) << "round " << round;
    }
}

// Counts of 30 and 31 stand against thousands to reach both ways of sorting. The row ranges vary
// the high byte: 0 to 255 shares a single one, -700 to 900 crosses several on both sides of zero.
INSTANTIATE_TEST_SUITE_P(
    Records, RandomSort,
    ::testing::Values(RandomCase{"few_many_equal", 30, 0, 5, false},
                      RandomCase{"few_signed", 31, -3, 3, false},
                      RandomCase{"page_rows", 5000, 0, 402, false},
                      RandomCase{"rows_across_the_high_byte", 4000, -700, 900, false},
                      RandomCase{"one_high_byte", 3000, 0, 255, false},
                      RandomCase{"whole_range", 3000, -32768, 32767, false},
                      RandomCase{"nearly_ascending", 4000, 0, 402, true}),
    [](const ::testing::TestParamInfo<RandomCase>& info) { return std::string(info.param.name); });

TEST(MergeHeap, GivesSourcesByRowThenBySourceNumber) {
    MergeHeap heap;
    // Row 7 comes from sources 0, 2 and 1 in that order of pushing, so the expected 0, 1, 2 cannot
    // result from keeping the order of arrival.
    const std::pair<int, unsigned> entries[] = {{7, 0},     {-3, 4}, {7, 2}, {-32768, 9},
                                                {32767, 1}, {7, 1},  {0, 3}};
    for (auto [row, source] : entries) heap.push(static_cast<std::int16_t>(row), source);
    std::vector<std::pair<int, unsigned>> order;
    while (!heap.empty()) {
        order.push_back({heap.top_row(), heap.top_source()});
        heap.pop();
    }
    const std::vector<std::pair<int, unsigned>> want = {{-32768, 9}, {-3, 4}, {0, 3},    {7, 0},
                                                        {7, 1},      {7, 2},  {32767, 1}};
    EXPECT_EQ(order, want);
}

TEST(MergeHeap, ReplacingTheTopKeepsTheOrder) {
    // Three sources with rows 1, 2, 3; the first moves on to 5, then to 2 (equal to source 1:
    // the lower number comes first).
    MergeHeap heap;
    heap.push(1, 0);
    heap.push(2, 1);
    heap.push(3, 2);
    // Source 0 goes from row 1 to row 5, leaving rows 5, 2 and 3 for sources 0, 1 and 2, so source
    // 1 leads.
    heap.replace_top(5);
    EXPECT_EQ(heap.top_source(), 1u);
    heap.pop();
    EXPECT_EQ(heap.top_source(), 2u);
    // Source 2 goes from row 3 to row 6 and falls behind source 0, which still holds the 5 given
    // to it above.
    heap.replace_top(6);
    EXPECT_EQ(heap.top_source(), 0u);
    EXPECT_EQ(heap.top_row(), 5);
}

// The letters run with the fastest changing one first. For 28, (28 - 1) % 26 = 1 gives B and 27 /
// 26 = 1 gives the second B. The second letter is absent while that quotient is 0, so two-letter
// names begin at AB and not at AA.
const std::pair<int, const char*> SCRATCH_FILE_NAME_CASES[] = {
    {1, "TEMP123.A"},   {2, "TEMP123.B"},   {26, "TEMP123.Z"},  {27, "TEMP123.AB"},
    {28, "TEMP123.BB"}, {52, "TEMP123.ZB"}, {53, "TEMP123.AC"}, {676, "TEMP123.ZZ"}};

class ScratchFileName : public ::testing::Test,
                        public ::testing::WithParamInterface<std::pair<int, const char*>> {};

TEST_P(ScratchFileName, RunsAreNamedByLetters) {
    const auto& [n, name] = GetParam();
    EXPECT_EQ(scratch_file_name(n), name) << n;
}

INSTANTIATE_TEST_SUITE_P(Cases, ScratchFileName, ::testing::ValuesIn(SCRATCH_FILE_NAME_CASES),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in a test
                             // name, so "TEMP123.A" with its dot cannot serve as it stands.
                             return zv::test::case_name(info.index, info.param.second);
                         });

}  // namespace
}  // namespace zv::driver::raster
