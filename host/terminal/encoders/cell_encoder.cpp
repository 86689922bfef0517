#include "host/terminal/encoders/cell_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "host/terminal/encoders/sequences.h"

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
    now_.clear();
    last_.clear();
    if (area_.too_small) return;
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
    // The ring holds every cell row one pixel row reaches, with the rows
    // before it closed first.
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

std::vector<CellEncoder::Cell> CellEncoder::cells() const {
    const auto cols = static_cast<std::size_t>(area_.cols);
    std::vector<Cell> all(area_.too_small ? 0 : cols * static_cast<std::size_t>(area_.rows));
    for (const LitCell& c : last_) {
        all[(c.at >> 16) * cols + (c.at & 0xFFFF)] = Cell{static_cast<std::uint8_t>(c.look), c.look >> 8, c.lower};
    }
    return all;
}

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
    std::uint32_t rgb_seen = 0, key = 0;
    const LitPixels::Pixel* p = pixels.data();
    const LitPixels::Pixel* const end = p + pixels.size();
    while (p != end) {
        // A pixel row at a time: the cells it reaches are the same for each of its pixels.
        const std::uint32_t y = p->at / screen_width, row_start = y * screen_width;
        const Reach* rows_begin = row_reach_.entries.data() + row_reach_.first[y];
        const Reach* rows_end = row_reach_.entries.data() + row_reach_.first[y + 1];
        close_rows(rows_begin->cell);
        for (; p != end && p->at < row_start + screen_width; ++p) {
            if (p->rgb != rgb_seen) {
                rgb_seen = p->rgb;
                key = std::uint32_t{level_of(p->rgb)} << 24 | p->rgb;
            }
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

void CellEncoder::draw_notice(std::string& out) const {
    if (term_cols_ <= 0 || term_rows_ <= 0) return;
    const std::string_view text = too_small_notice.substr(0, static_cast<std::size_t>(term_cols_));
    append_cursor_to(out, term_rows_ / 2, (term_cols_ - static_cast<int>(text.size())) / 2);
    out += seq::plain_grey;
    append_colour(out, 0, depth_, true);
    out += text;
}

std::string_view CellEncoder::colour_sequence(std::uint32_t rgb) {
    Sgr& e = sgr_cache_[(rgb ^ rgb >> 9 ^ rgb >> 18) % sgr_cache_.size()];
    if (e.rgb != rgb) {
        std::string sgr(seq::csi);
        sgr += colour_parameters(rgb, false);
        sgr += 'm';
        e.rgb = rgb;
        e.size = static_cast<std::uint8_t>(std::min(sgr.size(), e.bytes.size()));
        std::memcpy(e.bytes.data(), sgr.data(), e.size);
    }
    return {e.bytes.data(), e.size};
}

namespace {

// The most a changed cell writes: a cursor move to row 800, column 1280
// (11), a 24-bit foreground and background in one SGR (36) and a glyph of
// three bytes; stores run up to 4 past.
constexpr std::size_t cell_bytes_bound = 56;

char* put(char* p, std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

// Rows, columns and moves in decimal, from a table: four bytes stored, the
// digits' count added, whatever the number.
constexpr std::size_t numbers_tabled = 1300;
static_assert(numbers_tabled > max_used_size.cols && numbers_tabled > max_used_size.rows);
struct Digits {
    std::array<char, 4> text{};
    std::uint8_t size = 0;
};
constexpr std::array<Digits, numbers_tabled> decimal = [] {
    std::array<Digits, numbers_tabled> t{};
    for (unsigned n = 0; n < numbers_tabled; ++n) {
        char reversed[4]{};
        std::uint8_t k = 0;
        for (unsigned v = n; k == 0 || v != 0; v /= 10) reversed[k++] = static_cast<char>('0' + v % 10);
        for (std::uint8_t i = 0; i < k; ++i) t[n].text[i] = reversed[k - 1 - i];
        t[n].size = k;
    }
    return t;
}();

char* put_number(char* p, int n) {
    const Digits& d = decimal[static_cast<std::size_t>(n)];
    std::memcpy(p, d.text.data(), 4);
    return p + d.size;
}

}  // namespace

namespace {

// Rows, columns and moves stay under numbers_tabled.
constexpr int digits(int n) { return decimal[static_cast<std::size_t>(n)].size; }

// CSI n and a final, n left out where it is 1.
char* put_relative(char* p, int n, char final) {
    p = put(p, seq::csi);
    if (n > 1) p = put_number(p, n);
    *p++ = final;
    return p;
}
constexpr int relative_bytes(int n) { return n > 1 ? 3 + digits(n) : 3; }

// The cursor's way from one cell to another (0-based, the screen's or the
// scroll region's), the shortest of: an absolute move (CUP), or a move up or
// down (a line feed, CUD or CUU: no VPA, which not every terminal takes from
// the scroll region's top in origin mode) and then across (backspaces, a
// carriage return, CUF, CUB or CHA). A line feed is used only short of the
// picture's last row, so it never scrolls; the output is not post-processed.
struct Moves {
    int bottom = 0;  // the picture's last row

    static constexpr int absolute_bytes(int r, int c) { return 3 + digits(r + 1) + (c > 0 ? 1 + digits(c + 1) : 0); }
    static constexpr int across_bytes(int from, int to) {
        if (to == from) return 0;
        if (to > from) return std::min(relative_bytes(to - from), to == 0 ? 1 : 3 + digits(to + 1));
        const int back = from - to;
        int best = std::min(back <= 3 ? back : 99, relative_bytes(back));
        best = std::min(best, to == 0 ? 1 : 1 + relative_bytes(to));  // CR, then forward
        return std::min(best, 3 + digits(to + 1));
    }
    int down_bytes(int from, int to) const {
        if (to == from) return 0;
        if (to > from) return to == from + 1 && from < bottom ? 1 : relative_bytes(to - from);
        return relative_bytes(from - to);
    }
    // The bytes of the shortest way; from_row < 0 is a cursor whose place is unknown.
    int bytes(int from_row, int from_col, int r, int c) const {
        const int absolute = absolute_bytes(r, c);
        if (from_row < 0) return absolute;
        return std::min(absolute, down_bytes(from_row, r) + across_bytes(from_col, c));
    }
    char* put_across(char* p, int from, int to) const {
        if (to == from) return p;
        const int best = across_bytes(from, to);
        if (to == 0 && best == 1) {
            *p++ = '\r';
        } else if (to > from && best == relative_bytes(to - from)) {
            p = put_relative(p, to - from, 'C');
        } else if (to < from && from - to <= 3 && best == from - to) {
            for (int i = 0; i < from - to; ++i) *p++ = '\b';
        } else if (to < from && best == relative_bytes(from - to)) {
            p = put_relative(p, from - to, 'D');
        } else if (to > 0 && best == 1 + relative_bytes(to)) {
            *p++ = '\r';
            p = put_relative(p, to, 'C');
        } else {
            p = put(p, seq::csi);
            p = put_number(p, to + 1);
            *p++ = 'G';
        }
        return p;
    }
    char* put_move(char* p, int from_row, int from_col, int r, int c) const {
        if (from_row < 0 || absolute_bytes(r, c) <= down_bytes(from_row, r) + across_bytes(from_col, c)) {
            p = put(p, seq::csi);
            p = put_number(p, r + 1);
            if (c > 0) {
                *p++ = ';';
                p = put_number(p, c + 1);
            }
            *p++ = 'H';
            return p;
        }
        if (r != from_row) {
            const int best = down_bytes(from_row, r);
            if (best == 1) {
                *p++ = '\n';
            } else {
                p = r > from_row ? put_relative(p, r - from_row, 'B') : put_relative(p, from_row - r, 'A');
            }
        }
        return put_across(p, from_col, c);
    }
};

}  // namespace

// The changed cells go out a colour at a time, each colour's in cell order
// after one SGR, the blanks with the first: a frame's handful of colours
// costs a handful of SGRs, where they changed at nearly every cell in cell
// order (a colour at a time came out shorter at every depth, by 10-40%).
// Between two cells on a row the cursor moves, or spaces are written over
// the cells between where each is blank now or yet to be written this
// frame, whichever is shorter. Half blocks go by their foreground, and set
// their background on the way where it changes.
void CellEncoder::write_changes(bool full, std::string& out) {
    const std::size_t most = 64 + (now_.size() + last_.size()) * cell_bytes_bound;
    if (scratch_.size() < most) scratch_.resize(most);
    char* const begin = scratch_.data();
    char* p = begin;
    const Moves moves{area_.top + area_.rows - 1};
    const auto cols = static_cast<std::uint32_t>(area_.cols);
    int cursor_row = -1, cursor_col = -1;  // unknown
    std::uint32_t colour = ~0u;            // none yet
    std::uint32_t background = 0;          // black, once the first change has set it
    auto settle = [&](std::uint32_t at) {
        const std::uint32_t bit = (at >> 16) * cols + (at & 0xFFFF);
        settled_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    };
    // Writes a change, by spaces from the cursor where clear(from, to) says
    // the area's columns between may take them, else by the shortest move.
    auto write = [&](const Change& ch, auto&& clear) {
        const int r = area_.top + static_cast<int>(ch.at >> 16), c = area_.left + static_cast<int>(ch.at & 0xFFFF);
        if (p == begin) p = put(p, black_background_);
        const int gap = c - cursor_col;
        if (r == cursor_row && gap >= 0 && background == 0 && gap <= moves.bytes(cursor_row, cursor_col, r, c) &&
            clear(ch.at >> 16, static_cast<std::uint32_t>(cursor_col - area_.left), ch.at & 0xFFFF)) {
            std::memset(p, ' ', static_cast<std::size_t>(gap));
            p += gap;
        } else {
            p = moves.put_move(p, cursor_row, cursor_col, r, c);
        }
        const auto dots = static_cast<std::uint8_t>(ch.look);
        if (glyphs_ == Glyphs::blocks) {
            p = put_halves(p, ch.look, ch.lower, colour, background);
        } else {
            if (dots != 0 && passes_[ch.pass - 1] != colour) {
                colour = passes_[ch.pass - 1];
                p = put(p, colour_sequence(ch.look >> 8));
            }
            if (glyphs_ == Glyphs::braille) {
                // U+2800 + dots, in UTF-8: E2, A0 + the top two bits, 80 + the low six; or a space.
                p[0] = dots != 0 ? '\xE2' : ' ';
                p[1] = static_cast<char>(0xA0 | (dots >> 6));
                p[2] = static_cast<char>(0x80 | (dots & 0x3F));
                p += dots != 0 ? 3 : 1;
            } else {
                *p++ = " '.:"[dots & 3];
            }
        }
        if (ch.look != 0) settle(ch.at);
        cursor_row = r;
        cursor_col = c + 1;
        // Past the last column the cursor stays on it, or waits to wrap: its place is not known for certain.
        if (cursor_col >= term_cols_) cursor_row = cursor_col = -1;
    };

    // The frame's cells that were or are lit, in cell order: the first
    // pass's (the blanks and the first colour's) are written as they are
    // found, the others' kept for their passes. A lit cell left as it is, or
    // once written, is settled: no spaces go over it.
    settled_.assign((std::size_t{cols} * static_cast<std::size_t>(area_.rows) + 63) / 64, 0);
    bool kept_since = false;  // a cell left as it is since the cursor's place
    constexpr std::uint32_t end = ~0u;
    now_.push_back({end, 0, 0});
    last_.push_back({end, 0, 0});
    const LitCell* a = now_.data();
    const LitCell* b = last_.data();
    for (;;) {
        const std::uint32_t at = std::min(a->at, b->at);
        if (at == end) break;
        const std::uint32_t look = a->at == at ? a->look : 0, was = b->at == at ? b->look : 0;  // 0: blank
        const std::uint32_t lower = a->at == at ? a->lower : 0, was_lower = b->at == at ? b->lower : 0;
        a += a->at == at;
        b += b->at == at;
        // After a full repaint only the lit cells are drawn: the rest were painted black.
        const bool kept = full ? look == 0 : look == was && lower == was_lower;
        if (kept) {
            if (look == 0) continue;
            settle(at);
            kept_since = true;
            continue;
        }
        const std::uint16_t pass = look == 0 ? 0 : pass_of(glyphs_ == Glyphs::blocks ? choose_halves(look, lower).fg : look >> 8);
        const Change ch{at, look, lower, pass};
        if (pass <= 1) {
            // Between the cursor and here: kept cells, and cells of later passes that spaces may go over.
            write(ch, [&](std::uint32_t, std::uint32_t, std::uint32_t) { return !kept_since; });
            kept_since = false;
        } else {
            pass_cells_[pass - 1].push_back(ch);
        }
    }
    now_.pop_back();
    last_.pop_back();

    // The later passes: every blank is written, and spaces go over no settled cell.
    auto clear = [&](std::uint32_t row, std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t bit = row * cols + from, last = row * cols + to; bit < last; ++bit) {
            if (settled_[bit / 64] >> (bit % 64) & 1) return false;
        }
        return true;
    };
    for (std::size_t pass = 1; pass < pass_cells_.size(); ++pass) {
        for (const Change& ch : pass_cells_[pass]) write(ch, clear);
        pass_cells_[pass].clear();
    }
    passes_.clear();
    last_pass_ = 0;
    out.append(begin, static_cast<std::size_t>(p - begin));
}

// The pass a colour's cells go out in, by the colour the terminal shows:
// colours that show as the same palette entry share one.
std::uint16_t CellEncoder::pass_of(std::uint32_t rgb) {
    if (rgb == last_pass_rgb_ && last_pass_ <= passes_.size() && last_pass_ > 0) return last_pass_;
    last_pass_rgb_ = rgb;
    last_pass_ = find_pass(rgb);
    return last_pass_;
}

std::uint16_t CellEncoder::find_pass(std::uint32_t rgb) {
    const std::uint32_t shown = depth_ == ColourDepth::truecolor ? rgb : palette_index_for(rgb, depth_);
    for (std::size_t i = 0; i < passes_.size(); ++i) {
        if (passes_[i] == shown) return static_cast<std::uint16_t>(i + 1);
    }
    passes_.push_back(shown);
    if (pass_cells_.size() < passes_.size()) pass_cells_.resize(passes_.size());
    // A cell's colour is one of the picture's pixels': there are fewer colours than cells, and than 2^16.
    return static_cast<std::uint16_t>(passes_.size());
}

std::string_view CellEncoder::colour_parameters(std::uint32_t rgb, bool background) {
    const std::uint32_t key = rgb | (background ? 1u << 24 : 0u);
    Sgr& e = parameter_cache_[(key ^ key >> 9 ^ key >> 18) % parameter_cache_.size()];
    if (e.rgb != key) {
        std::string sgr;
        // The Linux console takes 90-97 as bold and a colour, and bold stays
        // through 30-37: a dim foreground after a bright one ends it.
        if (!background && depth_ == ColourDepth::palette16 && palette_index_for(rgb, depth_) < 8) sgr = "22;";
        std::string whole;
        append_colour(whole, rgb, depth_, background);
        sgr.append(whole, seq::csi.size(), whole.size() - seq::csi.size() - 1);  // without CSI and m
        e.rgb = key;
        e.size = static_cast<std::uint8_t>(std::min(sgr.size(), e.bytes.size()));
        std::memcpy(e.bytes.data(), sgr.data(), e.size);
    }
    return {e.bytes.data(), e.size};
}

// A half-block cell: the top half in the upper colour and the bottom in the
// lower, as ▀ in one over the other, ▄ the other way round, or █ where both
// are the same. 16 colours give a background of the first 8 only (the Linux
// console shows 100-107 as 40-47); where neither half's colour is one, both
// show the brighter, so that no dot vanishes or dims.
CellEncoder::Halves CellEncoder::choose_halves(std::uint32_t look, std::uint32_t lower) const {
    const std::uint32_t upper = look >> 8;
    const auto shown = [&](std::uint32_t rgb) { return depth_ == ColourDepth::truecolor ? rgb : palette_index_for(rgb, depth_); };
    const auto may_be_background = [&](std::uint32_t rgb) {
        return depth_ != ColourDepth::palette16 || palette_index_for(rgb, depth_) < 8;
    };
    Halves h;
    switch (look & 3) {
    case 0: break;
    case 1: h.glyph = Halves::upper_half, h.fg = upper; break;
    case 2: h.glyph = Halves::lower_half, h.fg = lower; break;
    default:
        if (shown(upper) == shown(lower)) {
            h.glyph = Halves::full, h.fg = upper, h.bg_shows = false;
        } else if (may_be_background(lower)) {
            h.glyph = Halves::upper_half, h.fg = upper, h.bg = lower;
        } else if (may_be_background(upper)) {
            h.glyph = Halves::lower_half, h.fg = lower, h.bg = upper;
        } else {
            const auto key = [](std::uint32_t rgb) { return std::uint32_t{level_of(rgb)} << 24 | rgb; };
            h.glyph = Halves::full, h.fg = key(upper) > key(lower) ? upper : lower, h.bg_shows = false;
        }
        break;
    }
    return h;
}

char* CellEncoder::put_halves(char* p, std::uint32_t look, std::uint32_t lower, std::uint32_t& fg, std::uint32_t& bg) {
    const Halves h = choose_halves(look, lower);
    const std::uint32_t want_fg = h.glyph == Halves::space ? fg : h.fg, want_bg = h.bg;
    const bool bg_shows = h.bg_shows;
    const Halves::Glyph glyph = h.glyph;
    // Colours that show as the same palette entry are the same colour here.
    const auto differs = [&](std::uint32_t a, std::uint32_t b) {
        return a != b &&
               (depth_ == ColourDepth::truecolor || b == ~0u || palette_index_for(a, depth_) != palette_index_for(b, depth_));
    };
    const bool set_fg = differs(want_fg, fg), set_bg = bg_shows && differs(want_bg, bg);
    if (set_fg || set_bg) {
        p = put(p, seq::csi);
        if (set_fg) p = put(p, colour_parameters(want_fg, false));
        if (set_fg && set_bg) *p++ = ';';
        if (set_bg) p = put(p, colour_parameters(want_bg, true));
        *p++ = 'm';
        fg = want_fg;
        if (set_bg) bg = want_bg;
    }
    // ▀ U+2580, ▄ U+2584, █ U+2588: E2 96 80 + 0, 4, 8.
    if (glyph == Halves::space) {
        *p++ = ' ';
    } else {
        p[0] = '\xE2';
        p[1] = '\x96';
        p[2] = static_cast<char>(0x80 + 4 * (glyph - Halves::upper_half));
        p += 3;
    }
    return p;
}

void CellEncoder::encode(const RgbPicture& picture, std::string& out) {
    picture_pixels_.take(picture);
    encode(picture_pixels_, out);
}

void CellEncoder::encode(const LitPixels& lit, std::string& out) {
    const bool full = full_;
    full_ = false;
    // Every cell painted black by hand: a terminal without background-colour
    // erase would clear to its own default background.
    if (full) append_black_screen(out, term_cols_, term_rows_, depth_);
    if (area_.too_small) {
        if (full) draw_notice(out);
        return;
    }
    if (glyphs_ == Glyphs::blocks) {
        sample<true>(lit.pixels());
    } else {
        sample<false>(lit.pixels());
    }
    write_changes(full, out);
    last_.swap(now_);
}

}  // namespace rosette::terminal
