#include "figure/plot.h"

#include <gtest/gtest.h>

#include <array>

#include "display/vga.h"
#include "machine/machine.h"

using namespace rosette;

namespace {

struct PlotFixture : testing::Test {
    MachineHost host;
    Machine m{host};
    SinTable sin_table = build_sin_table();
    Points points{};

    PlotFixture() { m.bios_set_mode(0x0D); }
    void enable(std::uint8_t planes) { set_map_mask(m, planes); }
    bool pixel(unsigned plane, int column, int row) const {
        const auto byte = m.vga().plane(plane)[static_cast<std::size_t>(row * 40 + column / 8)];
        return (byte & (0x80 >> (column % 8))) != 0;
    }
    int lit(unsigned plane) const {
        int n = 0;
        for (int r = 0; r < 200; ++r)
            for (int c = 0; c < 320; ++c) n += pixel(plane, c, r);
        return n;
    }
};

}  // namespace

TEST_F(PlotFixture, RingAtTheOriginIsOneCentreDot) {
    enable(0x01);
    draw_points(m, points, sin_table, 128);
    EXPECT_EQ(m.vga().plane(0)[4020], 0x80);
    EXPECT_EQ(lit(0), 1);
}

TEST_F(PlotFixture, RotationLandsWhereTheTableSays) {
    struct Case {
        Fixed x, y;
        std::uint8_t angle;
        int column, row;
    };
    for (const auto c : std::to_array<Case>({
             {10 << 16, 0, 0, 169, 100},   // c = 65535: 10.0 scales to just under 10
             {10 << 16, 0, 64, 160, 109},  // a quarter turn goes down the screen
             {2824, 2966, 128, 159, 99},   // just below zero is -1
             {-(5 << 16), 3 << 16, 0, 155, 102},
         })) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ") at angle " << int{c.angle});
        m.bios_set_mode(0x0D);
        enable(0x01);
        points.fill({c.x, c.y});
        draw_points(m, points, sin_table, c.angle);
        EXPECT_TRUE(pixel(0, c.column, c.row));
        EXPECT_EQ(lit(0), 1);
    }
}

TEST_F(PlotFixture, ReadPathCombinesPlaneZeroIntoTheDrawnPlane) {
    // Columns 160 and 163 of row 100, both in byte 4020; at angle 0 a
    // coordinate of 3.5 stays above 3 after the 65535/65536 scaling.
    points.fill({(3 << 16) + (1 << 15), 0});
    points[0] = {0, 0};

    // Plane 0: a plain OR, both bits stay.
    enable(0x01);
    draw_points(m, points, sin_table, 0);
    EXPECT_EQ(m.vga().plane(0)[4020], 0x80 | 0x10);

    // Plane 1 over a zero plane-0 byte: only the last point's bit survives.
    m.bios_set_mode(0x0D);
    enable(0x02);
    draw_points(m, points, sin_table, 0);
    EXPECT_EQ(m.vga().plane(1)[4020], 0x10);
}

TEST_F(PlotFixture, ReadPathCopiesPlaneZeroBitsIntoPlaneTwo) {
    enable(0x01);
    m.video_write8(4020, 0x03);
    enable(0x04);
    draw_points(m, points, sin_table, 128);  // every point at the centre: bit 80h of byte 4020
    EXPECT_EQ(m.vga().plane(2)[4020], 0x80 | 0x03);
    EXPECT_EQ(m.vga().plane(0)[4020], 0x03) << "plane 0 is not written";
}
