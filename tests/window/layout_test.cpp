#include "host/window/layout.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

using window_layout::Rect;

TEST(PictureRect, WholeScaleCentredOnBlack) {
    struct Case {
        int w, h;
        Rect want;
    };
    for (const auto c : std::to_array<Case>({
             {960, 720, {0, 0, 960, 720}},       // the first window: filled
             {320, 240, {0, 0, 320, 240}},       // scale 1 exactly
             {1200, 720, {120, 0, 960, 720}},    // wider: bars left and right
             {960, 1000, {0, 140, 960, 720}},    // taller: bars above and below
             {1919, 1079, {319, 59, 1280, 960}}, // one short of scale 5 across: scale 4
             {1920, 1080, {320, 60, 1280, 960}}, // a 1080-line fullscreen keeps whole pixels
             {1600, 1200, {0, 0, 1600, 1200}},   // scale 5: pixels 5 x 6, exactly square steps
             {639, 479, {159, 119, 320, 240}},   // just below scale 2
             {641, 480, {0, 0, 640, 480}},       // odd spare column: bar of 0 and 1
         })) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        EXPECT_EQ(window_layout::picture_rect(c.w, c.h), c.want);
    }
}

TEST(PictureRect, BelowScaleOneStillFourByThree) {
    struct Case {
        int w, h;
        Rect want;
    };
    for (const auto c : std::to_array<Case>({
             {160, 120, {0, 0, 160, 120}},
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
        int w, h, scale;
    };
    for (const auto c : std::to_array<Case>({
             {1920, 1080, 3},  // 960 x 720
             {1920, 1200, 3},
             {2560, 1440, 4},  // 1280 x 960
             {3840, 2160, 6},
             {1366, 768, 2},
             {1024, 768, 2},
             {800, 600, 1},
             {640, 480, 1},  // a desktop smaller than three quarters: still a window
             {0, 0, 1},
             {5120, 1080, 3},  // a very wide desktop: the height decides
             {1080, 1920, 2},  // a portrait one: the width decides
         })) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        EXPECT_EQ(window_layout::first_window_scale(c.w, c.h), c.scale);
    }
}
