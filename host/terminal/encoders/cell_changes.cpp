// The changed cells written out: a colour at a time, each colour's in cell
// order after one SGR, the blanks with the first. A frame's handful of
// colours costs a handful of SGRs, where they changed at nearly every cell in
// cell order (a colour at a time came out shorter at every depth, by 10-40%).
// Between two cells on a row the cursor moves, or spaces are written over the
// cells between where each is blank now or yet to be written this frame,
// whichever is shorter. Half blocks go by their foreground, and set their
// background on the way where it changes.

#include <algorithm>
#include <cstring>

#include "host/terminal/encoders/cell_encoder.h"

namespace rosette::terminal {

namespace {

// The most a changed cell writes: a cursor move to row 800, column 1280
// (11), a 24-bit foreground and background in one SGR (36) and a glyph of
// three bytes; stores run up to 4 past, and spaces' up to 16 from the cell's start.
constexpr std::size_t cell_bytes_bound = 56;

// No more spaces go over cells than a cursor move has bytes (11), so one
// fixed store covers them.
char* put_spaces(char* p, int n) {
    std::memcpy(p, "                ", 16);
    return p + n;
}

}  // namespace

void CellEncoder::write_changes(bool full, std::string& out) {
    const std::size_t most = 64 + (now_.size() + last_.size()) * cell_bytes_bound;
    if (scratch_.size() < most) scratch_.resize(most);
    Writing w{CursorMoves{area_.top + area_.rows - 1}, scratch_.data(), scratch_.data()};
    w.background_shown = black_shown_;
    const auto cols = static_cast<std::size_t>(area_.cols);
    settled_.assign((cols * static_cast<std::size_t>(area_.rows) + 63) / 64, 0);
    write_first_pass(full, w);
    write_later_passes(w);
    passes_.clear();
    pass_of_.fill(PassOf{});
    out.append(w.begin, static_cast<std::size_t>(w.p - w.begin));
}

// The frame's cells that were or are lit, in cell order: the first pass's
// (the blanks and the first colour's) are written as they are found, the
// others' kept for their passes. A lit cell left as it is, or once written,
// is settled: no spaces go over it.
void CellEncoder::write_first_pass(bool full, Writing& w) {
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
        Change ch{at, look, lower, 0};
        ch.halves.bg_shown = black_shown_;  // a blank is a space on black
        if (look != 0) {
            if (glyphs_ == Glyphs::blocks) ch.halves = choose_halves(look, lower);
            ch.pass = pass_of(glyphs_ == Glyphs::blocks ? ch.halves.fg : look >> 8);
        }
        const std::uint16_t pass = ch.pass;
        if (pass <= 1) {
            write_change(w, ch, true, kept_since);
            kept_since = false;
        } else {
            pass_cells_[pass - 1].push_back(ch);
        }
    }
    now_.pop_back();
    last_.pop_back();
}

// The later passes: every blank is written, and spaces go over no settled cell.
void CellEncoder::write_later_passes(Writing& w) {
    for (std::size_t pass = 1; pass < pass_cells_.size(); ++pass) {
        for (const Change& ch : pass_cells_[pass]) write_change(w, ch, false, false);
        pass_cells_[pass].clear();
    }
}

// Writes a change, by spaces from the cursor where the area's columns between
// may take them, else by the shortest move.
[[gnu::always_inline]] inline void CellEncoder::write_change(Writing& w, const Change& ch, bool first_pass, bool kept_since) {
    const int r = area_.top + static_cast<int>(ch.at >> 16), c = area_.left + static_cast<int>(ch.at & 0xFFFF);
    if (w.p == w.begin) w.p = put(w.p, black_background_);
    const int gap = c - w.cursor_col;
    // Between the cursor and here, in the first pass: kept cells, and cells of
    // later passes that spaces may go over.
    const auto spaces_may_go = [&] {
        return first_pass ? !kept_since
                          : row_unsettled(ch.at >> 16, static_cast<std::uint32_t>(w.cursor_col - area_.left), ch.at & 0xFFFF);
    };
    const bool forward = r == w.cursor_row && gap >= 0 && w.background == 0;
    // No move is shorter than 3 bytes, so up to 3 spaces win without working the move out.
    if (forward && gap <= 3 && spaces_may_go()) {
        w.p = put_spaces(w.p, gap);
    } else if (const CursorMoves::Way way = w.moves.way(w.cursor_row, w.cursor_col, r, c);
               forward && gap > 3 && gap <= way.bytes && spaces_may_go()) {
        w.p = put_spaces(w.p, gap);
    } else {
        w.p = w.moves.put_way(w.p, way, w.cursor_row, w.cursor_col, r, c);
    }
    if (glyphs_ == Glyphs::blocks) {
        w.p = put_halves(w.p, ch.halves, w);
    } else {
        w.p = put_glyph(w.p, ch, w.colour);
    }
    if (ch.look != 0) settle(ch.at);
    w.cursor_row = r;
    w.cursor_col = c + 1;
    // Past the last column the cursor stays on it, or waits to wrap: its place is not known for certain.
    if (w.cursor_col >= term_cols_) w.cursor_row = w.cursor_col = -1;
}

// A braille or ASCII cell, after its colour where that changes.
[[gnu::always_inline]] inline char* CellEncoder::put_glyph(char* p, const Change& ch, std::uint32_t& colour) {
    const auto dots = static_cast<std::uint8_t>(ch.look);
    if (dots != 0 && passes_[ch.pass - 1] != colour) {
        colour = passes_[ch.pass - 1];
        p = put(p, colour_sequence(ch.look >> 8));
    }
    if (glyphs_ == Glyphs::braille) {
        // U+2800 + dots, in UTF-8: E2, A0 + the top two bits, 80 + the low six; or a space.
        p[0] = dots != 0 ? '\xE2' : ' ';
        p[1] = static_cast<char>(0xA0 | (dots >> 6));
        p[2] = static_cast<char>(0x80 | (dots & 0x3F));
        return p + (dots != 0 ? 3 : 1);
    }
    *p++ = " '.:"[dots & 3];
    return p;
}

bool CellEncoder::row_unsettled(std::uint32_t row, std::uint32_t from, std::uint32_t to) const {
    const auto cols = static_cast<std::uint32_t>(area_.cols);
    for (std::uint32_t bit = row * cols + from, last = row * cols + to; bit < last; ++bit) {
        if (settled_[bit / 64] >> (bit % 64) & 1) return false;
    }
    return true;
}

void CellEncoder::settle(std::uint32_t at) {
    const std::uint32_t bit = (at >> 16) * static_cast<std::uint32_t>(area_.cols) + (at & 0xFFFF);
    settled_[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

}  // namespace rosette::terminal
