// Where each source pixel lands among the cells, for one terminal size.

#include <algorithm>
#include <array>
#include <bit>

#include "host/terminal/encoders/cell_encoder.h"

namespace rosette::terminal {

namespace {

// Bit of the braille dot at column x (0..1), row y (0..3).
constexpr std::array<std::array<std::uint8_t, 4>, 2> braille_bit{{{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}}};

// Dot i of n covers the pixels whose centres fall inside it: [start[i],
// start[i + 1]), so every pixel is in exactly one dot. Where there are more
// dots than pixels that range may be empty; such a dot shows the pixel
// nearest its own centre (see reaches).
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
    now_.clear();
    last_.clear();
    if (area_.too_small) return;
    set_reaches();
    set_glyph_bits();
    set_band();
}

// Each dot's source range, turned round: the cells each pixel column (row)
// lands in, and which of their dots. Both ends of the ranges grow with the
// dot, so a pixel's dots are one run and its cells ascend.
void CellEncoder::set_reaches() {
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
}

// A cell's dot bits for the dot columns and rows a pixel lights in it.
void CellEncoder::set_glyph_bits() {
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
}

// The ring holds every cell row one pixel row reaches, with the rows before
// it closed first.
void CellEncoder::set_band() {
    std::uint32_t span = 1;
    for (std::size_t y = 0; y + 1 < row_reach_.first.size(); ++y) {
        const Reach& top = row_reach_.entries[row_reach_.first[y]];
        const Reach& bottom = row_reach_.entries[row_reach_.first[y + 1] - 1];
        span = std::max(span, bottom.cell - top.cell + 1);
    }
    band_rows_ = std::bit_ceil(span);
    band_words_ = static_cast<std::uint32_t>(area_.cols + 63) / 64;
    band_.assign(std::size_t{band_rows_} * static_cast<std::size_t>(area_.cols), Pending{});
    band_lit_.assign(std::size_t{band_rows_} * band_words_, 0);
}

}  // namespace rosette::terminal
