#pragma once
// The model's frames as the Linux console should show them in half blocks
// (or ASCII), cell by cell, and what a console cell shows: for the pty
// stand-in and for the measurement on a real console.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "host/terminal/encoders/layout.h"
#include "host/terminal/encoders/rgb_picture.h"
#include "tests/terminal/cell_screen.h"

namespace rosette::terminal {

inline bool is_figure_glyph(char32_t c, bool ascii) {
    return ascii ? c == U'\'' || c == U'.' || c == U':' : c == U'\u2580' || c == U'\u2584' || c == U'\u2588';
}

// What a cell shows in its two halves: ▀ ▄ █ and a space in a foreground
// over a background; in ASCII ' . : in the foreground on black.
inline Halves halves_shown(char32_t g, std::uint32_t fg, std::uint32_t bg, bool ascii) {
    if (ascii) {
        return {g == U'\'' || g == U':' ? fg : 0, g == U'.' || g == U':' ? fg : 0, bg == 0 && (g == U' ' || is_figure_glyph(g, true))};
    }
    switch (g) {
    case U' ': return {bg, bg};
    case U'\u2580': return {fg, bg};
    case U'\u2584': return {bg, fg};
    case U'\u2588': return {fg, fg};
    default: return {0, 0, false};
    }
}

// The model's frame as the console should show it: each half the brightest
// pixel over its area (the pixels whose centres fall in it, else the one
// nearest its centre), in its own grey, except that the console has no
// background brighter than 170 grey: two different halves neither of which
// is 170 both show the brighter. In ASCII a cell has one colour, its brightest.
inline std::vector<Halves> expected_halves(const RgbPicture& picture, const CellArea& a, bool ascii) {
    const int w = a.cols, h = 2 * a.rows;
    std::vector<Halves> out(static_cast<std::size_t>(a.cols * a.rows));
    for (int dy = 0; dy < h; ++dy) {
        const auto [y0, y1] = pixels_of_dot(dy, h, screen_height);
        for (int dx = 0; dx < w; ++dx) {
            const auto [x0, x1] = pixels_of_dot(dx, w, screen_width);
            std::uint32_t best = 0;
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) best = std::max(best, pixel_at(picture, x, y));  // greys: the largest is the brightest
            }
            Halves& cell = out[static_cast<std::size_t>(dy / 2 * a.cols + dx)];
            (dy % 2 == 0 ? cell.top : cell.bottom) = best;
        }
    }
    for (Halves& cell : out) {
        if (cell.top != 0 && cell.bottom != 0 && cell.top != cell.bottom && (ascii || (cell.top != 0xAAAAAA && cell.bottom != 0xAAAAAA))) {
            cell.top = cell.bottom = std::max(cell.top, cell.bottom);
        }
    }
    return out;
}

}  // namespace rosette::terminal
