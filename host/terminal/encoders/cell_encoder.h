#pragma once
// The picture as text cells: braille (2 x 4 dots a cell) where the locale is
// UTF-8, else ASCII (2 rows a cell: ' . : and a space); or half blocks
// (2 rows a cell, ▀ ▄ █ in a foreground and a background colour) where the
// font has no braille, as on the Linux console. Each dot is the brightest
// pixel of its area, so a single lit pixel never vanishes when the picture is
// scaled down; a braille or ASCII cell takes the colour of its brightest dot,
// a half-block cell each half its own where the terminal can show both. Only
// the lit pixels are visited, only lit cells are kept, and only cells that
// changed since the last frame are sent, so a frame costs what the figure
// costs, not the terminal's size.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/terminal/encoders/colours.h"
#include "host/terminal/encoders/cursor_moves.h"
#include "host/terminal/encoders/encoder.h"
#include "host/terminal/encoders/layout.h"
#include "host/terminal/encoders/lit_pixels.h"
#include "host/terminal/encoders/rgb_picture.h"

namespace rosette::terminal {

enum class Glyphs : std::uint8_t { braille, ascii, blocks };

class CellEncoder final : public Encoder {
public:
    CellEncoder(Glyphs glyphs, ColourDepth depth) : glyphs_(glyphs), depth_(depth) {
        append_colour(black_background_, 0, depth_, true);
        black_shown_ = shown_as(0);
    }

    // A new terminal size: the next frame is drawn in full.
    void set_layout(int term_cols, int term_rows, CellShape cell);
    void invalidate() override { full_ = true; }
    const CellArea& area() const { return area_; }

    // Appends what turns the last frame into this one (all of it after a new
    // layout): cursor moves, colours and glyphs, no frame brackets.
    void encode(const LitPixels& lit, std::string& out);
    // The same, all of it when whole; false where no cell changed.
    bool encode(const LitPixels& lit, Paint paint, std::string& out) override;

    // The dots and colour each cell shows: for tests and measurements.
    struct Cell {
        std::uint8_t dots = 0;        // braille bit order; ASCII and blocks use bits 0 (top) and 1 (bottom)
        std::uint32_t rgb = 0;        // blocks: the top half's
        std::uint32_t lower_rgb = 0;  // blocks: the bottom half's
        bool operator==(const Cell&) const = default;
    };
    // Every cell of the area, row by row, as the last frame left it.
    std::vector<Cell> cells() const;
    int dots_across() const { return glyphs_ == Glyphs::braille ? 2 : 1; }  // blocks: a half is a dot
    int dots_down() const { return glyphs_ == Glyphs::braille ? 4 : 2; }

private:
    template <bool halves>
    void sample(const std::vector<LitPixels::Pixel>& pixels);
    void set_reaches();
    void set_glyph_bits();
    void set_band();
    void sample_frame(const LitPixels& lit);
    void close_rows(std::uint32_t end);
    // A frame's changes as they are written: the cursor and colours the terminal has.
    struct Writing {
        CursorMoves moves;
        char* begin = nullptr;
        char* p = nullptr;
        int cursor_row = -1, cursor_col = -1;  // unknown
        std::uint32_t colour = ~0u;            // none yet
        std::uint32_t background = 0;          // black, once the first change has set it
        std::uint32_t colour_shown = 0, background_shown = 0;  // blocks: as shown_as gives them, once set
    };
    struct Change;
    void write_changes(bool full, std::string& out);
    void write_first_pass(bool full, Writing& w);
    void write_later_passes(Writing& w);
    // first_pass: spaces may go over the cells between the cursor and the
    // change unless one was kept since; later passes check each for a settled cell.
    void write_change(Writing& w, const Change& ch, bool first_pass, bool kept_since);
    bool row_unsettled(std::uint32_t row, std::uint32_t from, std::uint32_t to) const;
    void settle(std::uint32_t at);
    char* put_glyph(char* p, const Change& ch, std::uint32_t& colour);
    // The pass a colour's cells go out in: a frame has a handful of colours,
    // met in no order, each found in a table by colour.
    std::uint16_t pass_of(std::uint32_t rgb) {
        PassOf& e = pass_of_[(rgb ^ rgb >> 11 ^ rgb >> 19) % pass_of_.size()];
        if (e.pass == 0 || e.rgb != rgb) [[unlikely]]
            e = PassOf{rgb, find_pass(rgb)};
        return e.pass;
    }
    std::uint16_t find_pass(std::uint32_t rgb);
    void draw_notice(std::string& out) const;
    std::string_view colour_sequence(std::uint32_t rgb);
    std::string_view colour_parameters(std::uint32_t rgb, bool background);
    // A half-block cell's glyph and colours; the background shows unless it is a full block.
    struct Halves {
        enum Glyph : std::uint8_t { space, upper_half, lower_half, full };
        Glyph glyph = space;
        std::uint32_t fg = 0, bg = 0;
        std::uint32_t fg_shown = 0, bg_shown = 0;  // as shown_as gives them
        bool bg_shows = true;
    };
    Halves choose_halves(std::uint32_t look, std::uint32_t lower) const;
    // The palette entry a colour shows as, remembered here: a half-block cell
    // asks it of both halves' colours and the terminal's, several times.
    unsigned palette_index(std::uint32_t rgb) const {
        Shown& e = shown_[(rgb ^ rgb >> 11 ^ rgb >> 19) % shown_.size()];
        if (e.rgb != rgb) e = Shown{rgb, palette_index_for(rgb, depth_)};
        return e.index;
    }
    // What the terminal shows a colour as: itself, or its palette entry.
    std::uint32_t shown_as(std::uint32_t rgb) const { return depth_ == ColourDepth::truecolor ? rgb : palette_index(rgb); }
    char* put_halves(char* p, const Halves& h, Writing& w);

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

    // A lit cell: its place (row << 16 | column, in cell order without a
    // division to undo) and what it shows, rgb << 8 | dots in one word, and
    // for blocks the bottom half's rgb.
    struct LitCell {
        std::uint32_t at = 0;
        std::uint32_t look = 0;
        std::uint32_t lower = 0;
    };
    // This frame's lit cells and the last one's, in cell order: every other
    // cell is blank, so nothing is kept or visited a cell of the whole area.
    std::vector<LitCell> now_, last_;
    // The cell rows the pixel row being read reaches, as they are found: a
    // ring of band_rows_ (a power of two) rows, small enough to stay in cache.
    // Pixel rows reach cell rows in order, so a row before the first one the
    // current pixel row reaches is complete and goes to now_.
    struct Pending {
        std::uint32_t best = 0;  // level << 24 | rgb; blocks: the top half's
        std::uint32_t more = 0;  // the dots; blocks: the bottom half's best, the dots being the halves lit
    };
    std::vector<Pending> band_;
    std::vector<std::uint64_t> band_lit_;           // a bit a cell of the ring: lit this frame
    std::uint32_t band_rows_ = 1, band_words_ = 1;  // words of band_lit_ a row
    std::uint32_t closed_rows_ = 0;

    // A changed cell: its place, what it is to become, and its pass (0:
    // blank, going with the first colour's; 1 on, a colour's).
    struct Change {
        std::uint32_t at = 0, look = 0, lower = 0;
        std::uint16_t pass = 0;
        Halves halves{};  // blocks: chosen once, for the pass and the writing
    };
    std::vector<std::uint64_t> settled_;              // a bit a cell of the area: lit and left as it is, or written
    std::vector<std::uint32_t> passes_;               // each pass's colour as shown: rgb, or the palette index
    std::vector<std::vector<Change>> pass_cells_{1};  // the later passes' changes, in cell order
    // The frame's colours and their passes, looked up by colour.
    struct PassOf {
        std::uint32_t rgb = 0;
        std::uint16_t pass = 0;  // 0: none yet this frame
    };
    std::array<PassOf, 64> pass_of_{};
    std::vector<char> scratch_;  // the frame's changes, written in place: sized for the worst case
    struct Sgr {
        std::uint32_t rgb = ~0u;
        std::uint8_t size = 0;
        std::array<char, 23> bytes{};
    };
    std::array<Sgr, 16> sgr_cache_{};        // a frame has a handful of colours
    std::array<Sgr, 16> parameter_cache_{};  // each colour's SGR parameters, as a foreground and as a background
    struct Shown {
        std::uint32_t rgb = ~0u;  // no colour
        unsigned index = 0;
    };
    mutable std::array<Shown, 32> shown_{};
    std::string black_background_;
    std::uint32_t black_shown_ = 0;  // shown_as(0)
};

}  // namespace rosette::terminal
