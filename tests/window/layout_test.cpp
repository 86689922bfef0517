#include "host/window/layout.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>

using namespace rosette;
using namespace rosette::window;

using window_layout::Rect;
using window_layout::Scale;

TEST(WholeScale, EachPixelWholeAndNearestFourByThree) {
    struct Case {
        int sy, sx;
    };
    // 5/6 of the height, to the nearest whole number: 2.5 goes up, as 3/2.5 is nearer than 2.5/2.
    for (const auto c : std::to_array<Case>({{1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 4}, {6, 5}, {7, 6}, {9, 8}, {12, 10}})) {
        EXPECT_EQ(window_layout::scale_of_height(c.sy), (Scale{c.sx, c.sy}));
    }
    // No other width of a pixel sy tall makes the picture nearer 4:3.
    for (int sy = 1; sy <= 40; ++sy) {
        SCOPED_TRACE(sy);
        const auto off = [&](int sx) { return std::abs(std::log(320.0 * sx / (200.0 * sy) / (4.0 / 3.0))); };
        const int sx = window_layout::scale_of_height(sy).x;
        EXPECT_LE(off(sx), off(sx - 1));
        EXPECT_LE(off(sx), off(sx + 1));
    }
}

TEST(PictureRect, WholeScaleCentredOnBlack) {
    struct Case {
        int w, h;
        Rect want;
    };
    for (const auto c : std::to_array<Case>({
             {960, 800, {0, 0, 960, 800}},        // the first window on a 1080-line desktop: filled, 3 x 4
             {320, 200, {0, 0, 320, 200}},        // 1 x 1 exactly
             {1920, 1080, {320, 40, 1280, 1000}}, // a 1080-line fullscreen: 4 x 5, within 4% of 4:3
             {1920, 1200, {160, 0, 1600, 1200}},  // 5 x 6: exactly 4:3
             {1599, 1200, {159, 100, 1280, 1000}},// one column short of 5 x 6: 4 x 5
             {1200, 720, {120, 60, 960, 600}},    // 3 x 3: bars on every side
             {960, 1000, {0, 100, 960, 800}},     // taller: bars above and below
             {1000, 1080, {20, 140, 960, 800}},   // too narrow for 4 x 5: 3 x 4, never 3 x 5
             {2560, 1440, {320, 20, 1920, 1400}}, // 6 x 7
             {641, 401, {0, 0, 640, 400}},        // odd spare column and row: bars of 0 and 1
             {639, 480, {159, 140, 320, 200}},     // one column short of 2 x 2
         })) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        EXPECT_EQ(window_layout::picture_rect(c.w, c.h), c.want);
    }
}

TEST(PictureRect, BelowOneByOneStillFourByThree) {
    struct Case {
        int w, h;
        Rect want;
    };
    for (const auto c : std::to_array<Case>({
             {160, 120, {0, 0, 160, 120}},
             {319, 240, {0, 0, 319, 239}},   // one column short of 1 x 1
             {300, 100, {83, 0, 133, 100}},  // height-bound
             {100, 300, {0, 112, 100, 75}},  // width-bound
             {0, 0, {0, 0, 0, 0}},           // minimised: nothing to draw, nothing odd
             {-5, 10, {0, 5, 0, 0}},
         })) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const Rect r = window_layout::picture_rect(c.w, c.h);
        EXPECT_EQ(r, c.want);
        if (r.w > 0) {
            EXPECT_LE(std::abs(r.w * 3 - r.h * 4), 4);
        }
    }
}

TEST(FirstWindowScale, LargestThatFitsComfortably) {
    struct Case {
        int w, h;
        Scale scale;
    };
    for (const auto c : std::to_array<Case>({
             {1920, 1080, {3, 4}},  // 960 x 800
             {1920, 1200, {3, 4}},
             {2560, 1440, {4, 5}},  // 1280 x 1000
             {3840, 2160, {7, 8}},  // 2240 x 1600
             {1366, 768, {2, 2}},
             {1024, 768, {2, 2}},
             {800, 600, {1, 1}},
             {640, 480, {1, 1}},  // a desktop smaller than three quarters: still a window
             {0, 0, {1, 1}},
             {5120, 1080, {3, 4}},  // a very wide desktop: the height decides
             {1080, 1920, {2, 2}},  // a portrait one: the width decides
         })) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        EXPECT_EQ(window_layout::first_window_scale(c.w, c.h), c.scale);
    }
}
