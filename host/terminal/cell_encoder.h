#pragma once
// The picture as text cells: braille (2 x 4 dots a cell) where the locale is
// UTF-8, else ASCII (2 rows a cell: ' . : and a space). Each dot is the
// brightest pixel of its area, so a single lit pixel never vanishes when the
// picture is scaled down; a cell takes the colour of its brightest dot. Only
// cells that changed since the last frame are sent.

#include <cstdint>
#include <string>
#include <vector>

#include "host/terminal/colours.h"
#include "host/terminal/layout.h"
#include "host/terminal/picture.h"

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
    void append_glyph(std::string& out, std::uint8_t dots) const;
    void draw_notice(std::string& out) const;

    Glyphs glyphs_;
    ColourDepth depth_;
    int term_cols_ = 0, term_rows_ = 0;
    CellArea area_;
    bool full_ = true;
    std::vector<int> column_start_, row_start_;  // source range of each dot column and row (one more entry than dots)
    std::vector<std::uint32_t> row_max_;          // one source row, reduced to dot columns
    std::vector<std::uint32_t> dot_max_;          // level << 24 | rgb of each dot
    std::vector<Cell> next_, shown_;
};
