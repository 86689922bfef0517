#pragma once
// A terminal without an alternate screen (GNU screen by default): the
// picture is drawn on the main screen below the shell's text, which scrolls
// up only as far as the picture needs, so that after the end the text is
// still there and the sign-off follows it as any program's output would.

#include <optional>
#include <string>

namespace rosette::terminal {

struct CursorPosition {
    int row = 0, col = 0;  // 0-based
};

struct MainScreenPlace {
    int scroll = 0;     // lines to scroll the screen up first (into the scrollback)
    int top = 0;        // the picture's first row, 0-based, after scrolling; it reaches the last row
    int rows = 0;
    CursorPosition resume;  // where the shell's text goes on, after scrolling
};

// The cursor as the terminal reported it; not known, it is taken to be on the last row.
MainScreenPlace place_on_main_screen(int term_rows, std::optional<CursorPosition> cursor);

// The same place on a screen of a new height, the picture right below the
// shell's text, which is scrolled up where the picture needs the room (never
// drawn over). A terminal that grows may bring lines back from its scrollback
// at the top (GNU screen), moving the text down: top_now is where the
// picture's top row went, as the terminal tells it; not known, the text is
// taken to have stayed.
MainScreenPlace place_after_resize(const MainScreenPlace& place, int term_rows, std::optional<int> top_now = {});

// Scrolls as placed, then confines the drawing to the picture's rows.
void append_enter_main_screen(std::string& out, const MainScreenPlace& place, int term_rows);
// The confinement alone: cursor addressing is relative to the picture's rows
// (origin mode in a scroll region), so that the encoders draw there unchanged.
void append_picture_region(std::string& out, const MainScreenPlace& place, int term_rows);
// Clears the picture's rows and puts the cursor where the shell's text goes on.
void append_leave_main_screen(std::string& out, const MainScreenPlace& place);

}  // namespace rosette::terminal
