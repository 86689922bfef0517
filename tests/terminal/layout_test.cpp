// Where the picture goes for every size of terminal.

#include <gtest/gtest.h>

#include "host/terminal/layout.h"

namespace {

TEST(FitPicture, FourThreeCentredAsLargeAsFits) {
    struct Case {
        int cols, rows;
        CellShape cell;
        CellArea want;
    };
    const Case cases[] = {
        {80, 24, {1, 2}, {8, 0, 64, 24, false}},     // rows limit: 24 rows of 2 are 48 tall, 64 wide
        {160, 50, {1, 2}, {13, 0, 133, 50, false}},
        {80, 100, {1, 2}, {0, 35, 80, 30, false}},   // columns limit: centred vertically
        {81, 25, {1, 2}, {7, 0, 67, 25, false}},
        {100, 30, {10, 20}, {10, 0, 80, 30, false}}, // pixel sizes say the same
        {100, 30, {9, 18}, {10, 0, 80, 30, false}},
        {100, 30, {8, 20}, {0, 0, 100, 30, false}},  // narrower cells: more columns for 4:3
        {1000, 500, {1, 2}, {0, 62, 1000, 375, false}},
        {16, 4, {1, 2}, {2, 0, 11, 4, true}},         // too small
        {15, 40, {1, 2}, {0, 17, 15, 6, true}},
        {1, 1, {1, 2}, {0, 0, 1, 0, true}},
        {0, 0, {1, 2}, {0, 0, 0, 0, true}},
        {80, 24, {0, 0}, {0, 0, 0, 0, true}},        // a terminal that reports nonsense
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows << " cells of " << c.cell.width << " x " << c.cell.height);
        const CellArea a = fit_picture(c.cols, c.rows, c.cell);
        EXPECT_EQ(a.left, c.want.left);
        EXPECT_EQ(a.top, c.want.top);
        EXPECT_EQ(a.cols, c.want.cols);
        EXPECT_EQ(a.rows, c.want.rows);
        EXPECT_EQ(a.too_small, c.want.too_small);
        EXPECT_LE(a.left + a.cols, std::max(c.cols, 0));
        EXPECT_LE(a.top + a.rows, std::max(c.rows, 0));
    }
}

TEST(FitPixels, WholeMultiplesAboveTheLastRow) {
    struct Case {
        int cols, rows;
        CellShape cell;
        int scale, left, top;
    };
    const Case cases[] = {
        {80, 24, {10, 20}, 1, 24, 5},    // 320 x 240 is 32 x 12 cells
        {80, 13, {10, 20}, 1, 24, 0},    // 12 rows and the last one free
        {80, 12, {10, 20}, 0, 0, 0},     // would touch the last row
        {31, 40, {10, 20}, 0, 0, 0},
        {200, 60, {10, 20}, 4, 36, 5},
        {200, 60, {0, 20}, 0, 0, 0},
        {0, 0, {10, 20}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows);
        const PixelArea a = fit_pixels(c.cols, c.rows, c.cell);
        EXPECT_EQ(a.scale, c.scale);
        if (a.scale == 0) continue;
        EXPECT_EQ(a.left, c.left);
        EXPECT_EQ(a.top, c.top);
        EXPECT_EQ(a.width_px, 320 * c.scale);
        EXPECT_EQ(a.height_px, 240 * c.scale);
    }
}

}  // namespace
