#pragma once

namespace rosette::window {

// Where the 320 x 200 screen goes in a window. Every VGA pixel is the same
// whole number of output pixels wide and the same whole number tall, so a
// dot keeps its size wherever it moves. The monitors it was made for showed
// the screen at 4:3 (pixels 1.2 times as tall as wide): a pixel sy tall is
// as wide as the whole number nearest 5/6 of sy, the largest such that fits,
// centred on black. 4 x 5 gives 1280 x 1000 on a 1080-line screen; 5 x 6 is
// exactly 4:3.

namespace window_layout {

constexpr int vga_width = 320, vga_height = 200;
constexpr int picture_width = 320;   // the 4:3 shape, in units
constexpr int picture_height = 240;

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Output pixels per VGA pixel, across and down.
struct Scale {
    int x = 0, y = 0;
    friend bool operator==(const Scale&, const Scale&) = default;
};

// The pixel sy output pixels tall, nearest 4:3 (a tie, as at 2.5 x 3, goes
// to the wider: nearer in proportion).
constexpr Scale scale_of_height(int sy) { return Scale{(5 * sy + 3) / 6, sy}; }

// The largest such scale whose picture fits in w x h; {0, 0} when even
// 320 x 200 does not.
Scale whole_scale(int output_w, int output_h);

// The picture inside an output of w x h pixels, at whole_scale; in an output
// smaller than 320 x 200, the largest 4:3 rectangle that fits.
Rect picture_rect(int output_w, int output_h);

// The scale of the first window on a desktop whose usable area is w x h: as
// large as fits in three quarters of it either way (960 x 800 on a 1080-line
// desktop), never below 1 x 1.
Scale first_window_scale(int usable_w, int usable_h);

}  // namespace window_layout

}  // namespace rosette::window
