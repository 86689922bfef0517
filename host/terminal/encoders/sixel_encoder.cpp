#include "host/terminal/encoders/sixel_encoder.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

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

constexpr std::size_t digits(unsigned n) { return n < 10 ? 1 : 1 + digits(n / 10); }

// The bands are written in place, a pointer at a time: numbers from a table
// of four bytes each, stored whole and advanced by their digits.
constexpr unsigned numbers_tabled = 10000;
struct Digits {
    std::array<char, 4> text{};
    std::uint8_t size = 0;
};
constexpr std::array<Digits, numbers_tabled> decimal = [] {
    std::array<Digits, numbers_tabled> t{};
    for (unsigned n = 0; n < numbers_tabled; ++n) {
        t[n].size = static_cast<std::uint8_t>(digits(n));
        for (unsigned v = n, i = t[n].size; i-- > 0; v /= 10) t[n].text[i] = static_cast<char>('0' + v % 10);
    }
    return t;
}();

[[gnu::noinline]] char* put_large_number(char* p, unsigned n) { return std::to_chars(p, p + 10, n).ptr; }

inline char* put_number(char* p, unsigned n) {
    if (n >= numbers_tabled) [[unlikely]]
        return put_large_number(p, n);
    std::memcpy(p, decimal[n].text.data(), 4);
    return p + decimal[n].size;
}

// A run of the same sixel: "!n" pays for itself from four repeats on. At
// most 12 bytes, and stores up to 4 past its end.
[[gnu::always_inline]] inline char* put_run(char* p, std::uint8_t sixel, unsigned n) {
    const char c = static_cast<char>('?' + sixel);
    if (n >= 4) {
        *p++ = '!';
        p = put_number(p, n);
        *p++ = c;
        return p;
    }
    std::memset(p, c, 4);
    return p + n;
}

char* put_select(char* p, unsigned reg) {
    *p++ = '#';
    return put_number(p, reg);
}

// The most a band's sixel (one column's register) writes in one way of
// sending it: a gap, a selection and a run; and a line's '$' and selection.
constexpr std::size_t entry_bound = 32, register_bound = 8;

}  // namespace

void SixelEncoder::encode(const RgbPicture& picture, const PixelArea& area, CellShape cell_px, std::string& out) {
    picture_pixels_.take(picture);
    encode(picture_pixels_, area, cell_px, out);
}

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

// A band is painted black whole, then its colours over it: a later sixel
// paints over an earlier one, so the frame is opaque for a few bytes a band.
// Every band starts with a register selected and sixels after it: some
// terminals drop a colour definition or selection that a '-' or '$' directly follows.
char* SixelEncoder::append_band(const Size& size, unsigned top, char* p) {
    // Not a pixel below the declared height: some terminals would grow the image into the next row.
    const unsigned rows = std::min(6u, size.image_height - top);
    *p++ = '#';
    *p++ = '0';
    p = put_run(p, static_cast<std::uint8_t>((1u << rows) - 1), size.image_width - size.left);
    if (lit_.empty()) return p;
    // The colours together (a selection wherever the colour changes) or each
    // in a line of its own, whichever is shorter. Splitting three colours into
    // one and a pair as well saves 0.25% at 960 x 720 for a fifth more time.
    // Each alone is written first, aside, as it leaves the columns as they
    // are; then together in place, and each alone copied over it where shorter.
    if (band_regs_.size() == 1) return send_together(size, p);
    const std::size_t most = 64 + entry_bound * entries_ + register_bound * band_regs_.size();
    if (alone_.size() < most) alone_.resize(std::max(most, 2 * alone_.size()));
    const char* const alone_end = send_alone(size, alone_.data());
    const auto alone = static_cast<std::size_t>(alone_end - alone_.data());
    char* const end = send_together(size, p);
    if (static_cast<std::size_t>(end - p) <= alone) return end;
    std::memcpy(p, alone_.data(), alone);
    return p + alone;
}

// Each colour in a line of its own: a column holds a colour once, so one
// line a colour, with runs of the same sixel in neighbouring columns. The
// lines are written in one pass over the columns, each into a place of its
// own sized for its sixels, then closed up.
char* SixelEncoder::send_alone(const Size& size, char* p) {
    lines_.resize(band_regs_.size());
    char* place = p;
    for (std::size_t i = 0; i < band_regs_.size(); ++i) {
        Line& line = lines_[i];
        line = Line{place, place};
        *line.end++ = '$';
        place += register_bound + entry_bound * band_entries_[band_regs_[i]];
    }
    auto flush = [&](Line& line) {
        const bool first = line.end == line.begin + 1;
        line.end = put_run(line.end, 0, line.run_start * size.scale - size.left - line.reached);
        if (first) line.end = put_select(line.end, band_regs_[static_cast<std::size_t>(&line - lines_.data())]);
        line.end = put_run(line.end, line.bits, line.run * size.scale);
        line.reached = (line.run_start + line.run) * size.scale - size.left;
    };
    for (const unsigned x : lit_) {
        const Column& col = columns_[x];
        for (unsigned k = 0; k < col.count; ++k) {
            Line& line = lines_[band_index_[col.reg[k]]];
            if (line.run > 0 && x == line.run_start + line.run && col.bits[k] == line.bits) {
                ++line.run;
                continue;
            }
            if (line.run > 0) flush(line);
            line.run_start = x;
            line.run = 1;
            line.bits = col.bits[k];
        }
    }
    for (Line& line : lines_) {
        flush(line);
        const auto n = static_cast<std::size_t>(line.end - line.begin);
        if (line.begin != p) std::memmove(p, line.begin, n);  // the first is in place
        p += n;
    }
    return p;
}

// Lines across the band for all its colours, that change colour on the way
// wherever the next sixel is another colour's. A column holding several
// colours gives one to each of as many lines; a line takes the colour it
// has selected where a column offers it. Sending takes the columns' sixels.
char* SixelEncoder::send_together(const Size& size, char* p) {
    todo_.assign(lit_.begin(), lit_.end());
    auto take = [](Column& c, unsigned at) {
        --c.count;
        c.reg[at] = c.reg[c.count];
        c.bits[at] = c.bits[c.count];
    };
    std::uint8_t reg = 0;  // black, after the fill
    while (!todo_.empty()) {
        *p++ = '$';
        left_.clear();
        unsigned x = 0;  // the image column the line has reached
        for (std::size_t i = 0; i < todo_.size(); ++i) {
            const unsigned start = todo_[i];
            Column& col = columns_[start];
            unsigned k = 0;
            for (unsigned j = 1; j < col.count; ++j) {
                if (col.reg[j] == reg) k = j;
            }
            if (start * size.scale < x + size.left) {
                left_.push_back(static_cast<std::uint16_t>(start));
                continue;
            }
            const bool more = col.count > 1;
            const std::uint8_t chosen = col.reg[k], sixel = col.bits[k];
            take(col, k);
            if (more) left_.push_back(static_cast<std::uint16_t>(start));
            unsigned run = 1;
            for (; i + 1 < todo_.size() && todo_[i + 1] == start + run; ++i, ++run) {
                Column& next = columns_[todo_[i + 1]];
                unsigned j = 0;
                while (j < next.count && (next.reg[j] != chosen || next.bits[j] != sixel)) ++j;
                if (j == next.count) break;
                take(next, j);
                if (next.count > 0) left_.push_back(todo_[i + 1]);
            }
            p = put_run(p, 0, start * size.scale - size.left - x);
            if (chosen != reg) p = put_select(p, chosen);
            reg = chosen;
            p = put_run(p, sixel, run * size.scale);
            x = (start + run) * size.scale - size.left;
        }
        todo_.swap(left_);
    }
    return p;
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
                out += "\b\x1b[B";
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
