// The lit pixels gathered into cells: each cell's brightest dot and colour,
// a band of cell rows at a time.

#include <algorithm>
#include <bit>

#include "host/terminal/encoders/cell_encoder.h"

namespace rosette::terminal {

static_assert(max_picture_cols <= 0xFFFF, "a cell's column fits in the low 16 bits of its place");

void CellEncoder::close_rows(std::uint32_t end) {
    const auto cols = static_cast<std::uint32_t>(area_.cols);
    for (; closed_rows_ < end; ++closed_rows_) {
        const std::size_t slot = closed_rows_ & (band_rows_ - 1);
        Pending* row = band_.data() + slot * cols;
        std::uint64_t* lit = band_lit_.data() + slot * band_words_;
        for (std::uint32_t word = 0; word < band_words_; ++word) {
            for (std::uint64_t bits = lit[word]; bits != 0; bits &= bits - 1) {
                const std::uint32_t col = 64 * word + static_cast<std::uint32_t>(std::countr_zero(bits));
                const Pending& cell = row[col];
                if (glyphs_ == Glyphs::blocks) {
                    const std::uint32_t halves = (cell.best != 0 ? 1u : 0u) | (cell.more != 0 ? 2u : 0u);
                    now_.push_back({closed_rows_ << 16 | col, (cell.best & 0xFFFFFF) << 8 | halves, cell.more & 0xFFFFFF});
                } else {
                    now_.push_back({closed_rows_ << 16 | col, (cell.best & 0xFFFFFF) << 8 | cell.more, 0});
                }
                row[col] = Pending{};
            }
            lit[word] = 0;
        }
    }
}

template <bool halves>
void CellEncoder::sample(const std::vector<LitPixels::Pixel>& pixels) {
    now_.clear();
    closed_rows_ = 0;
    const auto cols = static_cast<std::size_t>(area_.cols);
    const LitPixels::Pixel* p = pixels.data();
    const LitPixels::Pixel* const end = p + pixels.size();
    while (p != end) {
        // A pixel row at a time: the cells it reaches are the same for each of its pixels.
        const std::uint32_t y = p->at / screen_width, row_start = y * screen_width;
        const Reach* rows_begin = row_reach_.entries.data() + row_reach_.first[y];
        const Reach* rows_end = row_reach_.entries.data() + row_reach_.first[y + 1];
        close_rows(rows_begin->cell);
        for (; p != end && p->at < row_start + screen_width; ++p) {
            // Worked out for every pixel: a frame's few colours alternate along a row.
            const std::uint32_t key = std::uint32_t{level_of(p->rgb)} << 24 | p->rgb;
            const std::uint32_t x = p->at - row_start;
            const Reach* cols_begin = column_reach_.entries.data() + column_reach_.first[x];
            const Reach* cols_end = column_reach_.entries.data() + column_reach_.first[x + 1];
            for (const Reach* r = rows_begin; r != rows_end; ++r) {
                const std::size_t slot = r->cell & (band_rows_ - 1);
                Pending* row = band_.data() + slot * cols;
                std::uint64_t* lit = band_lit_.data() + slot * band_words_;
                for (const Reach* c = cols_begin; c != cols_end; ++c) {
                    Pending& cell = row[c->cell];
                    lit[c->cell / 64] |= std::uint64_t{1} << (c->cell % 64);
                    if constexpr (halves) {
                        // A pixel row enlarged may reach both halves of a cell.
                        if (r->dots & 1u) cell.best = std::max(cell.best, key);
                        if (r->dots & 2u) cell.more = std::max(cell.more, key);
                    } else {
                        cell.more |= glyph_bits_[c->dots][r->dots];
                        cell.best = std::max(cell.best, key);
                    }
                }
            }
        }
    }
    close_rows(static_cast<std::uint32_t>(area_.rows));
}

void CellEncoder::sample_frame(const LitPixels& lit) {
    if (glyphs_ == Glyphs::blocks) {
        sample<true>(lit.pixels());
    } else {
        sample<false>(lit.pixels());
    }
}

}  // namespace rosette::terminal
