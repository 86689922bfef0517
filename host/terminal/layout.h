#pragma once
// Where the picture goes: the 320 x 200 screen at the 4:3 shape of the
// monitors it was made for, as large as the terminal allows, centred.

#include <cstdint>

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

CellArea fit_picture(int term_cols, int term_rows, CellShape cell);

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
