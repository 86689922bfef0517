#include "driver/spin.h"

#include <gtest/gtest.h>

#include <array>

using namespace rosette;

TEST(Spin, FirstStepDrawsTwoValuesWithoutReversal) {
    Spin spin;
    Random random;
    EXPECT_EQ(frame_angle(spin), 128);
    spin_step(spin, random);
    EXPECT_EQ(spin.spin_angle, 0);
    EXPECT_EQ(spin.spin_speed, 1);
    EXPECT_EQ(spin.spin_accel, 1);
    Random expected;
    (void)expected.next_random();
    (void)expected.next_random();
    EXPECT_EQ(random.state(), expected.state()) << "346 gives limit 76, 130 gives -52: both drawn";
}

TEST(Spin, FirstLimitHitDrawsOnlyOneValue) {
    Spin spin{0, 80, 1};  // speed becomes 81, at or above every possible limit
    Random random;
    spin_step(spin, random);
    EXPECT_EQ(spin.spin_accel, -1);
    Random expected;
    (void)expected.next_random();
    EXPECT_EQ(random.state(), expected.state());
}

TEST(Spin, SpeedNeverExceedsEightyOne) {
    Spin spin;
    Random random;
    for (int i = 0; i < 100000; ++i) {
        spin_step(spin, random);
        ASSERT_LE(std::abs(spin.spin_speed), 81);
        ASSERT_EQ(std::abs(spin.spin_accel), 1);
    }
}

TEST(Spin, AngleWrapKeepsTheFrameAngleSequence) {
    // Across the 16-bit wrap the frame angle moves on by the speed as usual.
    Spin spin{32767 - 40, 60, 1};
    const auto before = frame_angle(spin);
    Random random;
    spin_step(spin, random);
    EXPECT_EQ(spin.spin_angle, -32768 + 19);
    EXPECT_EQ(static_cast<std::uint8_t>(frame_angle(spin) - before), 4);  // (32787 >> 4) - (32727 >> 4)
    // A sixteenth of the spin angle, half a turn on, in the 256 steps of a turn.
    struct Case {
        std::int16_t spin_angle;
        std::uint8_t want;
    };
    for (const Case c : std::to_array<Case>({{0, 128}, {15, 128}, {16, 129}, {2032, 255}, {2048, 0}, {4095, 127},
                                             {4096, 128}, {32767, 127}, {-32768, 128}, {-1, 127}, {-16, 127},
                                             {-17, 126}, {-2048, 0}}))
        EXPECT_EQ(frame_angle(Spin{c.spin_angle, 0, 1}), c.want) << c.spin_angle;
}
