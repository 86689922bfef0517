#pragma once
// Where the 320 x 200 screen goes in an output of so many device pixels, and
// how it is enlarged there. One rule for the window, the page (through its
// WebAssembly build) and the recorder.
//
// The monitors the program was made for showed its screen at 4:3, each pixel
// 1.2 times as tall as wide. The choices:
//   sharp   4:3 as large as fits, to within one device pixel. The screen is
//           first enlarged by the largest whole factor that fits each way
//           (nearest neighbour), then filtered linearly to the exact size, so
//           a VGA pixel's edge blends over at most one device pixel.
//   whole   every VGA pixel the same whole number of device pixels across and
//           the same down, as near 4:3 as whole numbers allow: a pixel sy tall
//           is as wide as the whole number nearest 5/6 of sy.
//   square  square pixels, 8:5, as the numbers say; as large as fits, enlarged
//           as sharp is.

#include <optional>
#include <string_view>

namespace rosette {

enum class PixelChoice { sharp, whole, square };

std::optional<PixelChoice> pixel_choice_named(std::string_view name);
std::string_view pixel_choice_name(PixelChoice choice);

namespace picture_layout {

constexpr int vga_width = 320, vga_height = 200;

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Layout {
    Rect picture;  // where the picture goes, centred on black
    // The whole-number enlargement, across and down, that comes first.
    int prescale_x = 1, prescale_y = 1;
    // The prescaled screen is then filtered linearly to the picture's size;
    // false where it is already that size, or for whole (nearest neighbour).
    bool smooth = false;
    friend bool operator==(const Layout&, const Layout&) = default;
};

// The pixel sy output pixels tall, nearest 4:3 (a tie, as at 2.5 x 3, goes
// to the wider: nearer in proportion), for whole.
constexpr int whole_width_of_height(int sy) { return (5 * sy + 3) / 6; }

// The picture in an output of w x h device pixels. A non-positive size gives
// an empty picture.
Layout lay_out(int output_w, int output_h, PixelChoice choice);

}  // namespace picture_layout

}  // namespace rosette
