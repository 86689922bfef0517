#pragma once
// The cursor's way from one cell to another (0-based, the screen's or the
// scroll region's), the shortest of: an absolute move (CUP), or a move up or
// down (a line feed, CUD or CUU: no VPA, which not every terminal takes from
// the scroll region's top in origin mode) and then across (backspaces, a
// carriage return, CUF, CUB or CHA). A line feed is used only short of the
// picture's last row, so it never scrolls; the output is not post-processed.
// Rows and columns stay under decimal_tabled (the used size is at most 1280 x 800).

#include <algorithm>

#include "host/terminal/encoders/layout.h"
#include "host/terminal/encoders/sequences.h"

namespace rosette::terminal {

static_assert(decimal_tabled > max_used_size.cols && decimal_tabled > max_used_size.rows);

class CursorMoves {
public:
    explicit CursorMoves(int bottom) : bottom_(bottom) {}

    // The shortest way, worked out once for both its length and its writing.
    struct Way {
        int bytes = 0;
        int down = 0, across = 0;  // the relative move's parts' bytes
        bool absolute = true;
    };
    // from_row < 0 is a cursor whose place is unknown; the absolute move is
    // taken where the relative one is no shorter.
    [[gnu::always_inline]] Way way(int from_row, int from_col, int r, int c) const {
        const int absolute = absolute_bytes(r, c);
        if (from_row < 0) return {absolute, 0, 0, true};
        const int down = down_bytes(from_row, r), across = across_bytes(from_col, c);
        if (absolute <= down + across) return {absolute, 0, 0, true};
        return {down + across, down, across, false};
    }

    char* put_way(char* p, const Way& way, int from_row, int from_col, int r, int c) const {
        if (way.absolute) return put_cursor_to(p, u(r), u(c));
        if (r != from_row) {
            if (way.down == 1) {
                *p++ = '\n';
            } else {
                p = r > from_row ? put_cursor_relative(p, u(r - from_row), 'B') : put_cursor_relative(p, u(from_row - r), 'A');
            }
        }
        return put_across(p, from_col, c, way.across);
    }

private:
    static unsigned u(int n) { return static_cast<unsigned>(n); }
    static int relative_bytes(int n) { return cursor_relative_bytes(u(n)); }
    static int absolute_bytes(int r, int c) { return cursor_to_bytes(u(r), u(c)); }
    static int across_bytes(int from, int to) {
        if (to == from) return 0;
        if (to > from) return std::min(relative_bytes(to - from), to == 0 ? 1 : cursor_column_bytes(u(to)));
        const int back = from - to;
        int best = std::min(back <= 3 ? back : 99, relative_bytes(back));
        best = std::min(best, to == 0 ? 1 : 1 + relative_bytes(to));  // CR, then forward
        return std::min(best, cursor_column_bytes(u(to)));
    }
    int down_bytes(int from, int to) const {
        if (to == from) return 0;
        if (to > from) return to == from + 1 && from < bottom_ ? 1 : relative_bytes(to - from);
        return relative_bytes(from - to);
    }
    // best: across_bytes(from, to).
    static char* put_across(char* p, int from, int to, int best) {
        if (to == from) return p;
        if (to == 0 && best == 1) {
            *p++ = '\r';
        } else if (to > from && best == relative_bytes(to - from)) {
            p = put_cursor_relative(p, u(to - from), 'C');
        } else if (to < from && from - to <= 3 && best == from - to) {
            for (int i = 0; i < from - to; ++i) *p++ = '\b';
        } else if (to < from && best == relative_bytes(from - to)) {
            p = put_cursor_relative(p, u(from - to), 'D');
        } else if (to > 0 && best == 1 + relative_bytes(to)) {
            *p++ = '\r';
            p = put_cursor_relative(p, u(to), 'C');
        } else {
            p = put_cursor_column(p, u(to));
        }
        return p;
    }

    int bottom_ = 0;  // the picture's last row
};

}  // namespace rosette::terminal
