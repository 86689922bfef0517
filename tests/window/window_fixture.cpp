#include "window_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "driver/demo.h"
#include "machine/machine.h"

namespace rosette::window {

namespace {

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

// A screen's fingerprint: FNV-1a over its bytes.
std::uint64_t fingerprint(const Screen& s) {
    std::uint64_t h = 0xcbf2'9ce4'8422'2325u;
    for (const std::uint8_t v : s) h = (h ^ v) * 0x100'0000'01b3u;
    return h;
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

}  // namespace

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

std::uint64_t matching_frame(const Screen& sampled, std::uint64_t limit) {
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

Rect rect_of(const Layout& l) { return Rect{l.picture.x, l.picture.y, l.picture.w, l.picture.h}; }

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

std::function<std::optional<Rect>(const Image&)> laid_out(PixelChoice pixels) {
    return [pixels](const Image& shot) -> std::optional<Rect> {
        const Layout l = picture_layout::lay_out(shot.width, shot.height, pixels);
        if (l.picture.w <= 0 || (l.smooth && (l.prescale_x < 2 || l.prescale_y < 2))) return std::nullopt;
        return rect_of(l);
    };
}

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

Seen watch(const std::string& display, unsigned long w, const std::function<bool(const Seen&)>& good,
           const std::string& waited_for, const std::function<std::optional<Rect>(const Image&)>& picture_of) {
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

Seen shows_frames(const std::string& display, unsigned long w) {
    return watch(
        display, w, [](const Seen&) { return true; }, "a frame of the model");
}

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
        << "lit from " << shown.x0 << ", " << shown.y0 << " to " << shown.x1 << ", " << shown.y1 << ", outside " << r.x << ", "
        << r.y << " " << r.w << " x " << r.h;
    if (!sampleable(seen.shot)) return;
    const double sx = r.w / 320.0, sy = r.h / 200.0;
    EXPECT_NEAR(shown.x0, r.x + model.x0 * sx, 1.5);
    EXPECT_NEAR(shown.x1 + 1, r.x + (model.x1 + 1) * sx, 1.5);
    EXPECT_NEAR(shown.y0, r.y + model.y0 * sy, 1.5);
    EXPECT_NEAR(shown.y1 + 1, r.y + (model.y1 + 1) * sy, 1.5);
    // The figure at the monitor's shape: its w/h is the model's times 0.83.
    const double ratio = (static_cast<double>(shown.w()) / shown.h()) / (static_cast<double>(model.w()) / model.h());
    std::printf("%s: picture %d x %d at %d, %d; frame %llu's figure %d x %d, on screen %d x %d: w/h %.3f of the model's\n",
                where.c_str(), r.w, r.h, r.x, r.y, static_cast<unsigned long long>(seen.frame), model.w(), model.h(), shown.w(),
                shown.h(), ratio);
    EXPECT_NEAR(ratio, 5.0 / 6.0, 0.02) << "frame " << seen.frame << ": figure " << shown.w() << " x " << shown.h()
                                        << " on screen, " << model.w() << " x " << model.h() << " in the model";
}

void check_moving(const std::string& display, unsigned long w) {
    const Seen first = shows_frames(display, w);
    (void)watch(
        display, w, [&](const Seen& s) { return s.frame > first.frame; }, "a later frame than " + std::to_string(first.frame));
}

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

void Window::SetUpTestSuite() {
    missing_ = missing_x_tools();
    if (missing_.empty()) server_ = std::make_unique<std::optional<XServer>>(XServer::start(1920, 1080, why_));
}

void Window::TearDownTestSuite() { server_.reset(); }

void Window::SetUp() {
#ifndef ROSETTE_HAS_WINDOW
    GTEST_SKIP() << "rosette was built without SDL2 (Debian package libsdl2-dev): it has no window";
#endif
    if (!missing_.empty())
        GTEST_SKIP() << "needs the X tools " << missing_ << " (Debian packages xdotool, imagemagick, x11-utils)";
    if (!server_ || !*server_) GTEST_SKIP() << "no X server: " << why_;
    (void)model_frames();
}

std::optional<XServer> Window::own_server() {
    std::string why;
    std::optional<XServer> x = XServer::start(1920, 1080, why);
    if (!x) ADD_FAILURE() << "no X server for the case: " << why;
    return x;
}

std::string Window::missing_;
std::string Window::why_;
std::unique_ptr<std::optional<XServer>> Window::server_;

}  // namespace rosette::window
