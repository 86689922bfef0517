#pragma once
// The picture as text cells: braille (2 x 4 dots a cell) where the locale is
// UTF-8, else ASCII (2 rows a cell: ' . : and a space). Each dot is the
// brightest pixel of its area, so a single lit pixel never vanishes when the
// picture is scaled down; a cell takes the colour of its brightest dot. Only
// the lit pixels are visited, and only cells that changed since the last
// frame are sent, so a frame costs what the figure costs, not the terminal's size.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/terminal/colours.h"
#include "host/terminal/layout.h"
#include "host/terminal/picture.h"

namespace rosette::terminal {

enum class Glyphs : std::uint8_t { braille, ascii };

class CellEncoder {
public:
    CellEncoder(Glyphs glyphs, ColourDepth depth) : glyphs_(glyphs), depth_(depth) {}

    // A new terminal size: the next frame is drawn in full.
    void set_layout(int term_cols, int term_rows, CellShape cell);
    void invalidate() { full_ = true; }
    const CellArea& area() const { return area_; }

    // Appends what turns the last frame into this one (all of it after a new
    // layout): cursor moves, colours and glyphs, no frame brackets.
    void encode(const Picture& picture, std::string& out);

    // The dots and colour each cell shows: for tests and measurements.
    struct Cell {
        std::uint8_t dots = 0;  // braille bit order; ASCII uses bits 0 (top) and 1 (bottom)
        std::uint32_t rgb = 0;
        bool operator==(const Cell&) const = default;
    };
    const std::vector<Cell>& cells() const { return shown_; }
    int dots_across() const { return glyphs_ == Glyphs::braille ? 2 : 1; }
    int dots_down() const { return glyphs_ == Glyphs::braille ? 4 : 2; }

private:
    void sample(const Picture& picture);
    void light(int x, int y, std::uint32_t rgb);
    void append_glyph(std::string& out, std::uint8_t dots) const;
    void draw_notice(std::string& out) const;

    Glyphs glyphs_;
    ColourDepth depth_;
    int term_cols_ = 0, term_rows_ = 0;
    CellArea area_;
    bool full_ = true;
    // The cells each source pixel column (row) lands in, with the dot columns
    // (rows) it lights there: pixel p's are entries [first[p], first[p + 1]).
    struct Reach {
        std::uint32_t cell = 0;
        std::uint8_t dots = 0;  // a bit per dot column (row) of the cell
    };
    struct Reaches {
        std::vector<std::uint32_t> first;
        std::vector<Reach> entries;
    };
    Reaches column_reach_, row_reach_;
    std::array<std::array<std::uint8_t, 16>, 4> glyph_bits_{};  // [column bits][row bits]: the cell's dot bits
    // This frame's cells as they are found, kept together so that a lit pixel
    // touches one place a cell; all blank between frames.
    struct Pending {
        std::uint32_t best = 0;  // level << 24 | rgb of the brightest dot
        std::uint8_t dots = 0;
    };
    std::vector<Pending> next_;
    std::vector<Cell> shown_;
    std::vector<std::uint32_t> lit_now_, lit_last_;  // cells with a dot lit in this frame and in the last
    std::vector<std::uint64_t> candidates_;       // one bit a cell: lit now or last, so possibly changed
};

}  // namespace rosette::terminal
