#include "host/terminal/encoders/sixel_encoder.h"

#include <algorithm>
#include <cstring>

#include "host/terminal/encoders/sequences.h"

namespace rosette::terminal {

namespace {

// A run of the same sixel: "!n" pays for itself from four repeats on.
void append_run(std::string& out, std::uint8_t sixel, unsigned n) {
    const char c = static_cast<char>('?' + sixel);
    if (n >= 4) {
        out += '!';
        append_number(out, n);
        out += c;
    } else {
        out.append(n, c);
    }
}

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

void append_select(std::string& out, unsigned reg) {
    out += '#';
    append_number(out, reg);
}

constexpr std::size_t max_registers = 255;

constexpr std::size_t digits(unsigned n) { return n < 10 ? 1 : 1 + digits(n / 10); }

// Where a band's lines go: out, or only counted to choose between ways of sending them.
struct Write {
    std::string& out;
    void next_line() { out += '$'; }
    void run(std::uint8_t sixel, unsigned n) { append_run(out, sixel, n); }
    void select(unsigned reg) { append_select(out, reg); }
};
struct Count {
    std::size_t bytes = 0;
    void next_line() { ++bytes; }
    void run(std::uint8_t, unsigned n) { bytes += n >= 4 ? 2 + digits(n) : n; }
    void select(unsigned reg) { bytes += 1 + digits(reg); }
};

}  // namespace

void SixelEncoder::encode(const RgbPicture& picture, const PixelArea& area, CellShape cell_px, std::string& out) {
    if (area.scale <= 0) return;
    find_colours(picture);
    const Size size = crop(area, cell_px);
    last_ = Sent{area, cell_px, lit_left_, lit_top_};
    append_cursor_to(out, area.top + static_cast<int>(size.top) / std::max(cell_px.height, 1),
                     area.left + static_cast<int>(size.left) / std::max(cell_px.width, 1));
    append_header(size, out);
    for (unsigned top = size.top; top < size.image_height; top += 6) {
        append_band(size, top, out);
        if (top + 6 < size.image_height) out += '-';
    }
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
// row's lit pixels. Eight black pixels are passed over at a time.
void SixelEncoder::find_colours(const RgbPicture& picture) {
    colours_.clear();
    lit_pixels_.clear();
    lit_left_ = screen_width;
    lit_top_ = screen_height;
    std::uint32_t last_rgb = 0;
    std::uint8_t last_reg = 0;
    for (unsigned y = 0; y < screen_height; ++y) {
        row_start_[y] = static_cast<std::uint32_t>(lit_pixels_.size());
        const std::uint8_t* row = &picture[std::size_t{y} * screen_width * 3];
        for (unsigned x0 = 0; x0 < screen_width; x0 += 8) {
            std::uint64_t words[3];
            std::memcpy(words, row + x0 * 3, sizeof words);
            if ((words[0] | words[1] | words[2]) == 0) continue;
            for (unsigned x = x0; x < x0 + 8; ++x) {
                const std::uint8_t* p = row + x * 3;
                const std::uint32_t rgb = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
                if (rgb == 0) continue;
                if (rgb != last_rgb || last_reg == 0) {
                    auto it = std::find(colours_.begin(), colours_.end(), rgb);
                    if (it == colours_.end()) {
                        // More colours than registers never happens on this screen; keep the pixel visible.
                        if (colours_.size() < max_registers) colours_.push_back(rgb);
                        it = colours_.end() - 1;
                    }
                    last_rgb = rgb;
                    last_reg = static_cast<std::uint8_t>(it - colours_.begin() + 1);
                }
                lit_pixels_.push_back(LitPixel{static_cast<std::uint16_t>(x), last_reg});
                lit_left_ = std::min(lit_left_, x);
                lit_top_ = std::min(lit_top_, y);
            }
        }
    }
    row_start_[screen_height] = static_cast<std::uint32_t>(lit_pixels_.size());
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
// source row are gathered at once.
void SixelEncoder::gather_band(const Size& size, unsigned top) {
    for (const unsigned x : lit_) columns_[x].count = 0;
    lit_.clear();
    used_.assign(colours_.size() + 1, false);
    unsigned rows = 0;  // source rows with lit pixels in the band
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
                if (col.count == 0) lit_.push_back(x);
                col.reg[k] = reg;
                col.bits[k] = 0;
                ++col.count;
                used_[reg] = true;
            }
            col.bits[k] = static_cast<std::uint8_t>(col.bits[k] | mask);
        }
        rows += row_start_[source_row] != row_start_[source_row + 1];
    }
    if (rows > 1) std::sort(lit_.begin(), lit_.end());
}

// A band is painted black whole, then its colours over it: a later sixel
// paints over an earlier one, so the frame is opaque for a few bytes a band.
// Every band starts with a register selected and sixels after it: some
// terminals drop a colour definition or selection that a '-' or '$' directly follows.
void SixelEncoder::append_band(const Size& size, unsigned top, std::string& out) {
    gather_band(size, top);
    // Not a pixel below the declared height: some terminals would grow the image into the next row.
    const unsigned rows = std::min(6u, size.image_height - top);
    out += "#0";
    append_run(out, static_cast<std::uint8_t>((1u << rows) - 1), size.image_width - size.left);
    if (lit_.empty()) return;
    // The colours together (a selection wherever the colour changes) or each
    // in lines of its own, whichever is shorter. Splitting three colours into
    // one and a pair as well saves 0.25% at 960 x 720 for a fifth more time.
    band_regs_.clear();
    for (std::size_t reg = 1; reg < used_.size(); ++reg) {
        if (used_[reg]) band_regs_.push_back(static_cast<std::uint8_t>(reg));
    }
    const std::size_t n = band_regs_.size();
    const unsigned splits = n == 1 ? 1 : 2;
    unsigned best = 0;
    if (splits > 1) {
        saved_.clear();
        for (const unsigned x : lit_) saved_.push_back(columns_[x]);
        std::size_t least = SIZE_MAX;
        for (unsigned split = 0; split < splits; ++split) {
            Count count;
            send_split(size, split, count);
            if (count.bytes < least) {
                least = count.bytes;
                best = split;
            }
            for (std::size_t i = 0; i < lit_.size(); ++i) columns_[lit_[i]] = saved_[i];
        }
    }
    Write write{out};
    send_split(size, best, write);
}

// The band's colours together (split 0) or each alone (split 1).
template <class Sink>
void SixelEncoder::send_split(const Size& size, unsigned split, Sink& sink) {
    std::uint8_t reg = 0;  // black, after the fill
    auto group = [&](auto&& in_group) {
        for (std::size_t r = 0; r < band_regs_.size(); ++r) in_group_[band_regs_[r]] = in_group(r);
        send_lines(size, reg, sink);
    };
    if (split == 0) {
        group([](std::size_t) { return true; });
    } else {
        for (std::size_t alone = 0; alone < band_regs_.size(); ++alone) group([&](std::size_t r) { return r == alone; });
    }
    for (const std::uint8_t r : band_regs_) in_group_[r] = false;
}

// Lines across the band for the group's colours, that change colour on the
// way wherever the next sixel is another colour's. A column holding several
// colours gives one to each of as many lines.
template <class Sink>
void SixelEncoder::send_lines(const Size& size, std::uint8_t& reg, Sink& sink) {
    // The columns with sixels of the group still to send; each line keeps those it left.
    todo_.clear();
    for (const unsigned x : lit_) {
        const Column& col = columns_[x];
        for (unsigned k = 0; k < col.count; ++k) {
            if (in_group_[col.reg[k]]) {
                todo_.push_back(x);
                break;
            }
        }
    }
    auto take = [](Column& c, unsigned at) {
        --c.count;
        c.reg[at] = c.reg[c.count];
        c.bits[at] = c.bits[c.count];
    };
    while (!todo_.empty()) {
        sink.next_line();
        left_.clear();
        unsigned x = 0;  // the image column the line has reached
        for (std::size_t i = 0; i < todo_.size(); ++i) {
            const unsigned start = todo_[i];
            Column& col = columns_[start];
            unsigned k = col.count, others = 0;
            for (unsigned j = 0; j < col.count; ++j) {
                if (!in_group_[col.reg[j]]) continue;
                ++others;
                if (k == col.count || col.reg[j] == reg) k = j;
            }
            if (k == col.count) continue;
            if (start * size.scale < x + size.left) {
                left_.push_back(start);
                continue;
            }
            const std::uint8_t chosen = col.reg[k], sixel = col.bits[k];
            take(col, k);
            if (others > 1) left_.push_back(start);
            unsigned run = 1;
            for (; i + 1 < todo_.size() && todo_[i + 1] == start + run; ++i, ++run) {
                Column& next = columns_[todo_[i + 1]];
                unsigned j = 0;
                while (j < next.count && (next.reg[j] != chosen || next.bits[j] != sixel)) ++j;
                if (j == next.count) break;
                take(next, j);
                for (unsigned m = 0; m < next.count; ++m) {
                    if (in_group_[next.reg[m]]) {
                        left_.push_back(todo_[i + 1]);
                        break;
                    }
                }
            }
            sink.run(0, start * size.scale - size.left - x);
            if (chosen != reg) sink.select(chosen);
            reg = chosen;
            sink.run(sixel, run * size.scale);
            x = (start + run) * size.scale - size.left;
        }
        todo_.swap(left_);
    }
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
