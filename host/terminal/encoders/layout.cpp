#include "host/terminal/encoders/layout.h"

#include <algorithm>
#include <cstdint>

namespace rosette::terminal {

CellArea fit_picture(int term_cols, int term_rows, CellShape cell) {
    CellArea a;
    if (term_cols <= 0 || term_rows <= 0 || cell.width <= 0 || cell.height <= 0) {
        a.too_small = true;
        return a;
    }
    const std::int64_t w = cell.width, h = cell.height;
    const std::int64_t box_cols = std::min(term_cols, max_picture_cols), box_rows = std::min(term_rows, max_picture_rows);
    if (box_cols * w * 3 <= box_rows * h * 4) {
        a.cols = static_cast<int>(box_cols);
        a.rows = static_cast<int>(std::min<std::int64_t>(box_rows, (box_cols * w * 3 + 2 * h) / (4 * h)));
    } else {
        a.rows = static_cast<int>(box_rows);
        a.cols = static_cast<int>(std::min<std::int64_t>(box_cols, (box_rows * h * 4 + w + w / 2) / (3 * w)));
    }
    a.left = (term_cols - a.cols) / 2;
    a.top = (term_rows - a.rows) / 2;
    a.too_small = a.cols < min_picture_cols || a.rows < min_picture_rows;
    return a;
}

TerminalSize usable_size(int reported_cols, int reported_rows) {
    return TerminalSize{reported_cols > 0 ? std::min(reported_cols, max_used_size.cols) : fallback_size.cols,
                        reported_rows > 0 ? std::min(reported_rows, max_used_size.rows) : fallback_size.rows};
}

PixelArea fit_pixels(int term_cols, int term_rows, CellShape cell_px, PixelSize max_image_px) {
    PixelArea a;
    if (term_cols <= 0 || term_rows <= 1 || cell_px.width <= 0 || cell_px.height <= 0) return a;
    const std::int64_t cell_w = cell_px.width, cell_h = cell_px.height;
    const std::int64_t avail_w = std::int64_t{term_cols} * cell_w;
    const std::int64_t avail_h = std::int64_t{term_rows - 1} * cell_h;
    std::int64_t scale = std::min<std::int64_t>({avail_w / 320, avail_h / 240, 16});
    while (scale > 0 && (whole_cells(320 * scale, cell_w) * cell_w > max_image_px.width ||
                         whole_cells(240 * scale, cell_h) * cell_h > max_image_px.height)) {
        --scale;
    }
    if (scale <= 0) return a;
    a.scale = static_cast<int>(scale);
    a.width_px = 320 * a.scale;
    a.height_px = 240 * a.scale;
    // A picture starts at a cell's corner: the one nearest to centring it on
    // the whole terminal, with its last cell still above the last row.
    const std::int64_t cols = whole_cells(a.width_px, cell_w);
    const std::int64_t rows = whole_cells(a.height_px, cell_h);
    auto centred = [](std::int64_t space_px, std::int64_t picture_px, std::int64_t cell, std::int64_t last) {
        return static_cast<int>(std::clamp<std::int64_t>((space_px - picture_px + cell) / (2 * cell), 0, std::max<std::int64_t>(last, 0)));
    };
    a.left = centred(avail_w, a.width_px, cell_w, term_cols - cols);
    a.top = centred(std::int64_t{term_rows} * cell_h, a.height_px, cell_h, term_rows - 1 - rows);
    return a;
}

}  // namespace rosette::terminal
