// The picture in the window: its first frame and those after, the window's
// size and the picture's shape and sharpness at many sizes and desktops, on
// each of SDL's renderers, and the crt look's scan lines.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/common/picture_layout.h"
#include "host/common/picture_look.h"
#ifdef ROSETTE_HAS_WINDOW
#include "host/window/layout.h"
#endif
#include "window_fixture.h"
#include "x_session.h"

using namespace rosette;
using namespace rosette::window;

namespace {

const std::vector<std::string> whole_pixels{"--pixels=whole"};

// With --pixels=whole the first window is the picture at even pixels (960 x
// 800, 3 x 4 a pixel, on the tests' own 1920 x 1080 screen), which fills it.
std::optional<Rect> whole_first_window(const Image& shot) {
    if (shot.width != 960 || shot.height != 800) return std::nullopt;
    return Rect{0, 0, 960, 800};
}

}  // namespace

TEST_F(Window, FirstFrameShowsTheCentreDotScaledIntoTheWindow) {
    Rosette r(display(), {}, false, whole_pixels);
    const unsigned long w = r.find_window();
    ASSERT_NE(w, 0u) << describe(r);
    // Step the program a little at a time, stopped while the screenshot is
    // taken, until the window shows its first picture that is not all black.
    Image shot;
    const bool shown = wait_until(
        [&] {
            if (kill(r.pid(), SIGSTOP) != 0) return true;
            int status = 0;
            if (waitpid(r.pid(), &status, WUNTRACED) != r.pid() || !WIFSTOPPED(status)) return true;
            shot = capture_window(display(), w);
            (void)kill(r.pid(), SIGCONT);
            return !whole_first_window(shot) ||
                   std::any_of(shot.rgb.begin(), shot.rgb.end(), [](std::uint8_t v) { return v != 0; });
        },
        "a first picture that is not all black");
    ASSERT_TRUE(shown);
    ASSERT_TRUE(whole_first_window(shot)) << shot.width << " x " << shot.height;
    const Rect first_window = *whole_first_window(shot);
    const Screen sampled = sample(shot, first_window);
    // Which frame comes first depends on how busy the machine is; the ring
    // starts at the centre, and the centre stays lit through the first 1300.
    const std::uint64_t frame = matching_frame(sampled, 1300);
    ASSERT_NE(frame, 0u) << "the first picture is none of the model's first 1300 frames";
    // The centre dot: screen pixel (160, 100), a block of 3 x 4 window pixels from (480, 400), lit to its corners.
    EXPECT_NE(sampled[rgb_offset(160, 100, screen_width)], 0);
    for (const auto& [x, y] : std::to_array<std::pair<int, int>>({{480, 400}, {482, 400}, {480, 403}, {482, 403}}))
        EXPECT_FALSE(shot.black_at(x, y)) << x << ", " << y;
    EXPECT_EQ(unsharp_pixels(shot, picture_layout::lay_out(960, 800, PixelChoice::whole), sampled), 0);
    EXPECT_TRUE(send_key(display(), w, "space"));
    EXPECT_EQ(r.wait_exit(), 10) << describe(r);
}

TEST_F(Window, WholePixelsSecondsLaterAFigureOfManyDotsUnblurred) {
    Rosette r(display(), {}, false, whole_pixels);
    const unsigned long w = r.find_window();
    ASSERT_NE(w, 0u) << describe(r);
    // A second of the modelled clock on, the figure has hundreds of dots.
    const Seen seen = watch(
        display(), w, [](const Seen& s) { return s.frame >= 70 && lit_pixels(s.sampled) > 300; },
        "a frame a second or more on, of more than 300 dots", laid_out(PixelChoice::whole));
    ASSERT_GE(seen.frame, 70u);
    EXPECT_EQ(seen.shot.width, 960);
    EXPECT_EQ(seen.shot.height, 800);
    // Every window pixel is its screen pixel's colour: each screen pixel the
    // same whole number of window pixels across and down, unblurred.
    EXPECT_EQ(unsharp_pixels(seen.shot, picture_layout::lay_out(960, 800, PixelChoice::whole), seen.sampled), 0);
    EXPECT_TRUE(send_key(display(), w, "a"));
    EXPECT_EQ(r.wait_exit(), 10) << describe(r);
}

// Where a choice needs no filter, the window is exactly the screen's pixels.
TEST_F(Window, EachChoiceExactWhereWholeNumbersFit) {
    struct Case {
        const char* pixels;
        int w, h;
        Rect picture;
    };
    for (const auto c : std::to_array<Case>({
             {"whole", 1200, 720, {120, 60, 960, 600}},  // 3 x 3, bars on every side
             {"whole", 700, 900, {30, 250, 640, 400}},   // 2 x 2, bars above and below
             {"whole", 1400, 900, {220, 50, 960, 800}},  // 3 x 4
             {"whole", 500, 300, {90, 50, 320, 200}},
             {"square", 1280, 900, {0, 50, 1280, 800}},  // 4 x 4
             {"square", 700, 400, {30, 0, 640, 400}},
         })) {
        SCOPED_TRACE(testing::Message() << c.pixels << " at " << c.w << " x " << c.h);
        const std::optional<XServer> x = own_server();
        ASSERT_TRUE(x);
        const std::string& on = x->display();
        Rosette r(on, {}, false, {std::string("--pixels=") + c.pixels});
        const unsigned long w = r.find_window();
        ASSERT_NE(w, 0u) << describe(r);
        ASSERT_TRUE(resize_window(on, w, c.w, c.h));
        const auto at_new_size = [&](const Image& shot) {
            return shot.width == c.w && shot.height == c.h ? std::optional<Rect>(c.picture) : std::nullopt;
        };
        const Seen seen = watch(
            on, w, [](const Seen& s) { return lit_pixels(s.sampled) > 10; }, "a frame at the new size", at_new_size);
        ASSERT_NE(seen.frame, 0u);
        const Layout layout = picture_layout::lay_out(c.w, c.h, *pixel_choice_named(c.pixels));
        EXPECT_EQ(rect_of(layout).x, c.picture.x);
        EXPECT_EQ(rect_of(layout).w, c.picture.w);
        EXPECT_EQ(rect_of(layout).h, c.picture.h);
        EXPECT_EQ(unsharp_pixels(seen.shot, layout, seen.sampled), 0);
        EXPECT_TRUE(send_key(on, w, "Escape"));
        EXPECT_EQ(r.wait_exit(), 10) << describe(r);
    }
}

TEST_F(Window, AtEveryDesktopSizeFourByThreeWithTheFigureInPlace) {
    struct Case {
        int screen_w, screen_h;
    };
    for (const auto c : std::to_array<Case>({{800, 600}, {1024, 768}, {1366, 768}, {1920, 1080}, {2560, 1440}, {3840, 2160}})) {
        const std::string desktop = std::to_string(c.screen_w) + " x " + std::to_string(c.screen_h);
        SCOPED_TRACE(desktop);
        std::string why;
        std::optional<XServer> server = XServer::start(c.screen_w, c.screen_h, why);
        if (!server) GTEST_SKIP() << "needs its own Xvfb: " << why;
        Rosette r(server->display());
        const unsigned long w = r.find_window();
        ASSERT_NE(w, 0u) << describe(r);
#ifdef ROSETTE_HAS_WINDOW
        const WindowSize want = first_window_size(c.screen_w, c.screen_h, PixelChoice::sharp);
        Image first;
        EXPECT_TRUE(wait_until(
            [&] {
                first = capture_window(server->display(), w);
                return first.width == want.w && first.height == want.h;
            },
            "the first window at " + std::to_string(want.w) + " x " + std::to_string(want.h)))
            << "it is " << first.width << " x " << first.height;
#endif
        // Well into the figure's growth (188 x 188 by frame 350), then the
        // window at the whole desktop, as fullscreen has it, and at odd sizes.
        check_sharp_picture(server->display(), w, 120, "the first window on " + desktop);
        struct Size {
            int w, h;
        };
        for (const Size z : {Size{c.screen_w, c.screen_h}, Size{c.screen_w * 3 / 4 + 1, c.screen_h - 3},
                             Size{c.screen_w / 2 - 1, c.screen_h * 5 / 6 + 1}}) {
            // On the screen whole: what lies beyond its edge has no contents to capture.
            ASSERT_TRUE(move_window(server->display(), w, 0, 0));
            ASSERT_TRUE(resize_window(server->display(), w, z.w, z.h));
            ASSERT_TRUE(wait_until(
                [&] {
                    const Image shot = capture_window(server->display(), w);
                    return shot.width == z.w && shot.height == z.h;
                },
                "the window at " + std::to_string(z.w) + " x " + std::to_string(z.h)));
            check_sharp_picture(server->display(), w, 40,
                                "resized to " + std::to_string(z.w) + " x " + std::to_string(z.h) + " on " + desktop);
        }
        EXPECT_TRUE(send_key(server->display(), w, "space"));
        EXPECT_EQ(r.wait_exit(), 10) << describe(r);
    }
}

// The render-target path on each of SDL's renderers, the software one included.
TEST_F(Window, EachRendererKeepsTheShapeAndTheFigure) {
    for (const char* renderer : {"software", "opengl", "opengles2"}) {
        SCOPED_TRACE(renderer);
        const std::optional<XServer> x = own_server();
        ASSERT_TRUE(x);
        const std::string& on = x->display();
        Rosette r(on, {std::string("SDL_RENDER_DRIVER=") + renderer});
        const unsigned long w = r.find_window();
        ASSERT_NE(w, 0u) << describe(r);
        ASSERT_TRUE(move_window(on, w, 0, 0));
        ASSERT_TRUE(resize_window(on, w, 1366, 768));
        ASSERT_TRUE(wait_until(
            [&] {
                const Image shot = capture_window(on, w);
                return shot.width == 1366 && shot.height == 768;
            },
            "the window at 1366 x 768"));
        check_sharp_picture(on, w, 100, std::string(renderer) + " at 1366 x 768");
        EXPECT_TRUE(send_key(on, w, "space"));
        EXPECT_EQ(r.wait_exit(), 10) << describe(r);
    }
}

// --look=crt in a real window 1080 rows tall: each screen row the figure
// lights is two scan lines, the light of the picture's rows peaking at both
// lines' centres with a dark gap between them.
TEST_F(Window, CrtLookShowsFourHundredScanLines) {
    Rosette r(display(), {}, false, {"--look=crt"});
    const unsigned long w = r.find_window();
    ASSERT_NE(w, 0u) << describe(r);
    ASSERT_TRUE(move_window(display(), w, 0, 0));
    ASSERT_TRUE(resize_window(display(), w, 1440, 1080));
    Image shot;
    int lit_lines = 0;
    std::string first_wrong;
    (void)wait_until(
        [&] {
            shot = capture_window(display(), w);
            if (shot.width != 1440 || shot.height != 1080) return false;
            std::vector<long> light(1080, 0);
            for (int y = 0; y < 1080; ++y)
                for (int x = 0; x < 1440; ++x) light[static_cast<std::size_t>(y)] += shot.at(x, y)[0];
            // The two lines of each screen row show the same pixels: between them the gap is dark.
            lit_lines = 0;
            first_wrong.clear();
            for (int k = 0; k < crt_look::scan_lines; k += 2) {
                const int first = crt_look::centre_row(k, 1080), second = crt_look::centre_row(k + 1, 1080);
                const long peak = std::min(light[static_cast<std::size_t>(first)], light[static_cast<std::size_t>(second)]);
                if (peak < 255 * 4) continue;  // a row the figure leaves dark
                long gap = peak;
                for (int y = first + 1; y < second; ++y) gap = std::min(gap, light[static_cast<std::size_t>(y)]);
                const bool peaks =
                    light[static_cast<std::size_t>(first - (first > 0))] <= light[static_cast<std::size_t>(first)] &&
                    gap * 2 < peak;
                if (peaks) lit_lines += 2;
                else if (first_wrong.empty())
                    first_wrong = "lines " + std::to_string(k) + " and " + std::to_string(k + 1) + " at rows " +
                                  std::to_string(first) + " and " + std::to_string(second);
            }
            return lit_lines >= 300 && first_wrong.empty();
        },
        "a frame whose figure lights 300 of the 400 scan lines, each a line of its own");
    EXPECT_GE(lit_lines, 300);
    EXPECT_EQ(first_wrong, "");
    EXPECT_TRUE(send_key(display(), w, "space"));
    EXPECT_EQ(r.wait_exit(), 10) << describe(r);
}

TEST_F(Window, FirstWindowOfEachChoice) {
    struct Case {
        const char* pixels;
        int window_w, window_h;
    };
    for (const auto c : std::to_array<Case>({{"sharp", 1080, 810}, {"whole", 960, 800}, {"square", 1296, 810}})) {
        SCOPED_TRACE(c.pixels);
        const std::optional<XServer> x = own_server();
        ASSERT_TRUE(x);
        const std::string& on = x->display();
        Rosette r(on, {}, false, {std::string("--pixels=") + c.pixels});
        const unsigned long w = r.find_window();
        ASSERT_NE(w, 0u) << describe(r);
        const Seen seen = watch(
            on, w, [](const Seen&) { return true; }, "a frame of the model", laid_out(*pixel_choice_named(c.pixels)));
        EXPECT_EQ(seen.shot.width, c.window_w);
        EXPECT_EQ(seen.shot.height, c.window_h);
        EXPECT_TRUE(send_key(on, w, "space"));
        EXPECT_EQ(r.wait_exit(), 10) << describe(r);
    }
}
