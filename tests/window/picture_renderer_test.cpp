// The window's picture drawn by SDL's own renderers, read back: one lit VGA
// pixel stepped across a scan line, and down a column, keeps its sum of
// light, lands where the layout puts it, and even pixels stay exact.

#include "host/window/picture_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

using namespace rosette;
using namespace rosette::window;

namespace {

using Screen = std::array<std::uint8_t, screen_rgba_bytes>;

// Opaque black, as the scan-out leaves every pixel it does not light.
Screen black_screen() {
    Screen s{};
    for (std::size_t i = 3; i < s.size(); i += 4) s[i] = 0xFF;
    return s;
}

// Pixel (x, y) of a row-order image w wide, as an index.
std::size_t at(int x, int y, int w) { return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x); }

struct Surface {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    Surface(int w, int h) {
        surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        if (surface != nullptr) renderer = SDL_CreateSoftwareRenderer(surface);
    }
    ~Surface() {
        if (renderer != nullptr) SDL_DestroyRenderer(renderer);
        if (surface != nullptr) SDL_FreeSurface(surface);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    // The red of each output pixel, once what was drawn has reached the surface.
    std::vector<std::uint8_t> red() {
        SDL_RenderFlush(renderer);
        std::vector<std::uint8_t> out(at(0, surface->h, surface->w));
        for (int y = 0; y < surface->h; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(surface->pixels) +
                                                                     static_cast<std::ptrdiff_t>(y) * surface->pitch);
            for (int x = 0; x < surface->w; ++x) out[at(x, y, surface->w)] = static_cast<std::uint8_t>(row[x] >> 16);
        }
        return out;
    }
};

Screen one_dot(int x, int y) {
    Screen s = black_screen();
    const std::size_t i = at(x, y, screen_width) * 4;
    s[i] = s[i + 1] = s[i + 2] = 255;
    return s;
}

struct Light {
    double sum = 0, cx = 0, cy = 0;  // in grey levels, and the centroid in output pixels
};

Light light_of(const std::vector<std::uint8_t>& red, int w) {
    Light l;
    const auto width = static_cast<std::size_t>(w);
    for (std::size_t i = 0; i < red.size(); ++i) {
        const double v = red[i];
        l.sum += v;
        l.cx += v * (static_cast<double>(i % width) + 0.5);
        l.cy += v * (static_cast<double>(i / width) + 0.5);
    }
    if (l.sum > 0) {
        l.cx /= l.sum;
        l.cy /= l.sum;
    }
    return l;
}

constexpr std::array paths{PictureRenderer::Path::render_target, PictureRenderer::Path::uploaded_prescale};
const char* path_name(PictureRenderer::Path p) { return p == PictureRenderer::Path::render_target ? "render target" : "uploaded prescale"; }

}  // namespace

// Sharp bilinear's promise: a dot moved by one VGA pixel keeps its light
// within 3% where a VGA pixel spans 3 device pixels or more, 8% below that,
// and its light is centred where the layout puts the pixel, within a device pixel.
TEST(PictureRendererDot, SumOfLightStaysWhereverItMoves) {
    struct Case {
        int w, h;
        PixelChoice pixels;
    };
    for (const auto c : std::to_array<Case>({{1024, 768, PixelChoice::sharp},
                                             {1366, 768, PixelChoice::sharp},
                                             {800, 600, PixelChoice::sharp},
                                             {1920, 1080, PixelChoice::sharp},
                                             {1001, 700, PixelChoice::sharp},
                                             {1920, 1080, PixelChoice::square},
                                             {1024, 768, PixelChoice::whole}})) {
        for (const auto path : paths) {
            SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " " << pixel_choice_name(c.pixels) << ", "
                                            << path_name(path));
            Surface out(c.w, c.h);
            ASSERT_NE(out.renderer, nullptr) << SDL_GetError();
            PictureRenderer picture;
            std::string why;
            ASSERT_TRUE(picture.start(out.renderer, c.pixels, why, path)) << why;
            const picture_layout::Rect r = picture_layout::lay_out(c.w, c.h, c.pixels).picture;
            const double span_x = r.w / 320.0, span_y = r.h / 200.0;
            struct Step {
                bool across;
                int from, to, fixed;
            };
            for (const Step s : {Step{true, 150, 170, 100}, Step{false, 90, 110, 160}}) {
                const double span = s.across ? span_x : span_y;
                const double bound = span >= 3 ? 0.03 : 0.08;
                std::vector<double> sums;
                for (int i = s.from; i <= s.to; ++i) {
                    const int x = s.across ? i : s.fixed, y = s.across ? s.fixed : i;
                    picture.upload(one_dot(x, y));
                    picture.draw(c.w, c.h);
                    const Light l = light_of(out.red(), c.w);
                    sums.push_back(l.sum);
                    EXPECT_NEAR(l.cx, r.x + (x + 0.5) * span_x, 1.0) << "the dot at " << x << ", " << y;
                    EXPECT_NEAR(l.cy, r.y + (y + 0.5) * span_y, 1.0) << "the dot at " << x << ", " << y;
                }
                double mean = 0;
                for (const double v : sums) mean += v / static_cast<double>(sums.size());
                EXPECT_NEAR(mean, 255.0 * span_x * span_y, 255.0 * span_x * span_y * bound) << "the dot's light";
                for (std::size_t k = 0; k < sums.size(); ++k)
                    EXPECT_NEAR(sums[k], mean, mean * bound) << (s.across ? "across" : "down") << ", step " << k;
            }
        }
    }
}

// Where the layout needs no filter, the picture is the screen's pixels,
// each exactly its block of device pixels, on black.
TEST(PictureRendererDot, WholeScalesAreExact) {
    struct Case {
        int w, h;
        PixelChoice pixels;
    };
    for (const auto c : std::to_array<Case>({{1920, 1200, PixelChoice::sharp}, {1024, 768, PixelChoice::whole},
                                             {1280, 800, PixelChoice::square}})) {
        for (const auto path : paths) {
            SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " " << pixel_choice_name(c.pixels) << ", "
                                            << path_name(path));
            Surface out(c.w, c.h);
            ASSERT_NE(out.renderer, nullptr) << SDL_GetError();
            PictureRenderer picture;
            std::string why;
            ASSERT_TRUE(picture.start(out.renderer, c.pixels, why, path)) << why;
            const picture_layout::Layout l = picture_layout::lay_out(c.w, c.h, c.pixels);
            Screen screen = black_screen();
            for (std::size_t i = 0; i < screen.size(); i += 4) screen[i] = screen[i + 1] = screen[i + 2] = static_cast<std::uint8_t>((i / 4 * 85) % 256);
            picture.upload(screen);
            picture.draw(c.w, c.h);
            const std::vector<std::uint8_t> red = out.red();
            int wrong = 0;
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    const picture_layout::Rect& r = l.picture;
                    const bool inside = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
                    const std::uint8_t want =
                        inside ? screen[at((x - r.x) / l.prescale_x, (y - r.y) / l.prescale_y, screen_width) * 4] : 0;
                    wrong += red[at(x, y, c.w)] != want;
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// The crt look at 1440 x 1080 (more than 800 device pixels tall): each of the
// 400 scan lines brightest at its centre with a dark gap to the next, no light
// outside the picture, and the three greys in their order at every line.
TEST(PictureRendererCrt, FourHundredLinesAndTheGreysInOrder) {
    struct Case {
        int w, h;
    };
    for (const auto c : std::to_array<Case>({{1440, 1080}, {1920, 1080}, {1100, 820}, {1066, 800}})) {
        for (const auto path : paths) {
            SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", " << path_name(path));
            Surface out(c.w, c.h);
            ASSERT_NE(out.renderer, nullptr) << SDL_GetError();
            PictureRenderer picture;
            std::string why;
            ASSERT_TRUE(picture.start(out.renderer, PixelChoice::sharp, why, path, Look::crt)) << why;
            // Three bars, 85, 170 and 255, down the whole screen.
            Screen screen = black_screen();
            for (int y = 0; y < screen_height; ++y)
                for (int x = 0; x < screen_width; ++x) {
                    const auto g = static_cast<std::uint8_t>(85 * (1 + x * 3 / screen_width));
                    const std::size_t i = at(x, y, screen_width) * 4;
                    screen[i] = screen[i + 1] = screen[i + 2] = g;
                }
            picture.upload(screen);
            picture.draw(c.w, c.h);
            const std::vector<std::uint8_t> red = out.red();
            const picture_layout::Rect r = picture_layout::lay_out(c.w, c.h, PixelChoice::sharp).picture;
            ASSERT_GE(r.h, 800);
            int outside = 0;
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    if (x < r.x || x >= r.x + r.w || y < r.y || y >= r.y + r.h) outside += red[at(x, y, c.w)] != 0;
            EXPECT_EQ(outside, 0);
            const auto bar = [&](int n) { return r.x + (2 * n + 1) * r.w / 6; };  // the middle of bar n
            int lines = 0;
            // The row of each line's centre, and the darkest row between it and the next.
            for (int k = 0; k < crt_look::scan_lines; ++k) {
                const int centre = r.y + crt_look::centre_row(k, r.h);
                const int next = k + 1 < crt_look::scan_lines ? r.y + crt_look::centre_row(k + 1, r.h) : r.y + r.h;
                const std::uint8_t lit = red[at(bar(2), centre, c.w)];
                std::uint8_t dark = 255;
                int below = centre + 1;
                for (int row = centre + 1; row < next; ++row)
                    if (red[at(bar(2), row, c.w)] < dark) {
                        dark = red[at(bar(2), row, c.w)];
                        below = row;
                    }
                if (next == r.y + r.h) dark = 0;  // the last line: the picture's edge
                const bool ordered = red[at(bar(0), centre, c.w)] < red[at(bar(1), centre, c.w)] &&
                                     red[at(bar(1), centre, c.w)] < lit;
                const bool line = lit >= 200 && dark * 2 < lit;
                lines += line && ordered;
                if (!line || !ordered)
                    ADD_FAILURE() << "line " << k << " at row " << centre << ": " << int{red[at(bar(0), centre, c.w)]} << " < "
                                  << int{red[at(bar(1), centre, c.w)]} << " < " << int{lit} << ", gap at row " << below
                                  << ": " << int{dark};
                if (!line || !ordered) break;
            }
            EXPECT_EQ(lines, crt_look::scan_lines);
        }
    }
}
