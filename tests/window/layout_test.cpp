// The one rule for where the picture goes, shared by the window, the page and
// the recorder, as tables; and the window's first size.

#include "host/common/picture_layout.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>

#ifdef ROSETTE_HAS_WINDOW
#include "host/window/layout.h"
#endif

using namespace rosette;
using picture_layout::Layout;
using picture_layout::Rect;

namespace {

constexpr auto sharp = PixelChoice::sharp, whole = PixelChoice::whole, square = PixelChoice::square;

}  // namespace

TEST(PictureLayout, Table) {
    struct Case {
        int w, h;
        PixelChoice pixels;
        Layout want;
    };
    for (const auto c : std::to_array<Case>({
             // sharp: 4:3 as large as fits, prescaled by whole numbers, then filtered
             {1920, 1080, sharp, {{240, 0, 1440, 1080}, 4, 5, true}},
             {1920, 1200, sharp, {{160, 0, 1600, 1200}, 5, 6, false}},  // 5 x 6 is exactly 4:3: nothing to filter
             {1600, 1200, sharp, {{0, 0, 1600, 1200}, 5, 6, false}},
             {1024, 768, sharp, {{0, 0, 1024, 768}, 3, 3, true}},
             {1366, 768, sharp, {{171, 0, 1024, 768}, 3, 3, true}},
             {800, 600, sharp, {{0, 0, 800, 600}, 2, 3, true}},
             {2560, 1440, sharp, {{320, 0, 1920, 1440}, 6, 7, true}},
             {3840, 2160, sharp, {{480, 0, 2880, 2160}, 9, 10, true}},
             {960, 800, sharp, {{0, 40, 960, 720}, 3, 3, true}},       // taller: bars above and below
             {1001, 700, sharp, {{34, 0, 933, 700}, 2, 3, true}},      // 933.3 rounds down
             {641, 481, sharp, {{0, 0, 641, 481}, 2, 2, true}},        // 480.75 rounds up, still inside
             {300, 200, sharp, {{16, 0, 267, 200}, 1, 1, true}},       // smaller than the screen: filtered down
             {0, 0, sharp, {{0, 0, 0, 0}, 1, 1, false}},               // minimised: nothing to draw, nothing odd
             {-5, 10, sharp, {{0, 5, 0, 0}, 1, 1, false}},
             // whole: even whole pixels, nearest 4:3
             {960, 800, whole, {{0, 0, 960, 800}, 3, 4, false}},
             {1920, 1080, whole, {{320, 40, 1280, 1000}, 4, 5, false}},
             {1920, 1200, whole, {{160, 0, 1600, 1200}, 5, 6, false}},
             {1599, 1200, whole, {{159, 100, 1280, 1000}, 4, 5, false}},  // one column short of 5 x 6
             {1000, 1080, whole, {{20, 140, 960, 800}, 3, 4, false}},     // too narrow for 4 x 5: 3 x 4, never 3 x 5
             {1024, 768, whole, {{32, 84, 960, 600}, 3, 3, false}},
             {2560, 1440, whole, {{320, 20, 1920, 1400}, 6, 7, false}},
             {639, 480, whole, {{159, 140, 320, 200}, 1, 1, false}},
             {319, 240, whole, {{0, 0, 319, 239}, 1, 1, false}},          // below 1 x 1: 4:3, nearest neighbour
             {300, 100, whole, {{83, 0, 133, 100}, 1, 1, false}},
             // square: 8:5 as large as fits, as sharp is
             {1920, 1080, square, {{96, 0, 1728, 1080}, 5, 5, true}},
             {1280, 800, square, {{0, 0, 1280, 800}, 4, 4, false}},
             {1024, 768, square, {{0, 64, 1024, 640}, 3, 3, true}},
             {320, 200, square, {{0, 0, 320, 200}, 1, 1, false}},
         })) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " " << pixel_choice_name(c.pixels));
        EXPECT_EQ(picture_layout::lay_out(c.w, c.h, c.pixels), c.want);
    }
}

// Every output up to 4000 x 2400 in steps that hit odd sizes: the shape
// within one device pixel, as large as fits, centred, and a prescale that is
// the largest whole number that fits each way.
TEST(PictureLayout, ShapeAtEverySize) {
    struct Shape {
        PixelChoice pixels;
        int across, down;
    };
    for (const Shape s : {Shape{sharp, 4, 3}, Shape{square, 8, 5}}) {
        for (int w = 1; w <= 4000; w += 37) {
            for (int h = 1; h <= 2400; h += 29) {
                const Layout l = picture_layout::lay_out(w, h, s.pixels);
                const Rect r = l.picture;
                SCOPED_TRACE(testing::Message() << w << " x " << h << " " << pixel_choice_name(s.pixels) << ": "
                                                << r.x << ", " << r.y << " " << r.w << " x " << r.h);
                ASSERT_LE(std::abs(r.w * s.down - r.h * s.across), s.across / 2 + s.down / 2);  // each side within half a pixel
                ASSERT_TRUE(r.w == w || r.h == h);
                ASSERT_TRUE(r.w <= w && r.h <= h && r.x >= 0 && r.y >= 0);
                ASSERT_LE(std::abs(2 * r.x + r.w - w), 1);
                ASSERT_LE(std::abs(2 * r.y + r.h - h), 1);
                if (r.w >= 320) {
                    ASSERT_TRUE(l.prescale_x * 320 <= r.w && (l.prescale_x + 1) * 320 > r.w);
                }
                if (r.h >= 200) {
                    ASSERT_TRUE(l.prescale_y * 200 <= r.h && (l.prescale_y + 1) * 200 > r.h);
                }
                ASSERT_EQ(l.smooth, l.prescale_x * 320 != r.w || l.prescale_y * 200 != r.h);
            }
        }
    }
}

TEST(PictureLayout, WholePixelsNearestFourByThree) {
    // No other width of a pixel sy tall makes the picture nearer 4:3; 2.5 goes up.
    for (int sy = 1; sy <= 40; ++sy) {
        SCOPED_TRACE(sy);
        const auto off = [&](int sx) { return std::abs(std::log(320.0 * sx / (200.0 * sy) / (4.0 / 3.0))); };
        const int sx = picture_layout::whole_width_of_height(sy);
        EXPECT_LE(off(sx), off(sx - 1));
        EXPECT_LE(off(sx), off(sx + 1));
        const Layout l = picture_layout::lay_out(320 * sx, 200 * sy, whole);
        EXPECT_EQ(l, (Layout{{0, 0, 320 * sx, 200 * sy}, sx, sy, false}));
    }
}

TEST(PictureLayout, ChoicesByName) {
    for (const PixelChoice c : {sharp, whole, square}) EXPECT_EQ(pixel_choice_named(pixel_choice_name(c)), c);
    EXPECT_FALSE(pixel_choice_named("Sharp"));
    EXPECT_FALSE(pixel_choice_named(""));
}

#ifdef ROSETTE_HAS_WINDOW
TEST(FirstWindowSize, LargestThatFitsComfortably) {
    using window::WindowSize;
    struct Case {
        int w, h;
        PixelChoice pixels;
        WindowSize want;
    };
    for (const auto c : std::to_array<Case>({
             {1920, 1080, sharp, {1080, 810}},
             {1920, 1080, whole, {960, 800}},
             {1920, 1080, square, {1296, 810}},
             {2560, 1440, sharp, {1440, 1080}},
             {2560, 1440, whole, {1280, 1000}},
             {3840, 2160, sharp, {2160, 1620}},
             {1366, 768, sharp, {768, 576}},
             {1024, 768, whole, {640, 400}},
             {800, 600, sharp, {600, 450}},
             {800, 600, whole, {320, 200}},
             {640, 480, sharp, {480, 360}},
             {400, 300, sharp, {320, 240}},  // smaller than three quarters allow: still a window
             {0, 0, whole, {320, 200}},
             {5120, 1080, sharp, {1080, 810}},  // a very wide desktop: the height decides
             {1080, 1920, sharp, {810, 608}},   // a portrait one: the width decides
         })) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " " << pixel_choice_name(c.pixels));
        EXPECT_EQ(window::first_window_size(c.w, c.h, c.pixels), c.want);
    }
}
#endif
