#pragma once
// The picture as sixel graphics, pixel for pixel: each pixel repeated
// `scale` times across and its row shown at 4:3 (200 rows become 240 per
// scale, nearest row). Each frame is one opaque image over the last, so
// nothing is erased first and no terminal shows an empty frame between two:
// each six-row band is painted black in one run, then its colours over it,
// run-length encoded, so a sparse figure costs little. The image starts at
// the first cell column and row with a pixel lit now or in the last frame:
// what lies above and left of it is black, and already is on the terminal.
// It reads only the lit pixels, as the cell encoders do.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/terminal/encoders/colours.h"
#include "host/terminal/encoders/encoder.h"
#include "host/terminal/encoders/layout.h"
#include "host/terminal/encoders/lit_pixels.h"

namespace rosette::terminal {

class SixelEncoder final : public Encoder {
public:
    // Appends one frame at the area: position, DCS ... ST. The image covers
    // whole cells of this size, black beyond the picture, to the area's
    // right and bottom edges.
    void encode(const LitPixels& lit, const PixelArea& area, CellShape cell_px, std::string& out);
    // Where the frames of the interface go: the area, its cells, and the
    // terminal's cols x rows and colours for the black around the image.
    void place(const PixelArea& area, CellShape cell_px, int cols, int rows, ColourDepth depth);
    // A frame at that place, the screen painted black first when whole, and
    // the margin; false when the terminal already shows these pixels.
    bool encode(const LitPixels& lit, Paint paint, std::string& out) override;
    // The terminal's picture is unknown: the next frame is sent whole.
    void invalidate() override {
        last_.reset();
        sent_.clear();
    }
    // Whether these pixels are the picture the last frame sent, still on the terminal.
    bool shows(const LitPixels& lit) const { return last_ && lit.pixels() == sent_; }

private:
    struct Size {
        unsigned scale, width, height;       // the picture's pixels on the terminal
        unsigned image_width, image_height;  // padded to whole cells
        unsigned left, top;                  // the image's corner in the picture, whole cells
    };
    // Where the last frame sent had lit pixels, for the area and cells it was sent at.
    struct Sent {
        PixelArea area;
        CellShape cell_px;
        unsigned lit_left, lit_top;  // the first lit column and row, 320 and 200 for none
    };
    // A band's column of one source pixel's width: each register's sixel in
    // it (six rows hold at most six registers), those not yet sent.
    struct Column {
        std::uint8_t count = 0;
        std::array<std::uint8_t, 6> reg{}, bits{};
    };
    struct LitPixel {
        std::uint16_t x;
        std::uint8_t reg;
    };
    struct Placement {
        PixelArea area;
        CellShape cell_px{10, 20};
        int cols = 0, rows = 0;
        ColourDepth depth = ColourDepth::palette16;
    };
    // The most a band's sixel (one column's register) writes in one way of
    // sending it: a gap, a selection and a run; and a line's '$' and selection.
    static constexpr std::size_t entry_bound = 32, register_bound = 8;

    void find_colours(const std::vector<LitPixels::Pixel>& pixels);
    Size crop(const PixelArea& area, CellShape cell_px);
    void append_header(const Size& size, std::string& out) const;
    void gather_band(const Size& size, unsigned top);
    char* append_band(const Size& size, unsigned top, char* p);
    char* send_alone(const Size& size, char* p);
    char* send_together(const Size& size, char* p);

    std::vector<std::uint32_t> colours_;                        // register i + 1 holds colours_[i]; register 0 is black
    std::vector<LitPixel> lit_pixels_;                          // row after row, left to right
    std::array<std::uint32_t, screen_height + 1> row_start_{};  // each row's first in lit_pixels_
    unsigned lit_left_ = 0, lit_top_ = 0;                       // the first lit column and row, 320 and 200 for none
    std::optional<Sent> last_;
    std::array<Column, screen_width> columns_{};
    std::array<std::uint64_t, screen_width / 64> band_columns_{};  // a bit a column with a register
    std::vector<std::uint16_t> lit_;                               // the band's columns with a register, left to right
    std::vector<std::uint16_t> todo_, left_;                       // columns with sixels still to send, and those a line leaves
    std::array<std::uint16_t, 256> band_entries_{};                // each register's columns in the band
    std::array<std::uint8_t, 256> band_index_{};                   // a register's place in band_regs_
    std::vector<std::uint8_t> band_regs_;                          // the band's registers, in order
    std::size_t entries_ = 0;                                      // the band's columns' registers, all told
    // A colour's line, when each goes alone: where it is written, and its run so far.
    struct Line {
        char* begin = nullptr;
        char* end = nullptr;
        unsigned run_start = 0, run = 0, reached = 0;  // source columns; the image column reached
        std::uint8_t bits = 0;
    };
    std::vector<Line> lines_;
    std::vector<char> scratch_;           // the bands, written in place
    std::vector<char> alone_;             // a band's colours each alone, written aside
    std::vector<LitPixels::Pixel> sent_;  // the pixels of the last frame sent
    Placement placed_;
};

// Konsole keeps a column and a row of cells more than an image takes and
// clears them to its own background at every frame: they are painted black,
// as far as the terminal's cols x rows reach. The image takes image_cols x
// image_rows cells from the 0-based cell (left, top).
void append_image_margin(std::string& out, int left, int top, int image_cols, int image_rows, int cols, int rows,
                         ColourDepth depth);

}  // namespace rosette::terminal
