/*
 * Fits the picture to an output in whole-number arithmetic, with one downward search for a scale
 * serving both the first window's size and the drawn rectangle.
 */
#include "host/window/layout.h"

#include <algorithm>

namespace rosette::window {

namespace window_layout {

Scale whole_scale(int output_w, int output_h) {
    // Height sets the start, width decides: 1000 x 1000 rejects 4 x 5 (1280 wide) and takes 3 x 4.
    for (int sy = std::max(output_h, 0) / vga_height; sy >= 1; --sy) {
        if (const Scale s = scale_of_height(sy); s.x * vga_width <= output_w) return s;
    }
    return Scale{};
}

Rect picture_rect(int output_w, int output_h) {
    const int w = std::max(output_w, 0), h = std::max(output_h, 0);
    int pw = 0, ph = 0;
    if (const Scale s = whole_scale(w, h); s.y >= 1) {
        pw = s.x * vga_width;
        ph = s.y * vga_height;
    } else if (w * 3 <= h * 4) {
        // Width is the limit here: 300 x 400 gives 300 x 225 at (0, 87).
        pw = w;
        ph = w * 3 / 4;
    } else {
        ph = h;
        pw = h * 4 / 3;
    }
    return Rect{(w - pw) / 2, (h - ph) / 2, pw, ph};
}

Scale first_window_scale(int usable_w, int usable_h) {
    const Scale s = whole_scale(usable_w * 3 / 4, usable_h * 3 / 4);
    return s.y >= 1 ? s : Scale{1, 1};
}

}  // namespace window_layout

}  // namespace rosette::window
