#pragma once
// Where the picture goes: the 320 x 200 screen at the 4:3 shape of the
// monitors it was made for, as large as the terminal allows, centred.

#include <cstdint>

namespace rosette::terminal {

struct CellArea {
    int left = 0, top = 0;  // 0-based cell of the top-left corner
    int cols = 0, rows = 0;
    bool too_small = false;  // no useful picture fits: show a notice instead
};

// Cell width and height in pixels (or any units of the same scale); a
// terminal that does not say has cells about twice as tall as wide.
struct CellShape {
    int width = 1, height = 2;
};

constexpr int min_picture_cols = 16;
constexpr int min_picture_rows = 4;

// The picture never needs more cells than the screen has pixels: it takes at
// most 320 columns and 200 rows, centred in a larger terminal, so that its
// cost stays the same at any size.
constexpr int max_picture_cols = 320;
constexpr int max_picture_rows = 200;

CellArea fit_picture(int term_cols, int term_rows, CellShape cell);

// The terminal's size as the display uses it. An unknown size (0, as some
// terminals and serial lines report) is taken as 80 x 24; a larger one than
// any screen shows is used only up to 1280 x 800 cells, from the top left,
// which is the part a terminal that reports too much shows.
struct TerminalSize {
    int cols = 0, rows = 0;
};
constexpr TerminalSize fallback_size{80, 24};
constexpr TerminalSize max_used_size{1280, 800};
TerminalSize usable_size(int reported_cols, int reported_rows);

// The largest image a terminal takes; xterm's default (maxGraphicSize) is
// 1000 x 1000 and it shows nothing at all of a larger one.
struct PixelSize {
    int width = 0, height = 0;
};
constexpr PixelSize default_max_image_px{1000, 1000};

// The cells an image of this many pixels takes, the last one partly:
// terminals pad an image to whole cells.
constexpr std::int64_t whole_cells(std::int64_t px, std::int64_t cell) { return cell > 0 ? (px + cell - 1) / cell : 0; }

// Sixel pictures: the largest whole multiple of 320 x 240 pixels that fits
// above the last row (a picture touching it would scroll) and, padded to
// whole cells, within the largest image; at the cell nearest to centring it
// on the whole terminal.
struct PixelArea {
    int scale = 0;  // 0: does not fit even once
    int left = 0, top = 0;  // cells
    int width_px = 0, height_px = 0;
};
PixelArea fit_pixels(int term_cols, int term_rows, CellShape cell_px, PixelSize max_image_px = default_max_image_px);

}  // namespace rosette::terminal
