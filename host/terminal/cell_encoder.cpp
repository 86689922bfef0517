#include "host/terminal/cell_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "host/terminal/sequences.h"

namespace rosette::terminal {

namespace {

// Bit of the braille dot at column x (0..1), row y (0..3).
constexpr std::array<std::array<std::uint8_t, 4>, 2> braille_bit{{{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}}};

constexpr std::string_view too_small_notice = "terminal too small; any key ends";

// Dot i of n covers the pixels whose centres fall inside it: [start[i],
// start[i + 1]), so every pixel is in exactly one dot. Where there are more
// dots than pixels that range may be empty; such a dot shows the pixel
// nearest its own centre (see set_layout).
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
    lit_now_.clear();
    lit_last_.clear();
    if (area_.too_small) {
        next_.clear();
        shown_.clear();
        return;
    }
    // Each dot's source range, turned round: the cells each pixel column
    // (row) lands in, and which of their dots. Both ends of the ranges grow
    // with the dot, so a pixel's dots are one run and its cells ascend.
    auto reaches = [](int dots, int pixels, int per_cell) {
        const std::vector<int> start = ranges(dots, pixels);
        std::vector<std::vector<Reach>> of(static_cast<std::size_t>(pixels));
        for (int i = 0; i < dots; ++i) {
            int p0 = start[static_cast<std::size_t>(i)], p1 = start[static_cast<std::size_t>(i) + 1];
            if (p1 <= p0) {
                p0 = nearest(i, dots, pixels);
                p1 = p0 + 1;
            }
            const auto in_cell = static_cast<std::uint32_t>(i / per_cell);
            const auto bit = static_cast<std::uint8_t>(1u << (i % per_cell));
            for (int p = p0; p < p1; ++p) {
                std::vector<Reach>& r = of[static_cast<std::size_t>(p)];
                if (r.empty() || r.back().cell != in_cell) r.push_back({in_cell, 0});
                r.back().dots |= bit;
            }
        }
        Reaches out;
        for (const std::vector<Reach>& r : of) {
            out.first.push_back(static_cast<std::uint32_t>(out.entries.size()));
            out.entries.insert(out.entries.end(), r.begin(), r.end());
        }
        out.first.push_back(static_cast<std::uint32_t>(out.entries.size()));
        return out;
    };
    column_reach_ = reaches(area_.cols * dots_across(), screen_width, dots_across());
    row_reach_ = reaches(area_.rows * dots_down(), screen_height, dots_down());
    for (unsigned across = 0; across < 4; ++across) {
        for (unsigned down = 0; down < 16; ++down) {
            std::uint8_t bits = 0;
            for (unsigned x = 0; x < 2; ++x) {
                for (unsigned y = 0; y < 4; ++y) {
                    if ((across >> x & 1u) == 0 || (down >> y & 1u) == 0) continue;
                    bits |= glyphs_ == Glyphs::braille ? braille_bit[x][y] : static_cast<std::uint8_t>(1u << y);
                }
            }
            glyph_bits_[across][down] = bits;
        }
    }
    const std::size_t cells = static_cast<std::size_t>(area_.cols) * static_cast<std::size_t>(area_.rows);
    next_.assign(cells, Pending{});
    shown_.assign(cells, Cell{});
    candidates_.assign(cells / 64 + 1, 0);
}

void CellEncoder::light(int x, int y, std::uint32_t rgb) {
    const std::uint32_t key = std::uint32_t{level_of(rgb)} << 24 | rgb;
    const auto cols = static_cast<std::size_t>(area_.cols);
    const Reach* rows_begin = &row_reach_.entries[row_reach_.first[static_cast<std::size_t>(y)]];
    const Reach* rows_end = &row_reach_.entries[0] + row_reach_.first[static_cast<std::size_t>(y) + 1];
    const Reach* cols_begin = &column_reach_.entries[column_reach_.first[static_cast<std::size_t>(x)]];
    const Reach* cols_end = &column_reach_.entries[0] + column_reach_.first[static_cast<std::size_t>(x) + 1];
    for (const Reach* r = rows_begin; r != rows_end; ++r) {
        for (const Reach* c = cols_begin; c != cols_end; ++c) {
            const std::size_t at = r->cell * cols + c->cell;
            Pending& cell = next_[at];
            if (cell.best == 0) lit_now_.push_back(static_cast<std::uint32_t>(at));
            cell.dots |= glyph_bits_[c->dots][r->dots];
            cell.best = std::max(cell.best, key);
        }
    }
}

void CellEncoder::sample(const Picture& picture) {
    // The figure is sparse: skip 64 black pixels at a time, then eight. The
    // bytes are read in place, a block in a fixed count of wide ORs.
    constexpr std::size_t block = 64 * 3, group = 8 * 3;
    static_assert(screen_rgb_bytes % block == 0 && block % 16 == 0);
    const std::uint8_t* data = picture.data();
    const auto word = [data](std::size_t at) {
        std::uint64_t w;
        std::memcpy(&w, data + at, sizeof w);
        return w;
    };
    for (std::size_t start = 0; start < screen_rgb_bytes; start += block) {
        std::uint64_t any = 0;
        for (std::size_t k = 0; k < block / 16; ++k) {
            std::uint64_t w[2];
            std::memcpy(w, data + start + 16 * k, sizeof w);
            any |= w[0] | w[1];
        }
        if (any == 0) continue;
        for (std::size_t at = start; at < start + block; at += group) {
            if ((word(at) | word(at + 8) | word(at + 16)) == 0) continue;
            const int first = static_cast<int>(at / 3);
            for (int i = 0; i < 8; ++i) {
                const std::uint8_t* p = data + at + static_cast<std::size_t>(i) * 3;
                const std::uint32_t rgb = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
                if (rgb != 0) light((first + i) % screen_width, (first + i) / screen_width, rgb);
            }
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
    out += seq::plain_grey;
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
    // Only a cell lit in this frame or the last can differ from what is shown.
    for (const auto* lit : {&lit_now_, &lit_last_}) {
        for (const std::uint32_t at : *lit) candidates_[at / 64] |= std::uint64_t{1} << (at % 64);
    }
    bool started = false, colour_known = false;
    std::uint32_t colour = 0;
    int cursor_row = -1, cursor_col = -1;
    for (std::size_t word = 0; word < candidates_.size(); ++word) {
        for (std::uint64_t bits = candidates_[word]; bits != 0; bits &= bits - 1) {
            const std::size_t at = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            const Cell cell{next_[at].dots, next_[at].best & 0xFFFFFF};
            const bool skip = full ? cell.dots == 0 : cell == shown_[at];
            shown_[at] = cell;
            next_[at] = Pending{};  // blank again for the next frame
            if (skip) continue;
            const int row = static_cast<int>(at / static_cast<std::size_t>(area_.cols));
            const int col = static_cast<int>(at % static_cast<std::size_t>(area_.cols));
            const int r = area_.top + row, c = area_.left + col;
            if (!started) {
                append_colour(out, 0, depth_, true);  // only when a cell changed: else nothing at all is sent
                started = true;
            }
            if (r == cursor_row && c > cursor_col) {
                append_cursor_forward(out, c - cursor_col);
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
        candidates_[word] = 0;
    }
    lit_last_.swap(lit_now_);
    lit_now_.clear();
}

}  // namespace rosette::terminal
