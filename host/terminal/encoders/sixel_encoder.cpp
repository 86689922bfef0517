#include "host/terminal/encoders/sixel_encoder.h"

#include <algorithm>
#include <bit>

#include "host/terminal/encoders/sequences.h"

namespace rosette::terminal {

namespace {

// Registers take percentages.
void append_register(std::string& out, unsigned reg, std::uint32_t rgb) {
    out += '#';
    append_number(out, reg);
    out += ";2;";
    append_number(out, ((rgb >> 16) * 100 + 127) / 255);
    out += ';';
    append_number(out, (((rgb >> 8) & 0xFF) * 100 + 127) / 255);
    out += ';';
    append_number(out, ((rgb & 0xFF) * 100 + 127) / 255);
}

constexpr std::size_t max_registers = 255;

}  // namespace

void SixelEncoder::encode(const LitPixels& lit, const PixelArea& area, CellShape cell_px, std::string& out) {
    if (area.scale <= 0) return;
    find_colours(lit.pixels());
    const Size size = crop(area, cell_px);
    last_ = Sent{area, cell_px, lit_left_, lit_top_};
    sent_ = lit.pixels();
    append_cursor_to(out, area.top + static_cast<int>(size.top) / std::max(cell_px.height, 1),
                     area.left + static_cast<int>(size.left) / std::max(cell_px.width, 1));
    append_header(size, out);
    std::size_t used = 0;
    for (unsigned top = size.top; top < size.image_height; top += 6) {
        gather_band(size, top);
        // The band, its fill, the '-' and room to store past the end.
        const std::size_t most = used + 64 + entry_bound * entries_ + register_bound * band_regs_.size();
        if (scratch_.size() < most) scratch_.resize(std::max(most, 2 * scratch_.size()));
        char* p = append_band(size, top, scratch_.data() + used);
        if (top + 6 < size.image_height) *p++ = '-';
        used = static_cast<std::size_t>(p - scratch_.data());
    }
    out.append(scratch_.data(), used);
    out += seq::end_of_sequence;
}

void SixelEncoder::place(const PixelArea& area, CellShape cell_px, int cols, int rows, ColourDepth depth) {
    placed_ = Placement{area, cell_px, cols, rows, depth};
}

bool SixelEncoder::encode(const LitPixels& lit, Paint paint, std::string& out) {
    if (paint == Paint::changes && shows(lit)) return false;  // a picture already there
    const Placement& at = placed_;
    if (paint == Paint::whole) {
        append_black_screen(out, at.cols, at.rows, at.depth);
        invalidate();
    }
    encode(lit, at.area, at.cell_px, out);
    append_image_margin(out, at.area.left, at.area.top, static_cast<int>(whole_cells(at.area.width_px, at.cell_px.width)),
                        static_cast<int>(whole_cells(at.area.height_px, at.cell_px.height)), at.cols, at.rows, at.depth);
    return true;
}

// The image's size and its corner: the whole picture, or from the first cell
// column and row that has a pixel lit now or was sent lit in the last frame.
SixelEncoder::Size SixelEncoder::crop(const PixelArea& area, CellShape cell_px) {
    const unsigned scale = static_cast<unsigned>(area.scale);
    const unsigned width = 320 * scale, height = 240 * scale;
    // The image fills its last column and row of cells with black as well: a
    // terminal pads an image to whole cells, and some show the padding grey.
    auto padded = [](unsigned px, int cell) { return cell > 0 ? static_cast<unsigned>(whole_cells(px, cell) * cell) : px; };
    Size size{scale, width, height, padded(width, cell_px.width), padded(height, cell_px.height), 0, 0};
    const bool same_place = last_ && last_->area.scale == area.scale && last_->area.left == area.left &&
                            last_->area.top == area.top && last_->cell_px.width == cell_px.width &&
                            last_->cell_px.height == cell_px.height && cell_px.width > 0 && cell_px.height > 0;
    if (!same_place) return size;
    // In whole cells, and at least the last cell: an image is never empty.
    auto cell_floor = [](unsigned px, int cell, unsigned limit) {
        const unsigned c = static_cast<unsigned>(cell);
        return std::min(px / c * c, limit - c);
    };
    const unsigned left_column = std::min(lit_left_, last_->lit_left), top_row = std::min(lit_top_, last_->lit_top);
    size.left = cell_floor(left_column * scale, cell_px.width, size.image_width);
    // A source row's first row on the terminal: the least r with r * 200 / height == row.
    size.top = cell_floor((top_row * height + 199) / 200, cell_px.height, size.image_height);
    return size;
}

// Registers for the colours present, in the order they appear, and each
// row's lit pixels.
void SixelEncoder::find_colours(const std::vector<LitPixels::Pixel>& pixels) {
    colours_.clear();
    lit_pixels_.resize(pixels.size());
    LitPixel* to = lit_pixels_.data();
    lit_left_ = screen_width;
    lit_top_ = pixels.empty() ? screen_height : pixels.front().at / screen_width;
    std::uint32_t last_rgb = 0;
    std::uint8_t last_reg = 0;
    unsigned row = 0;  // rows before it have their start
    for (const LitPixels::Pixel& p : pixels) {
        const unsigned y = p.at / screen_width, x = p.at - y * screen_width;
        for (; row <= y; ++row) row_start_[row] = static_cast<std::uint32_t>(to - lit_pixels_.data());
        if (p.rgb != last_rgb) {
            auto it = std::find(colours_.begin(), colours_.end(), p.rgb);
            if (it == colours_.end()) {
                // More colours than registers never happens on this screen; keep the pixel visible.
                if (colours_.size() < max_registers) colours_.push_back(p.rgb);
                it = colours_.end() - 1;
            }
            last_rgb = p.rgb;
            last_reg = static_cast<std::uint8_t>(it - colours_.begin() + 1);
        }
        *to++ = LitPixel{static_cast<std::uint16_t>(x), last_reg};
        lit_left_ = std::min(lit_left_, x);
    }
    for (; row <= screen_height; ++row) row_start_[row] = static_cast<std::uint32_t>(lit_pixels_.size());
}

// The whole size, and the registers. Black is painted as register 0 as well,
// since some terminals leave unpainted pixels transparent whatever P2 says.
void SixelEncoder::append_header(const Size& size, std::string& out) const {
    out += seq::sixel_begin;
    append_number(out, size.image_width - size.left);
    out += ';';
    append_number(out, size.image_height - size.top);
    append_register(out, 0, 0);
    for (std::size_t i = 0; i < colours_.size(); ++i) append_register(out, static_cast<unsigned>(i + 1), colours_[i]);
}

// The band's sixels by source column: rows of the band that show the same
// source row are gathered at once. A column's registers keep the order of
// the rows they first appear in.
void SixelEncoder::gather_band(const Size& size, unsigned top) {
    for (const unsigned x : lit_) columns_[x].count = 0;
    lit_.clear();
    for (const std::uint8_t reg : band_regs_) band_entries_[reg] = 0;
    band_regs_.clear();
    entries_ = 0;
    for (unsigned bit = 0; bit < 6 && top + bit < size.height;) {
        const unsigned source_row = (top + bit) * 200 / size.height;
        std::uint8_t mask = 0;
        for (; bit < 6 && top + bit < size.height && (top + bit) * 200 / size.height == source_row; ++bit) {
            mask = static_cast<std::uint8_t>(mask | 1u << bit);
        }
        for (std::uint32_t i = row_start_[source_row]; i < row_start_[source_row + 1]; ++i) {
            const auto [x, reg] = lit_pixels_[i];
            Column& col = columns_[x];
            unsigned k = 0;
            while (k < col.count && col.reg[k] != reg) ++k;
            if (k == col.count) {
                band_columns_[x / 64] |= std::uint64_t{1} << (x % 64);
                col.reg[k] = reg;
                col.bits[k] = 0;
                ++col.count;
                ++entries_;
                if (band_entries_[reg]++ == 0) band_regs_.push_back(reg);
            }
            col.bits[k] = static_cast<std::uint8_t>(col.bits[k] | mask);
        }
    }
    // Left to right, from the columns' bits: no sort.
    for (unsigned word = 0; word < band_columns_.size(); ++word) {
        for (std::uint64_t bits = band_columns_[word]; bits != 0; bits &= bits - 1) {
            lit_.push_back(static_cast<std::uint16_t>(64 * word + static_cast<unsigned>(std::countr_zero(bits))));
        }
        band_columns_[word] = 0;
    }
    std::sort(band_regs_.begin(), band_regs_.end());
    for (std::size_t i = 0; i < band_regs_.size(); ++i) band_index_[band_regs_[i]] = static_cast<std::uint8_t>(i);
}

void append_image_margin(std::string& out, int left, int top, int image_cols, int image_rows, int cols, int rows,
                         ColourDepth depth) {
    const int right = left + image_cols, below = top + image_rows;
    const int column_rows = std::min(image_rows + 1, rows - top), row_cols = std::min(image_cols, cols - left);
    const bool column = right < cols && column_rows > 0, row = below < rows && row_cols > 0;
    if (!column && !row) return;
    out += seq::reset_attributes;
    append_colour(out, 0, depth, true);
    if (column) {
        append_cursor_to(out, top, right);
        for (int r = 1; r <= column_rows; ++r) {
            out += ' ';
            if (r == column_rows) break;
            // Back and down: short of the last column, where a space leaves the cursor in place.
            if (right + 1 < cols) {
                out += seq::back_and_down;
            } else {
                append_cursor_to(out, top + r, right);
            }
        }
    }
    if (row) {
        append_cursor_to(out, below, left);
        out.append(static_cast<std::size_t>(row_cols), ' ');
    }
    out += seq::reset_attributes;
}

}  // namespace rosette::terminal
