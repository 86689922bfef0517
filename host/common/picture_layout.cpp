#include "host/common/picture_layout.h"

#include <algorithm>
#include <array>
#include <utility>

namespace rosette {

namespace {

constexpr std::array<std::pair<std::string_view, PixelChoice>, 3> choices{
    {{"sharp", PixelChoice::sharp}, {"whole", PixelChoice::whole}, {"square", PixelChoice::square}}};

}  // namespace

std::optional<PixelChoice> pixel_choice_named(std::string_view name) {
    for (const auto& [n, c] : choices)
        if (n == name) return c;
    return std::nullopt;
}

std::string_view pixel_choice_name(PixelChoice choice) {
    for (const auto& [n, c] : choices)
        if (c == choice) return n;
    return "?";
}

namespace picture_layout {

namespace {

// The largest rectangle of shape across:down that fits in w x h, each side
// rounded to the nearest device pixel (which never overflows the output: the
// exact side fits, and the output's side is whole).
Rect largest_of_shape(int w, int h, int across, int down) {
    int pw = 0, ph = 0;
    if (static_cast<long long>(w) * down <= static_cast<long long>(h) * across) {
        pw = w;
        ph = static_cast<int>((2LL * w * down + across) / (2LL * across));
    } else {
        ph = h;
        pw = static_cast<int>((2LL * h * across + down) / (2LL * down));
    }
    return Rect{(w - pw) / 2, (h - ph) / 2, pw, ph};
}

Layout sharp_at(Rect picture) {
    Layout l{picture, std::max(picture.w / vga_width, 1), std::max(picture.h / vga_height, 1), false};
    l.smooth = l.prescale_x * vga_width != picture.w || l.prescale_y * vga_height != picture.h;
    return l;
}

Layout whole_at(int w, int h) {
    for (int sy = h / vga_height; sy >= 1; --sy) {
        if (const int sx = whole_width_of_height(sy); sx * vga_width <= w) {
            const int pw = sx * vga_width, ph = sy * vga_height;
            return Layout{Rect{(w - pw) / 2, (h - ph) / 2, pw, ph}, sx, sy, false};
        }
    }
    // Smaller than 320 x 200: the largest 4:3 that fits, by nearest neighbour.
    return Layout{largest_of_shape(w, h, 4, 3), 1, 1, false};
}

}  // namespace

Layout lay_out(int output_w, int output_h, PixelChoice choice) {
    const int w = std::max(output_w, 0), h = std::max(output_h, 0);
    if (w == 0 || h == 0) return Layout{Rect{w / 2, h / 2, 0, 0}, 1, 1, false};
    switch (choice) {
    case PixelChoice::whole: return whole_at(w, h);
    case PixelChoice::square: return sharp_at(largest_of_shape(w, h, 8, 5));
    case PixelChoice::sharp: break;
    }
    return sharp_at(largest_of_shape(w, h, 4, 3));
}

}  // namespace picture_layout

}  // namespace rosette
