// Where the picture goes for every size of terminal.

#include <gtest/gtest.h>

#include <cstdlib>

#include "host/terminal/encoders/layout.h"

using namespace rosette;
using namespace rosette::terminal;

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
        {1000, 500, {1, 2}, {340, 190, 320, 120, false}},  // never more cells than the screen has pixels
        {65535, 65535, {1, 2}, {32607, 32707, 320, 120, false}},
        {400, 400, {1, 1}, {66, 100, 267, 200, false}},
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

TEST(UsableSize, UnknownIsTheUsualAndTooLargeIsCapped) {
    struct Case {
        int cols, rows, want_cols, want_rows;
    };
    const Case cases[] = {
        {80, 24, 80, 24}, {0, 0, 80, 24}, {0, 50, 80, 50}, {132, 0, 132, 24}, {1, 1, 1, 1},
        {1280, 800, 1280, 800}, {10000, 10000, 1280, 800}, {65535, 65535, 1280, 800}, {2000, 60, 1280, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows);
        const TerminalSize s = usable_size(c.cols, c.rows);
        EXPECT_EQ(s.cols, c.want_cols);
        EXPECT_EQ(s.rows, c.want_rows);
    }
}

TEST(FitPixels, WholeMultiplesCentredAboveTheLastRow) {
    struct Case {
        int cols, rows;
        CellShape cell;
        int scale, left, top;
    };
    const Case cases[] = {
        {80, 24, {10, 20}, 1, 24, 6},    // 320 x 240 is 32 x 12 cells, centred exactly
        {80, 13, {10, 20}, 1, 24, 0},    // 12 rows and the last one free
        {80, 12, {10, 20}, 0, 0, 0},     // would touch the last row
        {31, 40, {10, 20}, 0, 0, 0},
        {200, 60, {10, 20}, 3, 52, 12},  // 4 would fit, but not within xterm's largest image
        {130, 50, {6, 13}, 2, 12, 7},    // xterm's default font: 37 rows of 13 pixels for 480, 85 pixels above
        {200, 75, {6, 13}, 3, 20, 10},
        {250, 85, {6, 13}, 3, 45, 15},    // 4 (1280 x 960) fits the terminal, not xterm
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

TEST(FitPixels, NeverLargerThanTheLargestImageTheTerminalTakes) {
    struct Case {
        CellShape cell;
        PixelSize max;
        int scale;
    };
    const Case cases[] = {
        {{10, 20}, {1000, 1000}, 3},
        {{7, 13}, {1000, 1000}, 3},  // 960 x 720 in whole cells: 966 x 728
        {{130, 20}, {1000, 1000}, 2},  // 960 is 1040 wide in whole cells of 130
        {{10, 20}, {2000, 2000}, 6},
        {{10, 20}, {959, 2000}, 2},
        {{10, 20}, {2000, 719}, 2},
        {{10, 20}, {300, 2000}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cells of " << c.cell.width << " x " << c.cell.height << " within " << c.max.width << " x "
                                        << c.max.height);
        const PixelArea a = fit_pixels(400, 200, c.cell, c.max);
        EXPECT_EQ(a.scale, c.scale);
    }
}

// Every size and cell shape: the picture's centre within half a cell of the
// terminal's, unless that would put it on the last row, and never over it.
TEST(FitPixels, CentredWithinHalfACellOfEverySize) {
    for (const CellShape cell : {CellShape{6, 13}, CellShape{10, 20}, CellShape{9, 18}, CellShape{7, 15}, CellShape{8, 16}}) {
        for (int cols = 30; cols <= 330; cols += 7) {
            for (int rows = 10; rows <= 120; rows += 3) {
                const PixelArea a = fit_pixels(cols, rows, cell);
                if (a.scale == 0) continue;
                SCOPED_TRACE(testing::Message() << cols << " x " << rows << " cells of " << cell.width << " x " << cell.height);
                const int picture_rows = (a.height_px + cell.height - 1) / cell.height;
                const int picture_cols = (a.width_px + cell.width - 1) / cell.width;
                ASSERT_LE(a.top + picture_rows, rows - 1);
                ASSERT_LE(a.left + picture_cols, cols);
                ASSERT_GE(a.top, 0);
                ASSERT_GE(a.left, 0);
                // Twice the distance between centres, in pixels.
                const int off_x = 2 * a.left * cell.width + a.width_px - cols * cell.width;
                const int off_y = 2 * a.top * cell.height + a.height_px - rows * cell.height;
                EXPECT_LE(std::abs(off_x), cell.width);
                if (a.top + picture_rows < rows - 1) EXPECT_LE(std::abs(off_y), cell.height);
                else EXPECT_LE(off_y, cell.height);  // held up by the last row, never pushed down
            }
        }
    }
}

}  // namespace
