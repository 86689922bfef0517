#include "host/terminal/encoders/main_screen.h"

#include <algorithm>

#include "host/terminal/encoders/sequences.h"

namespace rosette::terminal {

namespace {

// At least half the screen, so that the picture is worth seeing.
int rows_wanted(int term_rows) { return std::min(term_rows, std::max((term_rows + 1) / 2, 8)); }

}  // namespace

MainScreenPlace place_on_main_screen(int term_rows, std::optional<CursorPosition> cursor) {
    MainScreenPlace p;
    if (term_rows <= 0) return p;
    const CursorPosition at = cursor.value_or(CursorPosition{term_rows - 1, 0});
    const int row = std::clamp(at.row, 0, term_rows - 1);
    // A line the shell has begun keeps its row; the picture starts below it.
    const int first_free = at.col > 0 ? row + 1 : row;
    const int wanted = rows_wanted(term_rows);
    const int free_rows = term_rows - first_free;
    p.scroll = std::max(0, wanted - free_rows);
    p.top = first_free - p.scroll;
    p.rows = term_rows - p.top;
    p.resume = CursorPosition{std::max(0, row - p.scroll), std::max(0, at.col)};
    return p;
}

MainScreenPlace place_after_resize(const MainScreenPlace& place, int term_rows, std::optional<int> top_now) {
    if (term_rows <= 0) return MainScreenPlace{};
    const int moved = top_now ? *top_now - place.top : 0;
    const CursorPosition resume{std::clamp(place.resume.row + moved, 0, term_rows - 1), place.resume.col};
    return place_on_main_screen(term_rows, resume);
}

void append_enter_main_screen(std::string& out, const MainScreenPlace& place, int term_rows) {
    if (place.scroll > 0) {
        // Line feeds on the last row scroll the text up into the scrollback, as output would.
        append_cursor_to(out, term_rows - 1, 0);
        out.append(static_cast<std::size_t>(place.scroll), '\n');
    }
    append_picture_region(out, place, term_rows);
}

void append_picture_region(std::string& out, const MainScreenPlace& place, int term_rows) {
    append_scroll_region(out, place.top + 1, term_rows);
    out += seq::origin_mode;
}

void append_leave_main_screen(std::string& out, const MainScreenPlace& place) {
    out += seq::whole_screen;
    append_cursor_to(out, place.top, 0);
    out += seq::erase_below;
    append_cursor_to(out, place.resume.row, place.resume.col);
}

}  // namespace rosette::terminal
