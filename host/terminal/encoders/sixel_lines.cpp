// A band's sixels written out: painted black, then its colours together or
// each in a line of its own, whichever is shorter.

#include <cstring>

#include "host/terminal/encoders/sequences.h"
#include "host/terminal/encoders/sixel_encoder.h"

namespace rosette::terminal {

namespace {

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

}  // namespace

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

}  // namespace rosette::terminal
