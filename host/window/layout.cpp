#include "host/window/layout.h"

#include <algorithm>

namespace window_layout {

Rect picture_rect(int output_w, int output_h) {
    const int w = std::max(output_w, 0), h = std::max(output_h, 0);
    int pw = 0, ph = 0;
    if (const int scale = std::min(w / picture_width, h / picture_height); scale >= 1) {
        pw = scale * picture_width;
        ph = scale * picture_height;
    } else if (w * 3 <= h * 4) {
        pw = w;
        ph = w * 3 / 4;
    } else {
        ph = h;
        pw = h * 4 / 3;
    }
    return Rect{(w - pw) / 2, (h - ph) / 2, pw, ph};
}

int first_window_scale(int usable_w, int usable_h) {
    const int scale = std::min(usable_w * 3 / 4 / picture_width, usable_h * 3 / 4 / picture_height);
    return std::max(scale, 1);
}

}  // namespace window_layout
