// The segment list's quicksort: the order it gives records of equal rows, agreement with the
// partition steps recursing into both parts, its bounded stack use, and the run names.
#include <gtest/gtest.h>
#include <pthread.h>

#include <random>
#include <vector>

#include "driver/backends/raster_store.h"
#include "driver/errors.h"
#include "driver/heap.h"

namespace zv::driver::raster {
namespace {

struct Rec {
    int row0;
    int tag;
    bool operator==(const Rec&) const = default;
};

class SortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_printer_state();
        reset_heap();
        set_heap_budget_bytes(512u * 1024u * 1024u);
        create_segment_list();
    }
    void TearDown() override {
        reset_printer_state();
        reset_heap();
    }
    void fill(const std::vector<Rec>& recs) {
        for (const Rec& r : recs) {
            auto* n = static_cast<SegmentNode*>(allocate_or_fail(sizeof(SegmentNode), "test"));
            n->record = {static_cast<std::int16_t>(r.tag), static_cast<std::int16_t>(r.row0), 0, 0,
                         1};
            n->previous = printer.head->previous;
            n->next = printer.head;
            printer.head->previous->next = n;
            printer.head->previous = n;
        }
    }
    std::vector<Rec> contents() {
        std::vector<Rec> out;
        for (SegmentNode* n = first_segment(); n != printer.head; n = n->next)
            out.push_back({n->record.row0, n->record.column0});
        return out;
    }
    std::vector<Rec> sorted(const std::vector<Rec>& recs) {
        fill(recs);
        sort_segments(first_segment(), last_segment());
        return contents();
    }
};

// The partition steps on an array, recursing into both parts as first written down.
void partition_sort(std::vector<Rec>& a, int lo, int hi) {
    int p = lo, q = hi;
    while (p != q) {
        while (p != q && a[p].row0 < a[q].row0) --q;
        if (p != q) std::swap(a[p], a[q]), ++p;
        while (p != q && a[p].row0 < a[q].row0) ++p;
        if (p != q) std::swap(a[p], a[q]), --q;
    }
    if (p != lo && p - 1 != lo) partition_sort(a, lo, p - 1);
    if (p != hi && p + 1 != hi) partition_sort(a, p + 1, hi);
}

TEST_F(SortTest, EqualRowsComeOutInThePartitionOrder) {
    // Worked by hand: the pivot a is exchanged with c, then with b.
    EXPECT_EQ(sorted({{5, 'a'}, {5, 'b'}, {5, 'c'}}),
              (std::vector<Rec>{{5, 'c'}, {5, 'a'}, {5, 'b'}}));
}

TEST_F(SortTest, EqualPivotRowsEndReversed) {
    // Pivot 3a trades places with 3d and stays last; the left part sorts to 1b 2c 3d.
    EXPECT_EQ(sorted({{3, 'a'}, {1, 'b'}, {2, 'c'}, {3, 'd'}}),
              (std::vector<Rec>{{1, 'b'}, {2, 'c'}, {3, 'd'}, {3, 'a'}}));
}

TEST_F(SortTest, SmallTablesComeOutAsWorkedByHand) {
    // Each worked through the partition steps on paper: the exchanges put equal rows in an
    // order that is neither the input order nor its reverse.
    const std::pair<std::vector<Rec>, std::vector<Rec>> cases[] = {
        // a trades with d, then with b; the middle pass trades a with c; left part d c.
        {{{5, 'a'}, {5, 'b'}, {5, 'c'}, {5, 'd'}}, {{5, 'c'}, {5, 'd'}, {5, 'a'}, {5, 'b'}}},
        {{{2, 'a'}, {2, 'b'}, {1, 'c'}, {2, 'd'}}, {{1, 'c'}, {2, 'd'}, {2, 'a'}, {2, 'b'}}},
        {{{1, 'a'}, {2, 'b'}, {1, 'c'}}, {{1, 'c'}, {1, 'a'}, {2, 'b'}}},
        {{{3, 'a'}, {2, 'b'}, {1, 'c'}}, {{1, 'c'}, {2, 'b'}, {3, 'a'}}},
        {{{1, 'a'}, {2, 'b'}, {3, 'c'}}, {{1, 'a'}, {2, 'b'}, {3, 'c'}}},
    };
    int n = 0;
    for (const auto& [in, out] : cases) {
        SetUp();
        EXPECT_EQ(sorted(in), out) << "case " << n++;
    }
}

TEST_F(SortTest, TwoRecordsOfEqualRowAreExchanged) {
    EXPECT_EQ(sorted({{7, 'x'}, {7, 'y'}}), (std::vector<Rec>{{7, 'y'}, {7, 'x'}}));
}

TEST_F(SortTest, EmptyAndSingleListsStayAsTheyAre) {
    EXPECT_TRUE(sorted({}).empty());
    EXPECT_EQ(sorted({{-4, 'z'}}), (std::vector<Rec>{{-4, 'z'}}));
}

TEST_F(SortTest, ComparisonsAreSigned) {
    EXPECT_EQ(sorted({{1, 'a'}, {-1, 'b'}, {-32768, 'c'}, {32767, 'd'}}),
              (std::vector<Rec>{{-32768, 'c'}, {-1, 'b'}, {1, 'a'}, {32767, 'd'}}));
}

TEST_F(SortTest, MatchesThePartitionStepsOnRandomTables) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 300; ++round) {
        const int n = 1 + static_cast<int>(rng() % 60);
        const int rows = 1 + static_cast<int>(rng() % 12);  // many equal rows
        std::vector<Rec> recs;
        for (int i = 0; i < n; ++i) recs.push_back({static_cast<int>(rng() % rows) - 3, i});
        std::vector<Rec> expected = recs;
        partition_sort(expected, 0, n - 1);
        SetUp();
        EXPECT_EQ(sorted(recs), expected) << "round " << round;
    }
}

TEST_F(SortTest, SortsASubrangeOnly) {
    fill({{9, 'a'}, {3, 'b'}, {2, 'c'}, {1, 'd'}, {0, 'e'}});
    SegmentNode* second = first_segment()->next;
    sort_segments(second, second->next->next);  // b c d
    EXPECT_EQ(contents(), (std::vector<Rec>{{9, 'a'}, {1, 'd'}, {2, 'c'}, {3, 'b'}, {0, 'e'}}));
}

void* sort_on_small_stack(void*) {
    sort_segments(first_segment(), last_segment());
    return nullptr;
}

TEST_F(SortTest, ListInOrderSortsWithinASmallStack) {
    // An ordered list makes every partition one-sided; recursing on both parts would need one
    // stack frame per record, far more than this thread's 256 KB.
    std::vector<Rec> recs;
    for (int i = 0; i < 30000; ++i) recs.push_back({i - 15000, i});
    fill(recs);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, sort_on_small_stack, nullptr), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(contents(), recs);
}

TEST(ScratchFileName, RunsAreNamedByLetters) {
    const std::pair<int, const char*> cases[] = {
        {1, "TEMP123.A"},   {2, "TEMP123.B"},   {26, "TEMP123.Z"},  {27, "TEMP123.AB"},
        {28, "TEMP123.BB"}, {52, "TEMP123.ZB"}, {53, "TEMP123.AC"}, {676, "TEMP123.ZZ"}};
    for (const auto& [n, name] : cases) EXPECT_EQ(scratch_file_name(n), name) << n;
}

}  // namespace
}  // namespace zv::driver::raster
