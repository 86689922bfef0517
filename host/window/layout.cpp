#include "host/window/layout.h"

#include <algorithm>

namespace rosette::window {

WindowSize first_window_size(int usable_w, int usable_h, PixelChoice pixels) {
    const picture_layout::Rect r =
        picture_layout::lay_out(std::max(usable_w, 0) * 3 / 4, std::max(usable_h, 0) * 3 / 4, pixels).picture;
    if (r.w >= picture_layout::vga_width && r.h >= picture_layout::vga_height) return WindowSize{r.w, r.h};
    // A desktop too small for that: the smallest picture at the choice's shape.
    return pixels == PixelChoice::sharp ? WindowSize{320, 240} : WindowSize{320, 200};
}

}  // namespace rosette::window
