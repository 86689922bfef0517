// The real rosette under a real X server, checked the way a person looks at
// it: screenshots of its window compared, pixel for pixel, with frames of
// the same program run here on the model in virtual time.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <array>
#include <memory>
#include <optional>
#include <thread>

#include "driver/demo.h"
#include "machine/machine.h"
#include "x_session.h"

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
        bool done = false;
        Screen screen{};
        Host(Until& u, std::uint64_t l) : until(u), limit(l) {}
        void vertical_retrace(Machine& m) override {
            if (done) return;
            m.vga().scan_out(screen);
            done = until(m.retraces(), screen) || m.retraces() >= limit;
        }
        void key_check(Machine& m) override {
            if (done && !m.dos().key_waiting()) (void)m.dos().type_key(' ', 0x39);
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

// The retrace whose frame the sample shows, among the first `limit`; 0 if none.
std::uint64_t matching_frame(const Screen& sampled, std::uint64_t limit) {
    std::uint64_t found = 0;
    run_model(limit, [&](std::uint64_t retrace, const Screen& frame) {
        if (frame == sampled) found = retrace;
        return found != 0;
    });
    return found;
}

int lit_pixels(const Screen& s) {
    int n = 0;
    for (std::size_t i = 0; i < s.size(); i += 3) n += (s[i] | s[i + 1] | s[i + 2]) != 0;
    return n;
}

// Window pixels that are not what sharp nearest-neighbour scaling of the
// screen into r, on black, gives: outside r black; inside, the colour of the
// screen pixel under it (or of a neighbour where a cell edge falls between).
int unsharp_pixels(const Image& shot, Rect r, const Screen& screen) {
    int bad = 0;
    auto colour = [&](int x, int y) {
        x = std::clamp(x, 0, screen_width - 1);
        y = std::clamp(y, 0, screen_height - 1);
        return &screen[rgb_offset(x, y, screen_width)];
    };
    for (int wy = 0; wy < shot.height; ++wy)
        for (int wx = 0; wx < shot.width; ++wx) {
            const std::uint8_t* got = shot.at(wx, wy);
            if (wx < r.x || wx >= r.x + r.w || wy < r.y || wy >= r.y + r.h) {
                bad += !shot.black_at(wx, wy);
                continue;
            }
            const int sx = (wx - r.x) * screen_width / r.w, sy = (wy - r.y) * screen_height / r.h;
            bool ok = false;
            for (int dy = -1; dy <= 1 && !ok; ++dy)
                for (int dx = -1; dx <= 1 && !ok; ++dx) ok = std::equal(got, got + 3, colour(sx + dx, sy + dy));
            bad += !ok;
        }
    return bad;
}

std::string describe(const Rosette& r) { return "rosette's stderr: " + r.stderr_text(); }

class Window : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::signal(SIGPIPE, SIG_IGN);  // writing to a rosette that has ended is a failed write, not our end
        missing_ = missing_x_tools();
        if (missing_.empty()) server_ = std::make_unique<std::optional<XServer>>(XServer::shared(why_));
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
#ifndef ROSETTE_HAS_WINDOW
        GTEST_SKIP() << "rosette was built without SDL2 (Debian package libsdl2-dev): it has no window";
#endif
        if (!missing_.empty()) GTEST_SKIP() << "needs the X tools " << missing_ << " (Debian packages xdotool, imagemagick, x11-utils)";
        if (!server_ || !*server_) GTEST_SKIP() << "no X server: DISPLAY is unset and " << why_;
    }
    static const std::string& display() { return (*server_)->display(); }

    // A screenshot whose picture shows a frame of the model; that frame's retrace.
    static std::uint64_t shows_model_frame(const Image& shot, Rect r, std::uint64_t limit, Screen* sampled = nullptr) {
        const Screen s = sample(shot, r);
        if (sampled) *sampled = s;
        return matching_frame(s, limit);
    }

    static std::string missing_;
    static std::string why_;
    static std::unique_ptr<std::optional<XServer>> server_;
};

std::string Window::missing_;
std::string Window::why_;
std::unique_ptr<std::optional<XServer>> Window::server_;

// A first window is a whole multiple of 320 x 240 (960 x 720 on the tests'
// own 1920 x 1080 screen) and the picture fills it.
std::optional<Rect> whole_first_window(const Image& shot) {
    const int scale = shot.width / 320;
    if (scale < 1 || shot.width != scale * 320 || shot.height != scale * 240) return std::nullopt;
    return Rect{0, 0, shot.width, shot.height};
}

}  // namespace

TEST_F(Window, FirstFrameShowsTheCentreDotScaledIntoTheWindow) {
    Rosette r(display());
    const unsigned long w = r.find_window();
    ASSERT_NE(w, 0u) << describe(r);
    // Step the program a little at a time, stopped while the screenshot is
    // taken, until the window shows its first picture that is not all black.
    Image shot;
    for (int step = 0; step < 400; ++step) {
        ASSERT_EQ(kill(r.pid(), SIGSTOP), 0);
        int status = 0;
        ASSERT_EQ(waitpid(r.pid(), &status, WUNTRACED), r.pid());
        ASSERT_TRUE(WIFSTOPPED(status));
        shot = capture_window(display(), w);
        ASSERT_EQ(kill(r.pid(), SIGCONT), 0);
        ASSERT_TRUE(whole_first_window(shot)) << shot.width << " x " << shot.height;
        if (std::any_of(shot.rgb.begin(), shot.rgb.end(), [](std::uint8_t v) { return v != 0; })) break;
        std::this_thread::sleep_for(2ms);
    }
    const Rect first_window = *whole_first_window(shot);
    Screen sampled{};
    const std::uint64_t frame = shows_model_frame(shot, first_window, 30, &sampled);
    ASSERT_NE(frame, 0u) << "the window shows none of the model's first 30 frames";
    EXPECT_LE(frame, 10u) << "the first picture came late";
    // The whole ring starts at the centre: screen pixel (160, 100), a block
    // of scale x 1.2 scale window pixels (3 x 3.6 from (480, 360) at 960 x 720).
    EXPECT_NE(sampled[rgb_offset(160, 100, screen_width)], 0);
    const int scale = first_window.w / 320;
    const int top = (100 * first_window.h + 199) / 200, bottom = (101 * first_window.h + 199) / 200 - 1;
    for (const auto& [x, y] : std::to_array<std::pair<int, int>>(
             {{160 * scale, top}, {161 * scale - 1, top}, {160 * scale, bottom}, {161 * scale - 1, bottom}}))
        EXPECT_FALSE(shot.black_at(x, y)) << x << ", " << y;
    EXPECT_EQ(unsharp_pixels(shot, first_window, sampled), 0);
    EXPECT_TRUE(send_key(display(), w, "space"));
    EXPECT_EQ(r.wait_exit(), 10) << describe(r);
}

TEST_F(Window, SecondsLaterAFigureOfManyDotsSharpAtFourByThree) {
    Rosette r(display());
    const unsigned long w = r.find_window();
    ASSERT_NE(w, 0u) << describe(r);
    std::this_thread::sleep_for(3s);
    const Image shot = capture_window(display(), w);
    ASSERT_TRUE(whole_first_window(shot)) << shot.width << " x " << shot.height;
    const Rect first_window = *whole_first_window(shot);
    Screen sampled{};
    // 3 s is 210 frames; a loaded machine may be somewhat behind or ahead.
    const std::uint64_t frame = shows_model_frame(shot, first_window, 1500, &sampled);
    ASSERT_NE(frame, 0u) << "the window shows none of the model's first 1500 frames";
    EXPECT_GE(frame, 70u);
    EXPECT_GT(lit_pixels(sampled), 300) << "a figure of many dots";
    // Every window pixel is its screen pixel's colour: 320 columns over the
    // width and 200 rows over 3/4 of it, pixels 1.2 times as tall as wide, unblurred.
    EXPECT_EQ(unsharp_pixels(shot, first_window, sampled), 0);
    EXPECT_TRUE(send_key(display(), w, "a"));
    EXPECT_EQ(r.wait_exit(), 10) << describe(r);
}

TEST_F(Window, ResizedWindowKeepsTheShapeCentredOnBlack) {
    Rosette r(display());
    const unsigned long w = r.find_window();
    ASSERT_NE(w, 0u) << describe(r);
    struct Case {
        int w, h;
        Rect picture;
    };
    for (const auto c : std::to_array<Case>({
             {1200, 720, {120, 0, 960, 720}},  // bars left and right
             {700, 900, {30, 210, 640, 480}},  // bars above and below, scale 2
             {1400, 900, {220, 90, 960, 720}},
             {500, 300, {90, 30, 320, 240}},
         })) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        ASSERT_TRUE(resize_window(display(), w, c.w, c.h));
        Image shot;
        for (int tries = 0; tries < 50 && (shot.width != c.w || shot.height != c.h); ++tries) {
            std::this_thread::sleep_for(50ms);
            shot = capture_window(display(), w);
        }
        ASSERT_EQ(shot.width, c.w);
        ASSERT_EQ(shot.height, c.h);
        std::this_thread::sleep_for(100ms);  // a frame drawn at the new size
        shot = capture_window(display(), w);
        Screen sampled{};
        ASSERT_NE(shows_model_frame(shot, c.picture, 3000, &sampled), 0u);
        EXPECT_GT(lit_pixels(sampled), 10);
        EXPECT_EQ(unsharp_pixels(shot, c.picture, sampled), 0);
    }
    EXPECT_TRUE(send_key(display(), w, "Escape"));
    EXPECT_EQ(r.wait_exit(), 10) << describe(r);
}

TEST_F(Window, AnyKeyClosesTheWindowThenSignsOff) {
    struct Case {
        const char* keys;  // as xdotool names them
    };
    for (const Case c : std::to_array<Case>({{"a"}, {"Left"}, {"shift+F1"}, {"ctrl+c"}, {"KP_Enter"}})) {
        SCOPED_TRACE(c.keys);
        Rosette r(display());
        const unsigned long w = r.find_window();
        ASSERT_NE(w, 0u) << describe(r);
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(send_key(display(), w, c.keys));
        EXPECT_EQ(r.wait_exit(), 10) << describe(r);
        EXPECT_FALSE(window_exists(display(), w)) << "the window is gone";
        EXPECT_EQ(r.stdout_text(), sign_off);
        EXPECT_EQ(r.stderr_text(), "");
    }
}

TEST_F(Window, HostKeysNeverReachTheProgram) {
    Rosette r(display());
    const unsigned long w = r.find_window();
    ASSERT_NE(w, 0u) << describe(r);
    for (const char* keys : {"F11", "F11", "alt+Return", "alt+Return", "shift", "ctrl", "Caps_Lock", "Caps_Lock"})
        ASSERT_TRUE(send_key(display(), w, keys)) << keys;
    std::this_thread::sleep_for(500ms);  // many key checks: any of these keys would have ended it by now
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
    std::this_thread::sleep_for(300ms);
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
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(request_close(display(), w));
    EXPECT_EQ(r.wait_exit(), 10) << describe(r);
    EXPECT_FALSE(window_exists(display(), w));
    EXPECT_EQ(r.stdout_text(), sign_off);
}

TEST_F(Window, FirstWindowIsAsLargeAsFitsAtAWholeScale) {
    struct Case {
        int screen_w, screen_h, window_w, window_h;
    };
    for (const auto c : std::to_array<Case>({
             {1920, 1080, 960, 720},
             {2560, 1440, 1280, 960},
             {1024, 768, 640, 480},
             {800, 600, 320, 240},
         })) {
        SCOPED_TRACE(testing::Message() << c.screen_w << " x " << c.screen_h);
        std::string why;
        std::optional<XServer> server = XServer::start(c.screen_w, c.screen_h, why);
        if (!server) GTEST_SKIP() << "needs its own Xvfb: " << why;
        Rosette r(server->display());
        const unsigned long w = r.find_window();
        ASSERT_NE(w, 0u) << describe(r);
        const Image shot = capture_window(server->display(), w);
        EXPECT_EQ(shot.width, c.window_w);
        EXPECT_EQ(shot.height, c.window_h);
        EXPECT_TRUE(send_key(server->display(), w, "space"));
        EXPECT_EQ(r.wait_exit(), 10) << describe(r);
    }
}

TEST_F(Window, WindowSystemGoingAwayEndsItAsClosingWould) {
    std::string why;
    std::optional<XServer> server = XServer::start(1280, 1024, why);
    if (!server) GTEST_SKIP() << "needs its own Xvfb: " << why;
    Rosette r(server->display());
    ASSERT_NE(r.find_window(), 0u) << describe(r);
    std::this_thread::sleep_for(300ms);
    server->stop();
    EXPECT_EQ(r.wait_exit(), 10) << describe(r);
    EXPECT_EQ(r.stdout_text(), sign_off);
}

TEST_F(Window, StalledWindowSystemNeverHoldsTheModelledClockBack) {
    // Presenting waits on the window system (vsync, a busy server); the
    // program must not. With the X server stopped for a while the program
    // keeps to 70 frames a second, and the window shows a frame that far on.
    std::string why;
    std::optional<XServer> server = XServer::start(1920, 1080, why);
    if (!server) GTEST_SKIP() << "needs its own Xvfb: " << why;
    Rosette r(server->display());
    const unsigned long w = r.find_window();
    ASSERT_NE(w, 0u) << describe(r);
    std::this_thread::sleep_for(500ms);
    const auto t0 = std::chrono::steady_clock::now();
    const Image before = capture_window(server->display(), w);
    ASSERT_TRUE(whole_first_window(before));
    ASSERT_TRUE(server->freeze(true));
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(server->freeze(false));
    std::this_thread::sleep_for(100ms);  // the presenter's next frame
    const Image after = capture_window(server->display(), w);
    const auto t1 = std::chrono::steady_clock::now();
    const std::uint64_t a = shows_model_frame(before, *whole_first_window(before), 1500);
    const std::uint64_t b = shows_model_frame(after, *whole_first_window(after), 1500);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    // Generous bounds: what matters is that the stall did not stop the clock
    // (a host blocked by it would be about 1.5 s, 105 frames, behind) nor made it burst.
    EXPECT_GE(static_cast<double>(b - a), 0.6 * 70.09 * (seconds - 0.2)) << a << " to " << b << " in " << seconds << " s";
    EXPECT_LE(static_cast<double>(b - a), 1.2 * 70.09 * seconds + 10) << a << " to " << b << " in " << seconds << " s";
    EXPECT_TRUE(send_key(server->display(), w, "space"));
    EXPECT_EQ(r.wait_exit(), 10) << describe(r);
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
