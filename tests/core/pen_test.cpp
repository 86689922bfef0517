#include "figure/pen.h"

#include <gtest/gtest.h>

#include <array>

using namespace rosette;

namespace {

struct PenFixture : testing::Test {
    SinTable sin_table = build_sin_table();
    Points points{};
    Random random;
    Pen pen;
    void step() { pen_step(pen, points, sin_table, random); }
};

}  // namespace

TEST_F(PenFixture, FirstCallWritesTheCentre) {
    points[0] = {123, 456};
    step();
    EXPECT_EQ(points[0].x, 0);
    EXPECT_EQ(points[0].y, 0);
    EXPECT_EQ(pen.slot, 1);
    EXPECT_EQ(pen.phase, 254);
    EXPECT_EQ(pen.radius, 1);
    EXPECT_EQ(pen.radius_speed, 2);
    EXPECT_EQ(pen.radius_accel, 1);
    EXPECT_EQ(random.state(), 1u) << "no random value outside a restart";
}

TEST_F(PenFixture, RestartAtSlot999DrawsThreeValuesInOrderThenAdvances) {
    pen.slot = 999;
    pen.phase = 5000;
    pen.phase_step = 7;
    pen.radius = 800;
    step();
    // 346, 130, 10982: phase step, then acceleration (130 & 3), then speed (10982 & 7).
    EXPECT_EQ(pen.slot, 0);
    EXPECT_EQ(pen.phase_step, 346);
    EXPECT_EQ(pen.phase, 5000 + 346) << "phase continues, is not reset";
    EXPECT_EQ(pen.radius, 6) << "radius restarts at 0 and moves by the new speed";
    EXPECT_EQ(pen.radius_speed, 6 + 2);
    EXPECT_EQ(pen.radius_accel, 2);
    // The point for slot 999 was still written with the old radius.
    EXPECT_NE(points[999].x, 0);
}

TEST_F(PenFixture, StillRadiusKeepsEveryPointAtTheCentre) {
    pen.phase_step = 1234;
    pen.radius = 0;
    pen.radius_speed = 0;
    pen.radius_accel = 0;
    points.fill({1, 1});
    for (int i = 0; i < 999; ++i) step();
    for (int i = 0; i < 999; ++i) EXPECT_EQ(points[static_cast<std::size_t>(i)].x, 0) << i;
    EXPECT_EQ(pen.radius, 0);
}

TEST_F(PenFixture, ConstantSpeedRunsBetweenTheLimits) {
    pen.radius_accel = 0;
    pen.radius_speed = 37;
    std::int32_t lowest = 0, highest = 0;
    for (int i = 0; i < 300; ++i) {
        step();
        lowest = std::min(lowest, pen.radius);
        highest = std::max(highest, pen.radius);
        ASSERT_EQ(std::abs(pen.radius_speed), 37);
    }
    EXPECT_EQ(highest, 1600);
    EXPECT_EQ(lowest, -1600);
}

TEST_F(PenFixture, BouncesAtAsymmetricLimits) {
    struct Case {
        std::int32_t radius, speed, accel;  // before the step
        std::int32_t want_radius, want_speed, want_accel;
    };
    for (const auto c : std::to_array<Case>({
             {0, 38, 1, 38, 39, -1},       // speed reaching 39 reverses
             {0, 37, 1, 37, 38, 1},
             {0, -38, -1, -38, -39, -1},   // -39 does not
             {0, -39, -1, -39, -40, 1},    // -40 does
             {1590, 10, 0, 1600, 10, 0},   // exactly 1600 is no bounce
             {1590, 11, 0, 1600, -11, 0},  // 1601 becomes 1600, speed negated
             {-1590, -10, 0, -1600, -10, 0},
             {-1590, -11, 0, -1600, 11, 0},
             // The speed bounce is decided before the radius bounce negates the speed.
             {1590, 38, 1, 1600, -39, -1},
         })) {
        SCOPED_TRACE(testing::Message() << "radius " << c.radius << " speed " << c.speed << " accel " << c.accel);
        pen = Pen{};
        pen.slot = 10;
        pen.radius = c.radius;
        pen.radius_speed = c.speed;
        pen.radius_accel = c.accel;
        step();
        EXPECT_EQ(pen.radius, c.want_radius);
        EXPECT_EQ(pen.radius_speed, c.want_speed);
        EXPECT_EQ(pen.radius_accel, c.want_accel);
    }
}

TEST_F(PenFixture, PhaseWrapsAndAngleUsesBits3To10) {
    pen.phase = INT32_MAX - 3;
    pen.phase_step = 8;
    pen.radius = 1600;
    pen.radius_speed = 0;
    pen.radius_accel = 0;
    step();
    EXPECT_EQ(pen.phase, INT32_MIN + 4);
    // The angle of INT32_MAX - 3 is step 255 of 256, whose sine and cosine
    // are -1608 and 65516 (16.16): times the radius 1600, over 16.
    EXPECT_EQ(points[0].x, -160'800);
    EXPECT_EQ(points[0].y, 6'551'600);
}

TEST_F(PenFixture, LongRunKeepsEveryPointWithinAHundredPixels) {
    for (int i = 0; i < 200000; ++i) {
        step();
        ASSERT_LE(std::abs(pen.radius), 1600);
        ASSERT_LT(pen.slot, 1000);
        const Point& p = points[(pen.slot + 999u) % 1000u];
        ASSERT_LT(std::abs(p.x), 100 << 16);
        ASSERT_LT(std::abs(p.y), 100 << 16);
    }
}
