#include "figure/random.h"

#include <gtest/gtest.h>

using namespace rosette;

TEST(NextRandom, StartsFromStateOne) {
    Random r;
    for (const int want : {346, 130, 10982, 1090, 11656}) EXPECT_EQ(r.next_random(), want);
}

TEST(NextRandom, StaysWithinFifteenBits) {
    Random r;
    for (int i = 0; i < 100000; ++i) ASSERT_LE(r.next_random(), 32767);
}
