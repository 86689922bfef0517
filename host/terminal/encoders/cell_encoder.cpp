#include "host/terminal/encoders/cell_encoder.h"

#include <string_view>

#include "host/terminal/encoders/sequences.h"

namespace rosette::terminal {

namespace {

constexpr std::string_view too_small_notice = "terminal too small; any key ends";

}  // namespace

std::vector<CellEncoder::Cell> CellEncoder::cells() const {
    const auto cols = static_cast<std::size_t>(area_.cols);
    std::vector<Cell> all(area_.too_small ? 0 : cols * static_cast<std::size_t>(area_.rows));
    for (const LitCell& c : last_) {
        all[(c.at >> 16) * cols + (c.at & 0xFFFF)] = Cell{static_cast<std::uint8_t>(c.look), c.look >> 8, c.lower};
    }
    return all;
}

void CellEncoder::draw_notice(std::string& out) const {
    if (term_cols_ <= 0 || term_rows_ <= 0) return;
    const std::string_view text = too_small_notice.substr(0, static_cast<std::size_t>(term_cols_));
    append_cursor_to(out, term_rows_ / 2, (term_cols_ - static_cast<int>(text.size())) / 2);
    out += seq::plain_grey;
    append_colour(out, 0, depth_, true);
    out += text;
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
    sample_frame(lit);
    write_changes(full, out);
    last_.swap(now_);
}

bool CellEncoder::encode(const LitPixels& lit, Paint paint, std::string& out) {
    if (paint == Paint::whole) invalidate();
    const std::size_t empty = out.size();
    encode(lit, out);
    return out.size() != empty;  // no cell changed: nothing at all is sent
}

}  // namespace rosette::terminal
