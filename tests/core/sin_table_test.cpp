#include "figure/sin_table.h"

#include <gtest/gtest.h>

#include <array>

using namespace rosette;

TEST(SinTable, TellingEntries) {
    const SinTable t = build_sin_table();
    struct Case {
        std::size_t a;
        std::int32_t want;
    };
    // 32/96 and 160/224 differ: the six-digit constant and truncation show.
    for (const auto c : std::to_array<Case>({{0, 0}, {1, 1608}, {32, 46340}, {64, 65535}, {96, 46341},
                                              {128, 0}, {160, -46340}, {192, -65535}, {224, -46341},
                                              {256, 0}, {257, 1607}, {319, 65516}})) {
        EXPECT_EQ(t[c.a], c.want) << "entry " << c.a;
    }
}

TEST(SinTable, NeverReachesOneSoPlotsStayOnScreen) {
    for (const std::int32_t e : build_sin_table()) {
        EXPECT_GE(e, -65535);
        EXPECT_LE(e, 65535);
    }
}

TEST(SinTable, TailIsComputedNotCopied) {
    const SinTable t = build_sin_table();
    int lower = 0;
    for (std::size_t a = 256; a < 320; ++a) {
        EXPECT_LE(t[a] - t[a - 256], 0) << a;
        EXPECT_GE(t[a] - t[a - 256], -1) << a;
        lower += t[a] != t[a - 256];
    }
    EXPECT_EQ(lower, 20);
}
