#pragma once
// Where the 320 x 200 screen goes in a window. The monitors it was made for
// showed it at 4:3, so each pixel is 1.2 times as tall as it is wide: the
// picture is 320 x 240 units, scaled by a whole number where the window
// allows it, centred on black.

namespace window_layout {

constexpr int picture_width = 320;   // one unit per pixel column
constexpr int picture_height = 240;  // 200 rows, 1.2 units each

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The picture inside an output of w x h pixels: the largest whole multiple
// of 320 x 240 that fits; in an output smaller than 320 x 240, the largest
// 4:3 rectangle that fits.
Rect picture_rect(int output_w, int output_h);

// The whole-number scale of the first window on a desktop whose usable area
// is w x h: as large as fits in three quarters of it either way (so a
// 1080-line desktop gets 960 x 720), never below 1.
int first_window_scale(int usable_w, int usable_h);

}  // namespace window_layout
