// The memory pool over local arenas.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "lib/pool.h"

namespace {

constexpr word FREE = 0x8000;
constexpr word ARENA_BYTES = 4096;
constexpr word ARENA_CELLS = ARENA_BYTES / 2;

struct FreshPool : ::testing::Test {
    word arena[ARENA_CELLS];
    Pool p;
    void SetUp() override {
        std::fill(std::begin(arena), std::end(arena), word(0xBEEF));
        ASSERT_EQ(pool_init(p, arena, ARENA_BYTES), 0);
    }
    std::vector<word> cells() const { return std::vector<word>(std::begin(arena), std::end(arena)); }
};

TEST_F(FreshPool, OneFreeBlockAndTheEndMark) {
    EXPECT_EQ(p.arena, arena);
    EXPECT_EQ(p.rover, 0);
    EXPECT_EQ(p.free_mark, FREE);
    EXPECT_EQ(p.cell_size, 2);
    EXPECT_EQ(arena[0], FREE | 2047);
    EXPECT_EQ(arena[2047], 0);
    EXPECT_EQ(arena[1], 0xBEEF);   // the payload is not cleared

    // A remainder byte is dropped: the arena still ends at cell 2047.
    word odd[ARENA_CELLS + 1];
    odd[ARENA_CELLS] = 0xBEEF;
    pool_init(p, odd, ARENA_BYTES + 1);
    EXPECT_EQ(odd[0], FREE | 2047);
    EXPECT_EQ(odd[2047], 0);
    EXPECT_EQ(odd[ARENA_CELLS], 0xBEEF);
}

TEST_F(FreshPool, LargestBlockIsAnExactFit) {
    const std::vector<word> before = cells();
    EXPECT_EQ(pool_alloc(p, 4093), nullptr);
    EXPECT_EQ(cells(), before);
    EXPECT_EQ(p.rover, 0);

    EXPECT_EQ(pool_alloc(p, 4092), arena + 1);
    EXPECT_EQ(arena[0], 2047);   // in use, no split
    EXPECT_EQ(arena[2047], 0);
    EXPECT_EQ(pool_alloc(p, 0), nullptr);
}

TEST_F(FreshPool, RequestsTakeWholeCellsAndAHeader) {
    struct Case { word bytes; word cells; };
    const Case cases[] = {{0, 1}, {1, 2}, {2, 2}, {3, 3}, {4, 3}, {100, 51}};
    word at = 0;
    for (const Case &c : cases) {
        void *block = pool_alloc(p, c.bytes);
        EXPECT_EQ(block, arena + at + 1) << c.bytes;
        EXPECT_EQ(arena[at], c.cells) << c.bytes;
        EXPECT_EQ(p.rover, at) << c.bytes;
        at = word(at + c.cells);
        EXPECT_EQ(arena[at], FREE | (2047 - at)) << c.bytes;   // the rest, split off
    }
    EXPECT_EQ(arena[2047], 0);
}

TEST_F(FreshPool, OneCellRemainderServesOnlyAZeroByteRequest) {
    EXPECT_EQ(pool_alloc(p, 4090), arena + 1);   // 2046 cells
    EXPECT_EQ(arena[2046], FREE | 1);
    EXPECT_EQ(pool_alloc(p, 1), nullptr);
    EXPECT_EQ(p.rover, 0);
    EXPECT_EQ(arena[2046], FREE | 1);
    EXPECT_EQ(pool_alloc(p, 0), arena + 2047);   // the header alone, before the end mark
    EXPECT_EQ(arena[2046], 1);
    EXPECT_EQ(arena[2047], 0);
    EXPECT_EQ(pool_alloc(p, 0), nullptr);
}

TEST_F(FreshPool, FailureThenASmallerSuccess) {
    EXPECT_EQ(pool_alloc(p, 4000), arena + 1);   // 2001 cells; 46 are left
    EXPECT_EQ(arena[2001], FREE | 46);
    const std::vector<word> before = cells();
    EXPECT_EQ(pool_alloc(p, 92), nullptr);       // 47 cells
    EXPECT_EQ(cells(), before);
    EXPECT_EQ(p.rover, 0);
    EXPECT_EQ(pool_alloc(p, 90), arena + 2002);  // 46 cells: an exact fit
    EXPECT_EQ(p.rover, 2001);
    EXPECT_EQ(arena[2001], 46);
}

// Arenas laid by hand, since a pool that only splits keeps a single free block
// after the rover: free blocks before the rover need an arena walked this way.
TEST(Pool, NextFitFromTheRoverWrapsAroundOnce) {
    // Free 4 at 0, in use 2 at 4, free 1 at 6, the end mark at 7.
    const std::vector<word> layout = {FREE | 4, 0, 0, 0, 2, 0, FREE | 1, 0};
    struct Case { const char *name; word rover; word bytes; int block; word rover_after; std::vector<word> after; };
    const Case cases[] = {
        {"the first fit after the rover", 4, 0, 7, 6, {FREE | 4, 0, 0, 0, 2, 0, 1, 0}},
        {"the blocks after the rover are too small", 4, 6, 1, 0, {4, 0, 0, 0, 2, 0, FREE | 1, 0}},
        {"split after the wrap", 4, 2, 1, 0, {2, 0, FREE | 2, 0, 2, 0, FREE | 1, 0}},
        {"from the start, the first fit", 0, 0, 1, 0, {1, FREE | 3, 0, 0, 2, 0, FREE | 1, 0}},
        {"nothing fits", 4, 8, -1, 0, layout},
    };
    for (const Case &c : cases) {
        word arena[8];
        Pool p;
        pool_init(p, arena, sizeof arena);
        std::copy(layout.begin(), layout.end(), arena);
        p.rover = c.rover;
        void *got = pool_alloc(p, c.bytes);
        EXPECT_EQ(got, c.block < 0 ? nullptr : arena + c.block) << c.name;
        EXPECT_EQ(p.rover, c.rover_after) << c.name;
        EXPECT_EQ(std::vector<word>(std::begin(arena), std::end(arena)), c.after) << c.name;
    }
}

TEST(Pool, ArenaTooSmallForABlock) {
    for (word bytes : {0, 1, 2, 3}) {
        word arena[2] = {0xBEEF, 0xBEEF};
        Pool p;
        ASSERT_EQ(pool_init(p, arena, bytes), 0);
        EXPECT_EQ(pool_alloc(p, 0), nullptr) << bytes;
        EXPECT_EQ(arena[1], 0xBEEF) << bytes;
        EXPECT_EQ(arena[0], bytes < 2 ? 0xBEEF : 0) << bytes;   // one cell: the end mark alone
    }
}

}  // namespace
