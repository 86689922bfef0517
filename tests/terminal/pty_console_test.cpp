// The real program on the Linux console, as a pseudo-terminal that answers
// as the console does: its attributes as a VT102 (CSI ?6c), status and
// cursor reports, no size in pixels and no answer to the cell-size queries.
// What it sends is drawn as the console draws it and held against the
// model's own frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "host/terminal/encoders/layout.h"
#include "tests/terminal/cell_screen.h"
#include "tests/terminal/console_frames.h"
#include "tests/terminal/console_screen.h"
#include "tests/terminal/pictures.h"
#include "tests/terminal/pty_checks.h"
#include "tests/terminal/pty_session.h"

using namespace rosette;
using namespace rosette::terminal;

namespace {

using namespace pty_checks;

int figure_cells(const PtySession& s, bool ascii) {
    int n = 0;
    for (int r = 0; r < s.rows(); ++r) {
        for (int c = 0; c < s.cols(); ++c) n += is_figure_glyph(s.glyph(r, c), ascii);
    }
    return n;
}

// The halves of every cell of the area, top and bottom, row by row.
using ScreenHalves = std::vector<Halves>;

ScreenHalves shown_halves(const ConsoleScreen& screen, const CellArea& a, bool ascii, int& faults) {
    ScreenHalves out;
    for (int row = a.top; row < a.top + a.rows; ++row) {
        for (int col = a.left; col < a.left + a.cols; ++col) {
            const Halves h = halves_shown(screen.glyph(row, col), screen.fg(row, col), screen.bg(row, col), ascii);
            faults += !h.ok;
            out.push_back(h);
        }
    }
    return out;
}

// The bytes of every whole frame sent: up to the end of the last update
// before the terminal is given back.
std::string_view whole_frames(std::string_view all) {
    const std::size_t leave = all.rfind("\x1b[0m\x1b[?2026l\x1b[?7h");
    const std::size_t last = all.rfind("\x1b[?2026l", leave == std::string_view::npos ? all.size() : leave - 1);
    return last == std::string_view::npos ? std::string_view{} : all.substr(0, last + 8);
}

// ASCII is what a console whose font lacks ▀ ▄ gets, and one not in UTF-8:
// its greys must be exact too, though the console keeps bold from 90-97 on.
TEST(LinuxConsole, DrawsTheModelsFramesInHalfBlocksAtExactGreys) {
    struct Case {
        const char* what;
        int cols, rows;
        std::vector<std::string> env;
        bool ascii;
    };
    const Case cases[] = {
        {"VGA text, 80 x 25", 80, 25, {"TERM=linux", "LANG=C.UTF-8"}, false},
        {"a frame buffer of 1024 x 768, 128 x 48", 128, 48, {"TERM=linux", "LANG=en_US.UTF-8", "COLORTERM=truecolor"}, false},
        {"asked for by name", 100, 37, {"TERM=linux", "LC_ALL=C.UTF-8", "ROSETTE_TERMINAL=blocks"}, false},
        {"ASCII, no UTF-8", 80, 25, {"TERM=linux", "LANG=C"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionOptions o;
        o.cols = c.cols;
        o.rows = c.rows;
        o.ypixels = c.rows * 16;  // the console's scan lines, and no width
        o.env = c.env;
        o.rewritten_answers = {{"\x1b[?", "\x1b[?6c"}};
        PtySession s(o);
        s.keep_received(true);
        ASSERT_TRUE(s.pump_until([&] { return figure_cells(s, c.ascii) > 400; }, figure_ms)) << "no figure";
        s.send("q");
        expect_exit_status(s.wait_exit(exit_ms), 10);
        expect_terminal_given_back(s);
        EXPECT_EQ(s.stdout_text(), sign_off);
        const std::string_view all = s.received();
        EXPECT_EQ(all.find("\xe2\xa0"), std::string_view::npos) << "braille, which no console font has";
        EXPECT_EQ(all.find("\xe2\xa1"), std::string_view::npos);
        EXPECT_EQ(all.find("\xe2\xa2"), std::string_view::npos);
        EXPECT_EQ(all.find("\xe2\xa3"), std::string_view::npos);

        // The last whole frame, drawn as the console draws it: one of the model's frames, every half exact.
        ConsoleScreen screen(c.cols, c.rows);
        screen.feed(whole_frames(all));
        const CellArea area = fit_picture(c.cols, c.rows, CellShape{8, 16});
        int faults = 0, outside = 0;
        const ScreenHalves shown = shown_halves(screen, area, c.ascii, faults);
        EXPECT_EQ(faults, 0) << "a glyph other than a space and the figure's";
        for (int row = 0; row < c.rows; ++row) {
            for (int col = 0; col < c.cols; ++col) {
                const bool inside = row >= area.top && row < area.top + area.rows && col >= area.left && col < area.left + area.cols;
                outside += !inside && (screen.glyph(row, col) != U' ' || screen.bg(row, col) != 0);
            }
        }
        EXPECT_EQ(outside, 0) << "drawn outside the 4:3 picture of 8 x 16 cells";
        int greys = 0, other = 0;
        for (const Halves& h : shown) {
            for (const std::uint32_t v : {h.top, h.bottom}) {
                greys += v == 0x555555 || v == 0xAAAAAA || v == 0xFFFFFF;
                other += v != 0 && v != 0x555555 && v != 0xAAAAAA && v != 0xFFFFFF;
            }
        }
        EXPECT_GT(greys, 150);
        EXPECT_EQ(other, 0) << "a colour other than black and the three greys";
        // The frame shown came before the key; the model runs 70 frames a second.
        DemoFrames model;
        RgbPicture black{};
        int matched = shown == expected_halves(black, area, c.ascii) ? 0 : -1;
        for (int f = 1; matched < 0 && f <= 70 * (figure_ms + exit_ms) / 1000; ++f) {
            if (shown == expected_halves(model.next(), area, c.ascii)) matched = f;
        }
        EXPECT_GT(matched, 0) << "the screen is none of the model's frames";
    }
}

}  // namespace
