/*
 * Checks the 16.16 fixed-point helpers at their edges: signs, rounding to pixels and overflow.
 */
#include "figure/fixed.h"

#include <gtest/gtest.h>

#include <array>

using namespace rosette;

TEST(FixedMul, FloorsAndKeepsSign) {
    struct Case {
        Fixed a;
        std::int32_t b;
        Fixed want;
    };
    // 99 << 16 is 6488064; multiplied by -65535 and divided by 65536 it gives -6487965, 99 short
    // of the full negative value.
    for (const auto c : std::to_array<Case>({
             {3 << 16, 2 << 16, 6 << 16},
             {-1, 1 << 16, -1},  // smallest negative stays negative
             {-(1 << 16), 1 << 15, -(1 << 15)},
             {10 << 16, 65535, 655350},  // 10.0 scaled by 65535/65536 stays below 10.0
             {-(10 << 16), 65535, -655350},
             {0x7FFF'FFFF, 1 << 16, 0x7FFF'FFFF},
             {99 << 16, -65535, -6487965},
         })) {
        SCOPED_TRACE(testing::Message() << c.a << " * " << c.b);
        EXPECT_EQ(fixed_mul(c.a, c.b), c.want);
    }
}

TEST(FixedPixel, IntegerPartRoundsTowardMinusInfinity) {
    struct Case {
        Fixed v;
        std::int16_t want;
    };
    // Truncating toward zero would turn -1 into pixel 0. Rounding down gives -1 for -1 through
    // -65536, and -2 from -65537.
    for (const auto c : std::to_array<Case>({{0, 0}, {65535, 0}, {65536, 1}, {-1, -1}, {-32768, -1},
                                              {-65536, -1}, {-65537, -2}, {-2966, -1}})) {
        EXPECT_EQ(to_pixel(c.v), c.want) << c.v;
    }
}

// Signed overflow is undefined in plain C++ arithmetic, so wrapping has to come from these
// helpers.
TEST(FixedWrap, AdditionsWrapThroughTheirWidth) {
    EXPECT_EQ(wrapping_add(0x7FFF'FFFF, 1), INT32_MIN);
    EXPECT_EQ(wrapping_sub(INT32_MIN, 1), 0x7FFF'FFFF);
    EXPECT_EQ(wrapping_add16(32767, 1), -32768);
    EXPECT_EQ(wrapping_add16(-32768, -1), 32767);
}
