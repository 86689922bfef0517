#pragma once
// The size of the first window; where the picture goes inside any window is
// the picture layout's (host/common/picture_layout.h).

#include "host/common/picture_layout.h"

namespace rosette::window {

struct WindowSize {
    int w = 0, h = 0;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// The first window on a desktop whose usable area is w x h: the picture as
// large as fits in three quarters of it either way, by the choice's own rule
// (1080 x 810 sharp, 960 x 800 whole on a 1080-line desktop), never smaller
// than 320 x 200 nor than the screen's shape at half size.
WindowSize first_window_size(int usable_w, int usable_h, PixelChoice pixels);

// The smallest a window may be made: half the 4:3 picture of 320 x 240.
inline constexpr WindowSize minimum_window_size{160, 120};

}  // namespace rosette::window
