/*
 * Checks a pool of random numbers that draws from an inclusive range, either freely or giving each
 * number once. Changing a bound recounts the range and forgets what was drawn, and so does Reset
 * for the drawn numbers. Unique drawing marks each number as used, which moves the used and free
 * counts, while free drawing leaves them alone. A unique pool with nothing left to give answers 0,
 * which is also an ordinary number if the range contains it.
 */
#include "ComponentPack/ZoRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

namespace {

std::shared_ptr<TZoRandom> UniquePool(int32_t min, int32_t max) {
    auto pool = std::make_shared<TZoRandom>();
    pool->SetMinNumber(min);
    pool->SetMaxNumber(max);
    pool->SetUnique(true);
    return pool;
}

// A fresh pool counts no numbers although its bounds are both 0. A one-number range set through a
// bound writer, such as 10..10 further down, counts one.
TEST(RandomPool, StartsEmptyOnTheRangeZeroToZero) {
    const auto pool = NewRandom();
    EXPECT_EQ(pool->MinNumber(), 0);
    EXPECT_EQ(pool->MaxNumber(), 0);
    EXPECT_EQ(pool->NumbersTotal(), 0);
    EXPECT_EQ(pool->NumbersUsed(), 0);
    EXPECT_EQ(pool->NumbersFree(), 0);
    EXPECT_FALSE(pool->IsUsed(0));
    EXPECT_EQ(pool->GetRandom(), 0);
    EXPECT_EQ(pool->NumbersUsed(), 0);
    EXPECT_FALSE(TZoRandom().Unique());
}

// Its total is 0, so there is nothing to hand out: the 0 returned here is the answer of an
// exhausted pool and is not marked as used.
TEST(RandomPool, NewUniquePoolIsExhaustedAtOnce) {
    TZoRandom pool;
    pool.SetUnique(true);
    EXPECT_EQ(pool.GetRandom(), 0);
    EXPECT_EQ(pool.NumbersUsed(), 0);
    EXPECT_EQ(pool.NumbersTotal(), 0);
}

TEST(RandomPool, PauseRangeDrawsStayInside) {
    const auto pool = NewRandom();
    pool->SetMinNumber(2000);
    pool->SetMaxNumber(18000);
    // Both ends belong to the range: 18000 - 2000 + 1 = 16001.
    EXPECT_EQ(pool->NumbersTotal(), 16001);
    for (int i = 0; i < 2000; ++i) {
        const int32_t n = pool->GetRandom();
        ASSERT_GE(n, 2000);
        ASSERT_LE(n, 18000);
    }
    // Free drawing marks nothing.
    EXPECT_EQ(pool->NumbersUsed(), 0);
    EXPECT_EQ(pool->NumbersFree(), 16001);
}

TEST(RandomPool, FreeDrawingReachesBothEnds) {
    const auto pool = NewRandom();
    pool->SetMinNumber(-1);
    pool->SetMaxNumber(1);
    std::set<int32_t> seen;
    // With three possible numbers, the chance that 300 even draws miss one of them is practically
    // nil.
    for (int i = 0; i < 300; ++i)
        seen.insert(pool->GetRandom());
    EXPECT_EQ(seen, (std::set<int32_t>{-1, 0, 1}));
    EXPECT_FALSE(pool->IsUsed(0));
}

// The bound written last wins and pulls the other along: 10 raises the maximum from 0 to 10, then
// -5 lowers the minimum from 10 to -5.
TEST(RandomPool, BoundWritersKeepMinNotAboveMax) {
    const auto pool = NewRandom();
    pool->SetMinNumber(10);
    EXPECT_EQ(pool->MaxNumber(), 10);
    EXPECT_EQ(pool->NumbersTotal(), 1);
    pool->SetMaxNumber(-5);
    EXPECT_EQ(pool->MinNumber(), -5);
    EXPECT_EQ(pool->MaxNumber(), -5);
    EXPECT_EQ(pool->NumbersTotal(), 1);
    EXPECT_EQ(pool->GetRandom(), -5);
}

// Writing a bound that is already in force is no change and keeps the drawn numbers. A real
// change, here from 3 to 4, starts over.
TEST(RandomPool, WritingTheSameBoundKeepsTheDrawnSet) {
    const auto pool = UniquePool(1, 3);
    const int32_t drawn = pool->GetRandom();
    pool->SetMinNumber(1);
    pool->SetMaxNumber(3);
    EXPECT_EQ(pool->NumbersUsed(), 1);
    EXPECT_TRUE(pool->IsUsed(drawn));
    pool->SetMaxNumber(4);
    EXPECT_EQ(pool->NumbersUsed(), 0);
    EXPECT_EQ(pool->NumbersTotal(), 4);
    EXPECT_FALSE(pool->IsUsed(drawn));
}

TEST(RandomPool, UniqueDrawingGivesEachNumberOnceUntilReset) {
    const auto pool = UniquePool(1, 3);
    // The second round shows that Reset makes the full range available again.
    for (int round = 0; round < 2; ++round) {
        std::vector<int32_t> drawn;
        for (int i = 0; i < 3; ++i)
            drawn.push_back(pool->GetRandom());
        std::sort(drawn.begin(), drawn.end());
        EXPECT_EQ(drawn, (std::vector<int32_t>{1, 2, 3}));
        EXPECT_EQ(pool->NumbersFree(), 0);
        EXPECT_EQ(pool->NumbersUsed(), 3);
        // The fourth draw gives 0, which is outside 1..3 and so can be recognized. In a range that
        // contains 0, NumbersFree has to be asked instead.
        EXPECT_EQ(pool->GetRandom(), 0);
        EXPECT_EQ(pool->NumbersUsed(), 3);
        pool->Reset();
        EXPECT_EQ(pool->NumbersFree(), 3);
    }
}

// The range holds exactly 1000 numbers, so 1000 draws without a repeat must use it up, both ends
// included. It spans 0, which is an ordinary draw here.
TEST(RandomPool, UniqueDrawingCoversALargerRange) {
    const auto pool = UniquePool(-500, 499);
    std::set<int32_t> seen;
    for (int i = 0; i < 1000; ++i) {
        const int32_t n = pool->GetRandom();
        EXPECT_TRUE(seen.insert(n).second) << n << " drawn twice";
        EXPECT_TRUE(pool->IsUsed(n));
    }
    EXPECT_EQ(*seen.begin(), -500);
    EXPECT_EQ(*seen.rbegin(), 499);
    EXPECT_EQ(pool->NumbersFree(), 0);
}

TEST(RandomPool, IsUsedIsFalseOutsideTheRange) {
    const auto pool = UniquePool(5, 5);
    EXPECT_FALSE(pool->IsUsed(5));
    EXPECT_EQ(pool->GetRandom(), 5);
    EXPECT_TRUE(pool->IsUsed(5));
    EXPECT_FALSE(pool->IsUsed(4));
    EXPECT_FALSE(pool->IsUsed(6));
    // The distance from 5 down to the smallest int32_t doesn't fit into 32 bits, so the range
    // check must not overflow on it.
    EXPECT_FALSE(pool->IsUsed(std::numeric_limits<int32_t>::min()));
}

// The range has 4,000,000,001 numbers, too many for an int32_t count. The total is reported as 0,
// free draws still work, and unique drawing acts as if exhausted.
TEST(RandomPool, RangeWiderThanItsLimitStillDrawsFreely) {
    const auto pool = std::make_shared<TZoRandom>();
    pool->SetMinNumber(-2000000000);
    pool->SetMaxNumber(2000000000);
    EXPECT_EQ(pool->NumbersTotal(), 0);
    for (int i = 0; i < 1000; ++i) {
        const int32_t n = pool->GetRandom();
        ASSERT_GE(n, -2000000000);
        ASSERT_LE(n, 2000000000);
    }
    pool->SetUnique(true);
    EXPECT_EQ(pool->GetRandom(), 0);
    EXPECT_EQ(pool->NumbersUsed(), 0);
}

TEST(RandomPool, PoolsAreSeededSeparately) {
    const auto a = NewRandom();
    const auto b = NewRandom();
    // The list copies the shared pointers, not the pools, so the new maximum reaches a and b
    // themselves.
    for (const auto& pool : {a, b})
        pool->SetMaxNumber(1000000000);
    std::vector<int32_t> drawsA, drawsB;
    for (int i = 0; i < 8; ++i) {
        drawsA.push_back(a->GetRandom());
        drawsB.push_back(b->GetRandom());
    }
    // Equal seeds would give equal sequences. For separate seeds, eight matching draws out of
    // about a billion numbers each are too unlikely to matter.
    EXPECT_NE(drawsA, drawsB);
}

} // namespace
