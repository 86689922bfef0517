// The real rosette under a real X server, checked the way a person looks at
// it: screenshots of its window compared, pixel for pixel, with frames of
// the same program run here on the model in virtual time.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "driver/demo.h"
#include "machine/machine.h"
#include "host/common/picture_layout.h"
#include "host/common/picture_look.h"
#ifdef ROSETTE_HAS_WINDOW
#include "host/window/layout.h"
#endif
#include "x_session.h"

using namespace rosette;
using namespace rosette::window;

namespace {

using namespace std::chrono_literals;
using Screen = std::array<std::uint8_t, screen_rgb_bytes>;

struct Rect {
    int x, y, w, h;
};

// The model's frame at each retrace, the picture a display is given, until
// `until` returns true or `limit` frames have passed.
template <typename Until>
void run_model(std::uint64_t limit, Until until) {
    struct Host final : MachineHost {
        Until& until;
        std::uint64_t limit;
        bool done = false, typed = false;
        Screen screen{};
        Host(Until& u, std::uint64_t l) : until(u), limit(l) {}
        void vertical_retrace(const Frame& frame) override {
            if (done) return;
            frame.scan_out(screen);
            done = until(frame.retraces(), screen) || frame.retraces() >= limit;
        }
        void key_check(KeyCheck& machine) override {
            if (done && !typed) typed = machine.type_key(' ', 0x39);
        }
    };
    auto host = std::make_unique<Host>(until, limit);
    auto machine = std::make_unique<Machine>(*host);
    Demo demo(*machine);
    (void)demo.run();
}

// The 320 x 200 screen read back from a screenshot: each pixel at the centre
// of the cell it covers inside the picture rectangle.
Screen sample(const Image& shot, Rect r) {
    Screen s{};
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            const int wx = r.x + (2 * x + 1) * r.w / (2 * screen_width);
            const int wy = r.y + (2 * y + 1) * r.h / (2 * screen_height);
            std::copy_n(shot.at(wx, wy), 3, &s[rgb_offset(x, y, screen_width)]);
        }
    return s;
}

// A screen's fingerprint: FNV-1a over its bytes.
std::uint64_t fingerprint(const Screen& s) {
    std::uint64_t h = 0xcbf2'9ce4'8422'2325u;
    for (const std::uint8_t v : s) h = (h ^ v) * 0x100'0000'01b3u;
    return h;
}

// How far the tests look for the frame a screenshot shows: 40 s of the
// modelled clock, far more than any wait here lasts.
constexpr std::uint64_t frames_looked_at = 2800;

// The retrace whose frame the sample shows, among the first `limit`; 0 if none.
// The model's frames, once: index r is the screen at retrace r. Made before
// any rosette starts, since on a busy machine (and under the sanitizers) they
// take long enough to eat into the bounds of the waits that use them.
const std::vector<std::uint64_t>& model_frames() {
    static const std::vector<std::uint64_t> frames = [] {
        std::vector<std::uint64_t> f(1, 0);
        run_model(frames_looked_at, [&](std::uint64_t, const Screen& frame) {
            f.push_back(fingerprint(frame));
            return false;
        });
        return f;
    }();
    return frames;
}

std::uint64_t matching_frame(const Screen& sampled, std::uint64_t limit = frames_looked_at) {
    const std::vector<std::uint64_t>& frames = model_frames();
    const std::uint64_t want = fingerprint(sampled);
    for (std::uint64_t r = 1; r < frames.size() && r <= limit; ++r)
        if (frames[r] == want) return r;
    return 0;
}

int lit_pixels(const Screen& s) {
    int n = 0;
    for (std::size_t i = 0; i < s.size(); i += 3) n += (s[i] | s[i + 1] | s[i + 2]) != 0;
    return n;
}

using picture_layout::Layout;

Rect rect_of(const Layout& l) { return Rect{l.picture.x, l.picture.y, l.picture.w, l.picture.h}; }

// Window pixels that are not what `layout` gives where it needs no filter: outside
// the picture black; inside, exactly the colour of the screen pixel under it.
int unsharp_pixels(const Image& shot, const Layout& layout, const Screen& screen) {
    if (layout.smooth) return shot.width * shot.height;
    const Rect r = rect_of(layout);
    int bad = 0;
    for (int wy = 0; wy < shot.height; ++wy)
        for (int wx = 0; wx < shot.width; ++wx) {
            if (wx < r.x || wx >= r.x + r.w || wy < r.y || wy >= r.y + r.h) {
                bad += !shot.black_at(wx, wy);
                continue;
            }
            const std::uint8_t* want =
                &screen[rgb_offset((wx - r.x) / layout.prescale_x, (wy - r.y) / layout.prescale_y, screen_width)];
            bad += !std::equal(want, want + 3, shot.at(wx, wy));
        }
    return bad;
}

std::string describe(const Rosette& r) { return "rosette's stderr: " + r.stderr_text(); }

// The picture where the layout puts it in a window of the screenshot's size,
// where the centre of each screen pixel's cell shows that pixel alone: a
// whole-number prescale of 2 or more each way (the linear filter then never
// reaches a neighbour there), or no filter at all.
std::function<std::optional<Rect>(const Image&)> laid_out(PixelChoice pixels) {
    return [pixels](const Image& shot) -> std::optional<Rect> {
        const Layout l = picture_layout::lay_out(shot.width, shot.height, pixels);
        if (l.picture.w <= 0 || (l.smooth && (l.prescale_x < 2 || l.prescale_y < 2))) return std::nullopt;
        return rect_of(l);
    };
}

// A screenshot read back as a frame of the model.
struct Seen {
    Image shot;
    Rect picture{};
    Screen sampled{};
    std::uint64_t frame = 0;  // the retrace whose frame the picture shows; 0 for none
};

Seen look(const std::string& display, unsigned long w, const std::function<std::optional<Rect>(const Image&)>& picture_of) {
    Seen seen{capture_window(display, w)};
    if (seen.shot.rgb.empty()) return seen;
    if (const std::optional<Rect> r = picture_of(seen.shot)) {
        seen.picture = *r;
        seen.sampled = sample(seen.shot, *r);
        seen.frame = matching_frame(seen.sampled);
    }
    return seen;
}

// Screenshots until one shows a frame of the model, not all black, that `good` accepts, within
// the bound (the test fails if none does); the last one taken.
Seen watch(const std::string& display, unsigned long w, const std::function<bool(const Seen&)>& good,
           const std::string& waited_for,
           const std::function<std::optional<Rect>(const Image&)>& picture_of = laid_out(PixelChoice::sharp)) {
    Seen seen;
    int looks = 0;
    const bool shown = wait_until(
        [&] {
            seen = look(display, w, picture_of);
            ++looks;
            return seen.frame != 0 && lit_pixels(seen.sampled) > 0 && good(seen);
        },
        "the window to show " + waited_for);
    if (!shown)
        ADD_FAILURE() << looks << " screenshots; the last " << seen.shot.width << " x " << seen.shot.height << ", picture "
                      << seen.picture.w << " x " << seen.picture.h << " at " << seen.picture.x << ", " << seen.picture.y
                      << ", model frame " << seen.frame << ", " << lit_pixels(seen.sampled) << " lit"
                      << (seen.shot.rgb.empty() ? "; " + tool_failure() : "");
    return seen;
}

// The window shows frames: the program is past its start-up and takes keys.
Seen shows_frames(const std::string& display, unsigned long w) {
    return watch(display, w, [](const Seen&) { return true; }, "a frame of the model");
}

class Window : public testing::Test {
protected:
    static void SetUpTestSuite() {
        missing_ = missing_x_tools();
        if (missing_.empty()) server_ = std::make_unique<std::optional<XServer>>(XServer::start(1920, 1080, why_));
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
#ifndef ROSETTE_HAS_WINDOW
        GTEST_SKIP() << "rosette was built without SDL2 (Debian package libsdl2-dev): it has no window";
#endif
        if (!missing_.empty()) GTEST_SKIP() << "needs the X tools " << missing_ << " (Debian packages xdotool, imagemagick, x11-utils)";
        if (!server_ || !*server_) GTEST_SKIP() << "no X server: " << why_;
        (void)model_frames();
    }
    static const std::string& display() { return (*server_)->display(); }
    // A server of its own for each case of a test that ends programs by their keys: when the
    // program ends on a key's press and takes its window, xdotool may give up before the
    // release, and the server then repeats that key into every window opened after it.
    static std::optional<XServer> own_server() {
        std::string why;
        std::optional<XServer> x = XServer::start(1920, 1080, why);
        if (!x) ADD_FAILURE() << "no X server for the case: " << why;
        return x;
    }

    static std::string missing_;
    static std::string why_;
    static std::unique_ptr<std::optional<XServer>> server_;
};

std::string Window::missing_;
std::string Window::why_;
std::unique_ptr<std::optional<XServer>> Window::server_;

}  // namespace

const std::vector<std::string> whole_pixels{"--pixels=whole"};

// With --pixels=whole the first window is the picture at even pixels (960 x
// 800, 3 x 4 a pixel, on the tests' own 1920 x 1080 screen), which fills it.
std::optional<Rect> whole_first_window(const Image& shot) {
    if (shot.width != 960 || shot.height != 800) return std::nullopt;
    return Rect{0, 0, 960, 800};
}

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
            return !whole_first_window(shot) || std::any_of(shot.rgb.begin(), shot.rgb.end(), [](std::uint8_t v) { return v != 0; });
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
             {"whole", 1200, 720, {120, 60, 960, 600}},   // 3 x 3, bars on every side
             {"whole", 700, 900, {30, 250, 640, 400}},    // 2 x 2, bars above and below
             {"whole", 1400, 900, {220, 50, 960, 800}},   // 3 x 4
             {"whole", 500, 300, {90, 50, 320, 200}},
             {"square", 1280, 900, {0, 50, 1280, 800}},   // 4 x 4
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

TEST_F(Window, AnyKeyClosesTheWindowThenSignsOff) {
    struct Case {
        const char* keys;  // as xdotool names them
    };
    for (const Case c : std::to_array<Case>({{"a"}, {"Left"}, {"shift+F1"}, {"ctrl+c"}, {"KP_Enter"}})) {
        SCOPED_TRACE(c.keys);
        const std::optional<XServer> x = own_server();
        ASSERT_TRUE(x);
        const std::string& on = x->display();
        Rosette r(on);
        const unsigned long w = r.find_window();
        ASSERT_NE(w, 0u) << describe(r);
        if (shows_frames(on, w).frame == 0)
            ADD_FAILURE() << "the window " << w << (window_exists(on, w) ? " is there" : " is gone")
                          << ", rosette's now " << r.find_window() << "; " << describe(r);
        ASSERT_TRUE(send_key(on, w, c.keys))
            << tool_failure() << "; the window " << (window_exists(on, w) ? "is there" : "is gone")
            << ", rosette's now " << r.find_window() << "; " << describe(r);
        EXPECT_EQ(r.wait_exit(), 10) << describe(r);
        EXPECT_FALSE(window_exists(on, w)) << "the window is gone";
        EXPECT_EQ(r.stdout_text(), sign_off);
        EXPECT_EQ(r.stderr_text(), "");
    }
}

TEST_F(Window, HostKeysNeverReachTheProgram) {
    Rosette r(display());
    const unsigned long w = r.find_window();
    ASSERT_NE(w, 0u) << describe(r);
    for (const char* keys : {"F11", "F11", "alt+Return", "alt+Return", "shift", "ctrl", "Caps_Lock", "Caps_Lock"})
        ASSERT_TRUE(send_key(display(), w, keys)) << keys << ": " << tool_failure();
    // The presenter takes events before each frame it draws, and the program
    // keys at each frame: five pictures drawn since, and any of these keys
    // would have ended it. (Without a window manager, fullscreen and back
    // leave SDL's idea of the window's size behind, so the pictures are
    // compared with each other, not with the model.)
    Image last = capture_window(display(), w);
    for (int i = 0; i < 5; ++i)
        (void)wait_until([&] {
            Image shot = capture_window(display(), w);
            const bool changed = !shot.rgb.empty() && shot.rgb != last.rgb;
            if (changed) last = std::move(shot);
            return changed;
        }, "picture " + std::to_string(i + 1) + " of 5 since the keys");
    EXPECT_TRUE(r.running()) << "a host or modifier key reached the program";
    EXPECT_TRUE(window_exists(display(), w));
    EXPECT_TRUE(send_key(display(), w, "x"));
    EXPECT_EQ(r.wait_exit(), 10) << describe(r);
    EXPECT_EQ(r.stdout_text(), sign_off);
}

TEST_F(Window, KeysOnStandardInputStillCount) {
    Rosette r(display());
    const unsigned long w = r.find_window();
    ASSERT_NE(w, 0u) << describe(r);
    (void)shows_frames(display(), w);
    ASSERT_TRUE(r.write_stdin("q"));
    EXPECT_EQ(r.wait_exit(), 10) << describe(r);
    EXPECT_FALSE(window_exists(display(), w));
    EXPECT_EQ(r.stdout_text(), sign_off);
}

TEST_F(Window, ClosingTheWindowEndsItAsAKeyWould) {
#ifndef ROSETTE_HAS_XLIB
    GTEST_SKIP() << "needs Xlib (Debian package libx11-dev) to ask the window to close";
#endif
    Rosette r(display());
    const unsigned long w = r.find_window();
    ASSERT_NE(w, 0u) << describe(r);
    (void)shows_frames(display(), w);
    ASSERT_TRUE(request_close(display(), w));
    EXPECT_EQ(r.wait_exit(), 10) << describe(r);
    EXPECT_FALSE(window_exists(display(), w));
    EXPECT_EQ(r.stdout_text(), sign_off);
}

// The box around what is lit, in pixels of an image w x h; empty (w 0) if nothing is.
struct Box {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive
    int w() const { return x1 - x0 + 1; }
    int h() const { return y1 - y0 + 1; }
};

template <typename Lit>
Box lit_box(int w, int h, Lit lit) {
    Box b{w, h, -1, -1};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (lit(x, y)) {
                b.x0 = std::min(b.x0, x);
                b.x1 = std::max(b.x1, x);
                b.y0 = std::min(b.y0, y);
                b.y1 = std::max(b.y1, y);
            }
    return b;
}

// The window as a person sees it at the default, sharp: nothing lit outside
// the 4:3 rectangle the layout gives, and the figure's lit box the model's,
// scaled into that rectangle, to within the one device pixel an edge blends
// over. Where the centre of each cell shows its pixel alone, the frame shown
// is found among the model's first; otherwise only the bounds are checked.
void check_sharp_picture(const std::string& display, unsigned long w, int min_figure, const std::string& where) {
    SCOPED_TRACE(where);
    const auto sampleable = laid_out(PixelChoice::sharp);
    Seen seen;
    Box shown, model;
    (void)wait_until(
        [&] {
            seen = look(display, w, sampleable);
            if (seen.shot.rgb.empty()) return false;
            shown = lit_box(seen.shot.width, seen.shot.height, [&](int x, int y) { return !seen.shot.black_at(x, y); });
            // Where no frame can be matched, a picture drawn at this size: the window's
            // old contents linger a moment after a resize, cut to the new size.
            const Rect now = rect_of(picture_layout::lay_out(seen.shot.width, seen.shot.height, PixelChoice::sharp));
            if (!sampleable(seen.shot))
                return shown.w() > min_figure / 2 && shown.x0 >= now.x && shown.x1 < now.x + now.w && shown.y0 >= now.y &&
                       shown.y1 < now.y + now.h;
            if (seen.frame == 0) return false;
            model = lit_box(screen_width, screen_height,
                            [&](int x, int y) { return seen.sampled[rgb_offset(x, y, screen_width)] != 0; });
            return model.w() >= min_figure && model.h() >= min_figure;
        },
        where + ": a frame of the model with a figure of " + std::to_string(min_figure) + " pixels or more");
    const Layout l = picture_layout::lay_out(seen.shot.width, seen.shot.height, PixelChoice::sharp);
    const Rect r = rect_of(l);
    ASSERT_GT(shown.w(), 0);
    EXPECT_LE(std::abs(r.w * 3 - r.h * 4), 4) << r.w << " x " << r.h;
    EXPECT_TRUE(r.w == seen.shot.width || r.h == seen.shot.height) << "as large as fits";
    EXPECT_TRUE(shown.x0 >= r.x && shown.x1 < r.x + r.w && shown.y0 >= r.y && shown.y1 < r.y + r.h)
        << "lit from " << shown.x0 << ", " << shown.y0 << " to " << shown.x1 << ", " << shown.y1 << ", outside "
        << r.x << ", " << r.y << " " << r.w << " x " << r.h;
    if (!sampleable(seen.shot)) return;
    const double sx = r.w / 320.0, sy = r.h / 200.0;
    EXPECT_NEAR(shown.x0, r.x + model.x0 * sx, 1.5);
    EXPECT_NEAR(shown.x1 + 1, r.x + (model.x1 + 1) * sx, 1.5);
    EXPECT_NEAR(shown.y0, r.y + model.y0 * sy, 1.5);
    EXPECT_NEAR(shown.y1 + 1, r.y + (model.y1 + 1) * sy, 1.5);
    // The figure at the monitor's shape: its w/h is the model's times 0.83.
    const double ratio = (static_cast<double>(shown.w()) / shown.h()) / (static_cast<double>(model.w()) / model.h());
    std::printf("%s: picture %d x %d at %d, %d; frame %llu's figure %d x %d, on screen %d x %d: w/h %.3f of the model's\n",
                where.c_str(), r.w, r.h, r.x, r.y, static_cast<unsigned long long>(seen.frame), model.w(), model.h(),
                shown.w(), shown.h(), ratio);
    EXPECT_NEAR(ratio, 5.0 / 6.0, 0.02) << "frame " << seen.frame << ": figure " << shown.w() << " x " << shown.h()
                                         << " on screen, " << model.w() << " x " << model.h() << " in the model";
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
        EXPECT_TRUE(wait_until([&] {
            first = capture_window(server->display(), w);
            return first.width == want.w && first.height == want.h;
        }, "the first window at " + std::to_string(want.w) + " x " + std::to_string(want.h)))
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
            ASSERT_TRUE(wait_until([&] {
                const Image shot = capture_window(server->display(), w);
                return shot.width == z.w && shot.height == z.h;
            }, "the window at " + std::to_string(z.w) + " x " + std::to_string(z.h)));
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
        ASSERT_TRUE(wait_until([&] {
            const Image shot = capture_window(on, w);
            return shot.width == 1366 && shot.height == 768;
        }, "the window at 1366 x 768"));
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
    (void)wait_until([&] {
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
            const bool peaks = light[static_cast<std::size_t>(first - (first > 0))] <= light[static_cast<std::size_t>(first)] &&
                               gap * 2 < peak;
            if (peaks) lit_lines += 2;
            else if (first_wrong.empty()) first_wrong = "lines " + std::to_string(k) + " and " + std::to_string(k + 1) + " at rows " + std::to_string(first) + " and " + std::to_string(second);
        }
        return lit_lines >= 300 && first_wrong.empty();
    }, "a frame whose figure lights 300 of the 400 scan lines, each a line of its own");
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
        const Seen seen = watch(on, w, [](const Seen&) { return true; }, "a frame of the model",
                                laid_out(*pixel_choice_named(c.pixels)));
        EXPECT_EQ(seen.shot.width, c.window_w);
        EXPECT_EQ(seen.shot.height, c.window_h);
        EXPECT_TRUE(send_key(on, w, "space"));
        EXPECT_EQ(r.wait_exit(), 10) << describe(r);
    }
}

TEST_F(Window, WindowSystemGoingAwayEndsItAsClosingWould) {
    std::string why;
    std::optional<XServer> server = XServer::start(1280, 1024, why);
    if (!server) GTEST_SKIP() << "needs its own Xvfb: " << why;
    Rosette r(server->display());
    const unsigned long w = r.find_window();
    ASSERT_NE(w, 0u) << describe(r);
    (void)shows_frames(server->display(), w);
    server->stop();
    EXPECT_EQ(r.wait_exit(), 10) << describe(r);
    EXPECT_EQ(r.stdout_text(), sign_off);
}

TEST_F(Window, StalledWindowSystemNeverHoldsTheProgramBack) {
    // Presenting waits on the window system (vsync, a busy server); the
    // program must not. The picture goes on after a stall, and a key ends the
    // program even while the server is stopped.
    std::string why;
    std::optional<XServer> server = XServer::start(1920, 1080, why);
    if (!server) GTEST_SKIP() << "needs its own Xvfb: " << why;
    Rosette r(server->display());
    const unsigned long w = r.find_window();
    ASSERT_NE(w, 0u) << describe(r);
    const std::uint64_t before = shows_frames(server->display(), w).frame;
    ASSERT_TRUE(server->freeze(true));
    std::this_thread::sleep_for(1500ms);  // the stall itself, not a wait for anything
    ASSERT_TRUE(server->freeze(false));
    const Seen after = watch(server->display(), w, [&](const Seen& s) { return s.frame > before; },
                             "a frame after frame " + std::to_string(before) + " once the server continued");
    EXPECT_GT(after.frame, before) << "the picture stopped with the stall";

    ASSERT_TRUE(server->freeze(true));
    ASSERT_TRUE(r.write_stdin("q"));
    EXPECT_EQ(r.wait_exit(), 10) << "with the X server stopped; " << describe(r);
    EXPECT_EQ(r.stdout_text(), sign_off);
    ASSERT_TRUE(server->freeze(false));
}

// The X server stops while rosette opens its window, at the points a
// window system can stall: rosette gives up on the window within its bound,
// says so, and runs in the terminal; or, where its window stood already,
// it ends on a key without waiting for the server.
TEST(WindowStalled, WhileOpeningTheTerminalTakesOver) {
#ifndef ROSETTE_HAS_WINDOW
    GTEST_SKIP() << "rosette was built without SDL2 (Debian package libsdl2-dev): it has no window";
#endif
    if (const std::string missing = missing_x_tools(); !missing.empty()) GTEST_SKIP() << "needs the X tools " << missing;
    enum class Stop { before_start, on_connection, on_mapped_window };
    struct Case {
        const char* when;
        Stop stop;
    };
    for (const Case c : std::to_array<Case>({
             {"stopped before rosette starts", Stop::before_start},  // the connection's set-up never answers
             {"stopped once it accepted rosette's connection", Stop::on_connection},
             {"stopped once rosette's window is mapped", Stop::on_mapped_window},  // GL set-up, or presenting
         })) {
        SCOPED_TRACE(c.when);
        std::string why;
        std::optional<XServer> server = XServer::start(1280, 1024, why);
        if (!server) GTEST_SKIP() << "needs its own Xvfb: " << why;
        const std::size_t descriptors = server->open_descriptors();
        if (c.stop == Stop::before_start) {
            ASSERT_TRUE(server->freeze(true));
        }
        Rosette r(server->display(), {"TERM=xterm-256color", "LANG=C.UTF-8", "ROSETTE_TERMINAL=256"}, true);
        if (c.stop == Stop::on_connection) {
            ASSERT_TRUE(wait_until([&] { return server->open_descriptors() > descriptors || !r.running(); },
                                   "the X server to accept rosette's connection"));
            ASSERT_TRUE(server->freeze(true));
        } else if (c.stop == Stop::on_mapped_window) {
            ASSERT_NE(r.find_window(), 0u) << describe(r);
            ASSERT_TRUE(server->freeze(true));
        }
        const std::string notice = "rosette: the window system at DISPLAY=" + server->display() +
                                   " did not answer within 3 s; using the terminal\n";
        if (c.stop == Stop::before_start) {
            ASSERT_TRUE(wait_until([&] { return r.stderr_text() == notice || !r.running(); }, "the notice " + notice))
                << describe(r);
            // Frames in the terminal: braille cells (U+2800 on, E2 A0..A3 in UTF-8), more and more of them.
            const auto cells = [&] {
                const std::string& out = r.terminal_output();
                std::size_t n = 0;
                for (std::size_t i = 0; i + 1 < out.size(); ++i)
                    n += out[i] == '\xE2' && (static_cast<unsigned char>(out[i + 1]) & 0xFC) == 0xA0;
                return n;
            };
            ASSERT_TRUE(wait_until([&] { return cells() > 100 || !r.running(); }, "braille frames in the terminal"));
            const std::size_t seen = cells();
            EXPECT_TRUE(wait_until([&] { return cells() > seen + 100 || !r.running(); }, "more frames in the terminal"));
        }
        ASSERT_TRUE(r.write_stdin("q"));
        EXPECT_EQ(r.wait_exit(), 10) << describe(r);
        EXPECT_EQ(r.stdout_text(), sign_off);
        const std::string err = r.stderr_text();
        if (c.stop == Stop::before_start) {
            EXPECT_EQ(err, notice);
        } else {
            EXPECT_TRUE(err.empty() || err == notice) << err;
        }
        ASSERT_TRUE(server->freeze(false));
    }
}

TEST(WindowRefused, NoticeOnStandardErrorAndNoWindow) {
#ifndef ROSETTE_HAS_WINDOW
    GTEST_SKIP() << "rosette was built without SDL2 (Debian package libsdl2-dev): it has no window to refuse";
#endif
    struct Case {
        std::vector<std::string> env;
        const char* notice;
    };
    for (const Case& c : std::vector<Case>{
             {{"DISPLAY=:7913", "WAYLAND_DISPLAY="}, "cannot reach the window system"},  // named, but nobody answers
             {{"SDL_VIDEODRIVER=dummy"}, "shows no window"},
             {{"SDL_VIDEODRIVER=offscreen"}, "shows no window"},
         }) {
        SCOPED_TRACE(c.env.front());
        Rosette r(c.env.front().starts_with("DISPLAY=") ? c.env.front().substr(8) : ":7913", c.env);
        (void)r.write_stdin("k");
        (void)r.wait_exit();
        const std::string err = r.stderr_text();
        EXPECT_NE(err.find(c.notice), std::string::npos) << err;
        EXPECT_EQ(err.substr(0, err.find('\n')).find("rosette: "), 0u) << "one line that names the program: " << err;
    }
}

// A window a screen saver gives: rosette draws in a window it did not make.

namespace {

// A bare window made by a client of its own (x_window), as a saver makes
// one for its hack: resized and destroyed on the test's word.
class GivenWindow {
public:
    // w x h with its top left at x, y on the screen; 0 x 0 names the root window.
    GivenWindow(const std::string& display, int w, int h, int x = 0, int y = 0) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            (void)setenv("DISPLAY", display.c_str(), 1);
            execl(ROSETTE_X_WINDOW, ROSETTE_X_WINDOW, std::to_string(w).c_str(), std::to_string(h).c_str(),
                  std::to_string(x).c_str(), std::to_string(y).c_str(), nullptr);
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
        const std::string line = read_line();
        if (!line.empty()) id_ = std::stoul(line, nullptr, 16);
    }
    ~GivenWindow() {
        if (to_ >= 0) close(to_);
        if (from_ >= 0) close(from_);
        if (pid_ > 0) {
            (void)kill(pid_, SIGKILL);
            (void)waitpid(pid_, nullptr, 0);
        }
    }
    GivenWindow(const GivenWindow&) = delete;
    GivenWindow& operator=(const GivenWindow&) = delete;

    unsigned long id() const { return id_; }
    std::string hex() const {
        char s[32];
        std::snprintf(s, sizeof s, "0x%lx", id_);
        return s;
    }
    // Done once the server has done it.
    bool resize(int w, int h) { return command("size " + std::to_string(w) + " " + std::to_string(h)); }
    bool destroy() { return command("destroy"); }

private:
    bool command(const std::string& c) {
        const std::string line = c + "\n";
        return write(to_, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && read_line() == "ok";
    }
    // One line of its output, within the bound; empty if none came.
    std::string read_line() {
        std::string line;
        const auto end = std::chrono::steady_clock::now() + fault_bound;
        for (char c = 0; c != '\n';) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{from_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0 || read(from_, &c, 1) != 1) {
                ADD_FAILURE() << "x_window said nothing within " << fault_bound.count() << " s";
                return {};
            }
            if (c != '\n') line += c;
        }
        return line;
    }
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    unsigned long id_ = 0;
};

// Two screenshots that show two different frames of the model: the figure moves.
void check_moving(const std::string& display, unsigned long w) {
    const Seen first = shows_frames(display, w);
    (void)watch(
        display, w, [&](const Seen& s) { return s.frame > first.frame; }, "a later frame than " + std::to_string(first.frame));
}

// The picture's three greys and black, and nothing else, where no filter blends.
void check_three_greys(const Seen& seen) {
    std::vector<std::uint32_t> colours;
    for (std::size_t i = 0; i < seen.sampled.size(); i += 3) {
        const std::uint32_t c =
            std::uint32_t{seen.sampled[i]} << 16 | std::uint32_t{seen.sampled[i + 1]} << 8 | seen.sampled[i + 2];
        if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
    }
    EXPECT_EQ(colours.size(), 4u) << "frame " << seen.frame;
    for (const std::uint32_t c : colours)
        EXPECT_TRUE((c >> 16) == (c & 0xFF) && ((c >> 8) & 0xFF) == (c & 0xFF)) << std::hex << c;
}

}  // namespace

TEST_F(Window, GivenWindowFollowsItsSizeTakesNoKeysAndEndsWithIt) {
#ifndef ROSETTE_X_WINDOW
    GTEST_SKIP() << "needs Xlib (Debian libx11-dev) for the tests' own window";
#else
    GivenWindow given(display(), 800, 600);
    ASSERT_NE(given.id(), 0u);
    Rosette r(display(), {}, false, {"--window-id", given.hex()});
    check_sharp_picture(display(), given.id(), 120, "the given window at 800 x 600");
    check_moving(display(), given.id());
    // Keys are the saver's: neither the window's nor standard input's end it.
    EXPECT_TRUE(send_key(display(), given.id(), "q"));
    EXPECT_TRUE(r.write_stdin("q"));
    // 240 x 180: about the size of the saver settings' preview.
    for (const auto& [w, h] : std::to_array<std::pair<int, int>>({{1200, 500}, {500, 900}, {240, 180}, {1920, 1080}})) {
        ASSERT_TRUE(given.resize(w, h));
        check_sharp_picture(display(), given.id(), 60, "resized to " + std::to_string(w) + " x " + std::to_string(h));
    }
    ASSERT_TRUE(r.running()) << describe(r);
    ASSERT_TRUE(given.destroy());
    EXPECT_EQ(r.wait_exit(), 0) << describe(r);
    EXPECT_EQ(r.stderr_text(), "rosette: the window " + given.hex() + " went away\n");
    EXPECT_EQ(r.stdout_text(), "") << "no sign-off";
#endif
}

TEST_F(Window, GivenWindowsSideBySideEachEndedBySigterm) {
#ifndef ROSETTE_X_WINDOW
    GTEST_SKIP() << "needs Xlib (Debian libx11-dev) for the tests' own window";
#else
    // One by id in decimal, one through the saver's variable with --root, as the saver starts one a screen.
    // Apart: a window under another has no pixels of its own to capture.
    GivenWindow left(display(), 640, 480), right(display(), 960, 600, 700, 0);
    ASSERT_NE(left.id(), 0u);
    ASSERT_NE(right.id(), 0u);
    // The first on a terminal of the test's: the saver's keys are not the terminal's, so it is left alone.
    Rosette a(display(), {}, true, {"--window-id=" + std::to_string(left.id())});
    // The second on SDL's software renderer, as where the saver's window takes no GL.
    Rosette b(display(), {"XSCREENSAVER_WINDOW=" + right.hex(), "SDL_RENDER_DRIVER=software"}, false, {"--root"});
    for (const unsigned long w : {left.id(), right.id()}) {
        SCOPED_TRACE(w);
        const Seen seen = watch(
            display(), w, [](const Seen& s) { return lit_pixels(s.sampled) > 300; }, "a figure of 300 pixels");
        check_three_greys(seen);
        check_moving(display(), w);
    }
    EXPECT_TRUE(a.write_stdin("q"));
    for (Rosette* r : {&a, &b}) {
        ASSERT_TRUE(r->running()) << describe(*r);
        (void)kill(r->pid(), SIGTERM);
        EXPECT_EQ(r->wait_exit(), 128 + SIGTERM) << describe(*r);
        EXPECT_EQ(r->stdout_text(), "") << "no sign-off";
        EXPECT_EQ(r->stderr_text(), "");
    }
    // Only the terminal's own echo of the key: still in its cooked mode, and nothing of rosette's written.
    EXPECT_EQ(a.terminal_output(), "q");
    // The windows are the saver's: still there once their hacks have gone.
    EXPECT_TRUE(window_exists(display(), left.id()));
    EXPECT_TRUE(window_exists(display(), right.id()));
#endif
}

TEST(WindowGiven, NoSuchWindowIsRefused) {
#ifndef ROSETTE_HAS_WINDOW
    GTEST_SKIP() << "rosette was built without SDL2 (Debian package libsdl2-dev): it has no window";
#endif
    std::string why;
    std::optional<XServer> server = XServer::start(640, 480, why);
    if (!server) GTEST_SKIP() << "needs its own Xvfb: " << why;
    Rosette r(server->display(), {}, false, {"--window-id=0x7ffff1"});
    EXPECT_EQ(r.wait_exit(), 1);
    EXPECT_EQ(r.stderr_text(), "rosette: no display: there is no window 0x7ffff1 on the display\n");
    Rosette bad(server->display(), {"XSCREENSAVER_WINDOW=window"}, false, {"--root"});
    EXPECT_EQ(bad.wait_exit(), 2);
    EXPECT_NE(bad.stderr_text().find("XSCREENSAVER_WINDOW='window' is not a window id"), std::string::npos) << bad.stderr_text();
}

// Debian's xscreensaver with rosette in its list, as the README has a person set it up.

namespace {

extern "C" char** environ;

bool on_the_path(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        if (access((dirs.substr(at, end - at) + "/" + tool).c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

// The test's environment with these NAME=value entries put in.
std::vector<std::string> environment_and(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(extra.begin(), extra.end(), [&](const std::string& x) { return x.starts_with(name); }))
            env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Starts argv in a process group of its own, output to `log`, as `user` (a uid; -1 for the test's own).
pid_t start_as(int user, std::vector<std::string> argv, const std::vector<std::string>& env, const std::string& log) {
    if (user >= 0) {
        const std::string id = std::to_string(user);
        argv.insert(argv.begin(), {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
    }
    std::vector<char*> args, envp;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env_copy = env;
    for (std::string& e : env_copy) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        (void)setpgid(0, 0);
        const int out = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// Runs it to its end within the bound; its exit status, or -1 (killed at the bound).
int run_as(int user, const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log) {
    const pid_t pid = start_as(user, argv, env, log);
    int status = 0;
    const bool ended = wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, argv.front() + " to end");
    if (!ended) {
        (void)kill(-pid, SIGKILL);
        (void)waitpid(pid, nullptr, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A process that has ended, whether or not its parent has reaped it yet.
bool process_gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const std::size_t paren = line.rfind(')');
    return paren == std::string::npos || line.substr(paren + 2, 1) == "Z";
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One round: a home of its own set up by `recipe` (shell lines, as a person
// pastes them) over `existing` (the ~/.xscreensaver already there, or empty
// for none), then the saver started there, activated and deactivated.
void saver_round(const XServer& server, int user, const std::string& existing, const std::string& recipe) {
    char home_template[] = "/tmp/rosette-saver-test-XXXXXX";
    ASSERT_NE(mkdtemp(home_template), nullptr);
    const std::string home = home_template;
    struct Remove {
        std::string path;
        ~Remove() { std::filesystem::remove_all(path); }
    } remove_home{home};
    std::filesystem::create_directory(home + "/bin");
    std::filesystem::create_symlink(ROSETTE_BINARY, home + "/bin/rosette");  // rosette on the saver's PATH, as installed
    if (!existing.empty()) std::ofstream(home + "/.xscreensaver") << existing;
    const std::string log = home + "/log";
    std::ofstream(log).close();  // there before the saver runs, to be handed to it with the rest
    if (user >= 0) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
            ASSERT_EQ(lchown(entry.path().c_str(), static_cast<uid_t>(user), static_cast<gid_t>(user)), 0) << entry.path();
        ASSERT_EQ(chown(home.c_str(), static_cast<uid_t>(user), static_cast<gid_t>(user)), 0);
    }
    const char* path = std::getenv("PATH");
    const std::vector<std::string> env = environment_and(
        {"HOME=" + home, "DISPLAY=" + server.display(), "PATH=" + home + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin")});
    ASSERT_EQ(run_as(user, {"sh", "-c", recipe}, env, log), 0) << file_text(log);

    const pid_t saver = start_as(user, {"xscreensaver", "-no-splash", "-verbose"}, env, log);
    ASSERT_GT(saver, 0);
    struct Stop {
        pid_t pid;
        ~Stop() {
            (void)kill(-pid, SIGKILL);
            (void)waitpid(pid, nullptr, 0);
        }
    } stop_saver{saver};
    // It answers once it has started; until then the command finds no saver.
    ASSERT_TRUE(wait_until(
        [&] {
            return run_as(user, {"xscreensaver-command", "-activate"}, env, log) == 0;
        },
        "xscreensaver to take -activate"))
        << file_text(log);

    pid_t hack = 0;
    unsigned long window = 0;
    ASSERT_TRUE(wait_until(
        [&] {
            const std::string text = file_text(log);
            const std::string forked = "forked \"rosette --root\" in pid ";
            const std::size_t at = text.find(forked);
            if (at == std::string::npos) return false;
            unsigned long p = 0;
            if (std::sscanf(text.c_str() + at + forked.size(), "%lu on window %lx", &p, &window) != 2) return false;
            hack = static_cast<pid_t>(p);
            return true;
        },
        "xscreensaver to start rosette"))
        << file_text(log);

    check_sharp_picture(server.display(), window, 120, "the saver's window");
    const Seen grown = watch(
        server.display(), window, [](const Seen& s) { return lit_pixels(s.sampled) > 300; }, "a figure of 300 pixels");
    check_three_greys(grown);
    check_moving(server.display(), window);

    ASSERT_EQ(run_as(user, {"xscreensaver-command", "-deactivate"}, env, log), 0) << file_text(log);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(wait_until([&] { return process_gone(hack); }, "rosette to end once the saver was deactivated"));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    std::printf("rosette ended %lld ms after -deactivate returned\n", static_cast<long long>(took.count()));
    EXPECT_TRUE(wait_until([&] { return capture_window(server.display(), window).rgb.empty(); },
                           "the saver's window to go from the screen"));
    const std::string text = file_text(log);
    EXPECT_NE(text.find("killing pid " + std::to_string(hack) + " (rosette)"), std::string::npos) << text;
    EXPECT_EQ(text.find("rosette: "), std::string::npos) << "rosette said something: " << text;
}

}  // namespace

TEST(ScreenSaver, DebiansXscreensaverShowsItAndStopsIt) {
#ifndef ROSETTE_HAS_WINDOW
    GTEST_SKIP() << "rosette was built without SDL2 (Debian package libsdl2-dev): it has no window";
#endif
    for (const char* tool : {"xscreensaver", "xscreensaver-command", "setpriv", "sed"})
        if (!on_the_path(tool)) GTEST_SKIP() << tool << " is not installed (Debian packages xscreensaver, util-linux, sed)";
    if (const std::string missing = missing_x_tools(); !missing.empty()) GTEST_SKIP() << "needs the X tools " << missing;
    std::string why;
    std::optional<XServer> server = XServer::start(1280, 1024, why);
    if (!server) GTEST_SKIP() << "needs its own Xvfb: " << why;
    (void)model_frames();
    // The saver runs no hack as root: as nobody, then, each round with a home of its own.
    const int user = geteuid() == 0 ? 65534 : -1;
    struct Round {
        const char* what;
        const char* existing;
        const char* recipe;  // the README's lines, as they stand
    };
    for (const Round& r : std::to_array<Round>({
             {"no ~/.xscreensaver yet", "",
              "cat > ~/.xscreensaver <<'EOF'\n"
              "mode:      one\n"
              "selected:  0\n"
              "programs:  rosette --root \\n\n"
              "EOF\n"},
             // As the saver writes its file, a hack that is not installed first.
             {"an ~/.xscreensaver of the saver's own",
              "mode:\t\tone\nselected:\t0\nlock:\t\tFalse\n"
              "programs:\t\t\t\t\t\t\t\t\t      \\\n"
              "\t\t\t\tno-such-hack --root\t\t\t    \\n\\\n"
              "  GL: \t\t\t\tno-such-gl-hack --root\t\t    \\n\\\n\n\n"
              "pointerHysteresis: 10\n",
              "sed -i '/^programs:/a\\  rosette --root  \\\\n\\\\' ~/.xscreensaver\n"},
         })) {
        SCOPED_TRACE(r.what);
        saver_round(*server, user, r.existing, r.recipe);
    }
}

TEST(WindowGiven, TheRootWindowUntilTheServerGoes) {
#if !defined(ROSETTE_HAS_WINDOW) || !defined(ROSETTE_X_WINDOW)
    GTEST_SKIP() << "needs SDL2 and Xlib (Debian packages libsdl2-dev, libx11-dev)";
#else
    if (const std::string missing = missing_x_tools(); !missing.empty()) GTEST_SKIP() << "needs the X tools " << missing;
    std::string why;
    std::optional<XServer> server = XServer::start(1024, 768, why);
    if (!server) GTEST_SKIP() << "needs its own Xvfb: " << why;
    (void)model_frames();
    const unsigned long root = GivenWindow(server->display(), 0, 0).id();  // a size of 0: the root's id
    ASSERT_NE(root, 0u);
    // --root where no saver named a window: the screen's own.
    Rosette r(server->display(), {"XSCREENSAVER_WINDOW="}, false, {"--root"});
    check_sharp_picture(server->display(), root, 100, "the root window at 1024 x 768");
    server->stop();
    EXPECT_EQ(r.wait_exit(), 0) << describe(r);
    EXPECT_EQ(r.stderr_text(), "rosette: the window system went away\n");
    EXPECT_EQ(r.stdout_text(), "") << "no sign-off";
#endif
}
