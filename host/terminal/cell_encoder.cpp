#include "host/terminal/cell_encoder.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "host/terminal/sequence_text.h"

namespace {

// Bit of the braille dot at column x (0..1), row y (0..3).
constexpr std::array<std::array<std::uint8_t, 4>, 2> braille_bit{{{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}}};

constexpr std::string_view too_small_notice = "terminal too small; any key ends";

// Dot i of n covers the pixels whose centres fall inside it: [start[i],
// start[i + 1]), so every pixel is in exactly one dot. Where there are more
// dots than pixels that range may be empty; such a dot shows the pixel
// nearest its own centre (see sample).
std::vector<int> ranges(int dots, int pixels) {
    std::vector<int> start(static_cast<std::size_t>(dots) + 1);
    for (int i = 0; i <= dots; ++i) {
        // ceil((i + 0.5) pixels / dots - 0.5), in integers.
        start[static_cast<std::size_t>(i)] =
            static_cast<int>((2 * std::int64_t{i} * pixels + dots - 1) / (2 * std::int64_t{dots}));
    }
    return start;
}

// The pixel nearest the centre of dot i of n.
int nearest(int i, int dots, int pixels) {
    return std::min(pixels - 1, static_cast<int>((2 * std::int64_t{i} + 1) * pixels / (2 * std::int64_t{dots})));
}

}  // namespace

void CellEncoder::set_layout(int term_cols, int term_rows, CellShape cell) {
    term_cols_ = std::max(0, term_cols);
    term_rows_ = std::max(0, term_rows);
    // A cell holds 2 x 4 braille dots or 1 x 2 ASCII ones: the dots' shape is the cell's, divided.
    area_ = fit_picture(term_cols_, term_rows_, cell);
    full_ = true;
    if (area_.too_small) {
        next_.clear();
        shown_.clear();
        return;
    }
    const int across = area_.cols * dots_across(), down = area_.rows * dots_down();
    column_start_ = ranges(across, screen_width);
    row_start_ = ranges(down, screen_height);
    row_max_.assign(static_cast<std::size_t>(across), 0);
    dot_max_.assign(static_cast<std::size_t>(across) * static_cast<std::size_t>(down), 0);
    next_.assign(static_cast<std::size_t>(area_.cols) * static_cast<std::size_t>(area_.rows), Cell{});
    shown_ = next_;
}

void CellEncoder::sample(const Picture& picture) {
    const int across = area_.cols * dots_across(), down = area_.rows * dots_down();
    for (int dy = 0; dy < down; ++dy) {
        int y0 = row_start_[static_cast<std::size_t>(dy)];
        int y1 = row_start_[static_cast<std::size_t>(dy) + 1];
        if (y1 <= y0) {
            y0 = nearest(dy, down, screen_height);
            y1 = y0 + 1;
        }
        std::fill(row_max_.begin(), row_max_.end(), 0u);
        for (int y = y0; y < y1; ++y) {
            for (int dx = 0; dx < across; ++dx) {
                int x0 = column_start_[static_cast<std::size_t>(dx)];
                int x1 = column_start_[static_cast<std::size_t>(dx) + 1];
                if (x1 <= x0) {
                    x0 = nearest(dx, across, screen_width);
                    x1 = x0 + 1;
                }
                std::uint32_t best = row_max_[static_cast<std::size_t>(dx)];
                for (int x = x0; x < x1; ++x) {
                    const std::uint32_t rgb = pixel_at(picture, x, y);
                    if (rgb == 0) continue;
                    best = std::max(best, std::uint32_t{level_of(rgb)} << 24 | rgb);
                }
                row_max_[static_cast<std::size_t>(dx)] = best;
            }
        }
        std::copy(row_max_.begin(), row_max_.end(),
                  dot_max_.begin() + static_cast<std::ptrdiff_t>(dy) * across);
    }
    for (int row = 0; row < area_.rows; ++row) {
        for (int col = 0; col < area_.cols; ++col) {
            Cell cell;
            std::uint32_t best = 0;
            for (int y = 0; y < dots_down(); ++y) {
                for (int x = 0; x < dots_across(); ++x) {
                    const std::size_t at = static_cast<std::size_t>(row * dots_down() + y) * static_cast<std::size_t>(across) +
                                           static_cast<std::size_t>(col * dots_across() + x);
                    const std::uint32_t v = dot_max_[at];
                    if (v == 0) continue;
                    cell.dots |= glyphs_ == Glyphs::braille ? braille_bit[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)]
                                                            : static_cast<std::uint8_t>(1u << y);
                    best = std::max(best, v);
                }
            }
            cell.rgb = best & 0xFFFFFF;
            next_[static_cast<std::size_t>(row * area_.cols + col)] = cell;
        }
    }
}

void CellEncoder::append_glyph(std::string& out, std::uint8_t dots) const {
    if (dots == 0) {
        out += ' ';
    } else if (glyphs_ == Glyphs::braille) {
        // U+2800 + dots, in UTF-8: E2, A0 + the top two bits, 80 + the low six.
        out += '\xE2';
        out += static_cast<char>(0xA0 | (dots >> 6));
        out += static_cast<char>(0x80 | (dots & 0x3F));
    } else {
        out += dots == 1 ? '\'' : dots == 2 ? '.' : ':';
    }
}

void CellEncoder::draw_notice(std::string& out) const {
    if (term_cols_ <= 0 || term_rows_ <= 0) return;
    const std::string_view text = too_small_notice.substr(0, static_cast<std::size_t>(term_cols_));
    append_cursor_to(out, term_rows_ / 2, (term_cols_ - static_cast<int>(text.size())) / 2);
    out += "\x1b[0;37m";  // plain light grey on the terminal's own background
    append_colour(out, 0, depth_, true);
    out += text;
}

void CellEncoder::encode(const Picture& picture, std::string& out) {
    const bool full = full_;
    full_ = false;
    // Every cell painted black by hand: a terminal without background-colour
    // erase would clear to its own default background.
    if (full) append_black_screen(out, term_cols_, term_rows_, depth_);
    if (area_.too_small) {
        if (full) draw_notice(out);
        return;
    }
    sample(picture);
    bool started = false, colour_known = false;
    std::uint32_t colour = 0;
    int cursor_row = -1, cursor_col = -1;
    for (int row = 0; row < area_.rows; ++row) {
        for (int col = 0; col < area_.cols; ++col) {
            const std::size_t at = static_cast<std::size_t>(row * area_.cols + col);
            const Cell& cell = next_[at];
            if (full ? cell.dots == 0 : cell == shown_[at]) continue;
            const int r = area_.top + row, c = area_.left + col;
            if (!started) {
                append_colour(out, 0, depth_, true);  // only when a cell changed: else nothing at all is sent
                started = true;
            }
            if (r == cursor_row && c > cursor_col) {
                const int gap = c - cursor_col;
                if (gap > 0) {
                    out += "\x1b[";
                    if (gap > 1) append_number(out, gap);
                    out += 'C';
                }
            } else if (r != cursor_row || c != cursor_col) {
                append_cursor_to(out, r, c);
            }
            if (cell.dots != 0 && (!colour_known || cell.rgb != colour)) {
                append_colour(out, cell.rgb, depth_);
                colour = cell.rgb;
                colour_known = true;
            }
            append_glyph(out, cell.dots);
            cursor_row = r;
            cursor_col = c + 1;
        }
    }
    shown_.swap(next_);
}
