#pragma once
// A plain screen of cells that takes what the cell encoders send: cursor
// positioning (CUP, CUF, CUB, CUD, CUU, CHA, VPA, backspace, carriage return,
// a line feed short of the last row), SGR colours and printable text, UTF-8 included.
// Anything else, or text past the edge, marks it not ok: the encoders must
// not lean on erases that a terminal without background-colour erase would
// fill with its own default colour.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/terminal/encoders/colours.h"

namespace rosette::terminal {

struct CellScreen {
    struct Cell {
        std::string glyph;                  // empty: never written
        // Kept apart from an explicit black, 0, so a test can tell a cell painted black from one
        // left to the default.
        std::optional<std::uint32_t> bg;    // nullopt: the terminal's default background
        std::optional<std::uint32_t> fg;
    };
    int cols, rows;
    std::vector<Cell> cells;
    bool ok = true;
    std::string fault;
    int row = 0, col = 0;
    std::optional<std::uint32_t> bg, fg;

    CellScreen(int c, int r) : cols(c), rows(r), cells(static_cast<std::size_t>(c * r)) {}
    // Row by row, and unchecked: x must be within 0 to cols - 1 and y within 0 to rows - 1.
    const Cell& at(int x, int y) const { return cells[static_cast<std::size_t>(y * cols + x)]; }

    // Keeps the first reason only, since later faults may just follow from it; ok is never set
    // back to true here.
    void fail(std::string why) {
        if (ok) fault = std::move(why);
        ok = false;
    }

    void feed(std::string_view s) {
        for (std::size_t i = 0; i < s.size();) {
            if (s[i] == '\x1b') {
                if (i + 1 >= s.size() || s[i + 1] != '[') {
                    fail("escape other than CSI");
                    return;
                }
                std::size_t j = i + 2;
                while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == ';')) ++j;
                if (j >= s.size()) {
                    fail("cut-off CSI");
                    return;
                }
                csi(s.substr(i + 2, j - i - 2), s[j]);
                i = j + 1;
                continue;
            }
            const auto lead = static_cast<unsigned char>(s[i]);
            if (lead == '\b') {
                // Back from past the last column (where it was written) lands on the one before it.
                col = std::max(std::min(col, cols - 1) - 1, 0);
                ++i;
                continue;
            }
            if (lead == '\r') {
                col = 0;
                ++i;
                continue;
            }
            if (lead == '\n') {
                if (row + 1 >= rows) {
                    fail("a line feed on the last row scrolls");
                    return;
                }
                ++row;  // the column stays: no newline mode
                ++i;
                continue;
            }
            if (lead < 0x20) {
                fail("control character");
                return;
            }
            const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            put(std::string(s.substr(i, n)));
            i += n;
        }
    }

private:
    static std::vector<int> numbers(std::string_view params) {
        // Starting with one 0 means p[0] exists even for empty parameters: "" gives {0}, "4;6"
        // gives {4, 6}.
        std::vector<int> out{0};
        for (const char c : params) {
            if (c == ';') {
                out.push_back(0);
            } else {
                out.back() = out.back() * 10 + (c - '0');
            }
        }
        return out;
    }

    void put(std::string glyph) {
        if (row < 0 || row >= rows || col < 0 || col >= cols) {
            fail("text outside the screen at " + std::to_string(row) + "," + std::to_string(col));
            return;
        }
        cells[static_cast<std::size_t>(row * cols + col)] = Cell{std::move(glyph), bg, fg};
        // There is no wrap: after the last column col equals cols, and another glyph fails unless
        // the cursor moves first.
        ++col;
    }

    void csi(std::string_view params, char final) {
        const std::vector<int> p = numbers(params);
        if (final == 'H') {
            row = std::max(p[0], 1) - 1;
            col = (p.size() > 1 ? std::max(p[1], 1) : 1) - 1;
        } else if (final == 'C') {
            col += std::max(p[0], 1);
        } else if (final == 'B') {
            row = std::min(row + std::max(p[0], 1), rows - 1);
        } else if (final == 'A') {
            row = std::max(row - std::max(p[0], 1), 0);
        } else if (final == 'D') {
            col = std::max(std::min(col, cols - 1) - std::max(p[0], 1), 0);
        } else if (final == 'G') {
            col = std::max(p[0], 1) - 1;
        } else if (final == 'd') {
            row = std::max(p[0], 1) - 1;
        } else if (final == 'm') {
            sgr(p);
        } else {
            fail(std::string("CSI ") + std::string(params) + final);
        }
    }

    void sgr(const std::vector<int>& p) {
        for (std::size_t k = 0; k < p.size(); ++k) {
            const int v = p[k];
            auto extended = [&]() -> std::optional<std::uint32_t> {
                if (k + 2 < p.size() && p[k + 1] == 5) {
                    k += 2;
                    return palette_rgb(static_cast<unsigned>(p[k]));
                }
                if (k + 4 < p.size() && p[k + 1] == 2) {
                    k += 4;
                    return static_cast<std::uint32_t>(p[k - 2] << 16 | p[k - 1] << 8 | p[k]);
                }
                fail("bad extended colour");
                return std::nullopt;
            };
            if (v == 0) {
                bg.reset();
                fg.reset();
            } else if (v >= 30 && v <= 37) {
                fg = palette_rgb(static_cast<unsigned>(v - 30));
            } else if (v >= 90 && v <= 97) {
                fg = palette_rgb(static_cast<unsigned>(v - 90 + 8));
            } else if (v >= 40 && v <= 47) {
                bg = palette_rgb(static_cast<unsigned>(v - 40));
            } else if (v >= 100 && v <= 107) {
                bg = palette_rgb(static_cast<unsigned>(v - 100 + 8));
            } else if (v == 38) {
                fg = extended();
            } else if (v == 48) {
                bg = extended();
            } else if (v == 22) {  // normal intensity: no colour
            } else if (v == 39) {
                fg.reset();
            } else if (v == 49) {
                bg.reset();
            } else {
                fail("SGR " + std::to_string(v));
            }
        }
    }
};

// What a half-block cell shows in its top and bottom halves: ' ' ▀ ▄ █ in
// its foreground over its background. The terminal's own default background
// (never set) shows as default_colour, never as black.
constexpr std::uint32_t default_colour = 0x1000000;
struct Halves {
    std::uint32_t top = 0, bottom = 0;
    bool ok = true;  // a glyph of the four
    bool operator==(const Halves&) const = default;
};
inline Halves halves_of(const CellScreen::Cell& c) {
    const std::uint32_t fg = c.fg.value_or(default_colour), bg = c.bg.value_or(default_colour);
    if (c.glyph == " ") return {bg, bg};
    if (c.glyph == "\u2580") return {fg, bg};
    if (c.glyph == "\u2584") return {bg, fg};
    if (c.glyph == "\u2588") return {fg, fg};
    return {0, 0, false};
}

// The pixels [first, last) that dot i of `dots` across `pixels` pools: those
// whose centres fall in it, else the one nearest its centre. What a cell mode
// must show, found the plain way.
inline std::pair<int, int> pixels_of_dot(int i, int dots, int pixels) {
    const auto edge = [&](int k) { return static_cast<int>((2 * std::int64_t{k} * pixels + dots - 1) / (2 * std::int64_t{dots})); };
    int p0 = edge(i), p1 = edge(i + 1);
    if (p1 <= p0) {
        p0 = std::min(pixels - 1, static_cast<int>((2 * std::int64_t{i} + 1) * pixels / (2 * std::int64_t{dots})));
        p1 = p0 + 1;
    }
    return {p0, p1};
}

}  // namespace rosette::terminal
