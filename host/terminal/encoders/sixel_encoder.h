#pragma once
// The picture as sixel graphics, pixel for pixel: each pixel repeated
// `scale` times across and its row shown at 4:3 (200 rows become 240 per
// scale, nearest row). Each frame is one opaque image over the last, so
// nothing is erased first and no terminal shows an empty frame between two:
// each six-row band is painted black in one run, then its colours over it,
// run-length encoded, so a sparse figure costs little. The image starts at
// the first cell column and row with a pixel lit now or in the last frame:
// what lies above and left of it is black, and already is on the terminal.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/terminal/encoders/colours.h"
#include "host/terminal/encoders/layout.h"
#include "host/terminal/encoders/rgb_picture.h"

namespace rosette::terminal {

class SixelEncoder {
public:
    // Appends one frame at the area: position, DCS ... ST. The image covers
    // whole cells of this size, black beyond the picture, to the area's
    // right and bottom edges.
    void encode(const RgbPicture& picture, const PixelArea& area, CellShape cell_px, std::string& out);
    // The terminal's picture is unknown: the next frame is sent whole.
    void invalidate() { last_.reset(); }

private:
    struct Size {
        unsigned scale, width, height;     // the picture's pixels on the terminal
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
    void find_colours(const RgbPicture& picture);
    Size crop(const PixelArea& area, CellShape cell_px);
    void append_header(const Size& size, std::string& out) const;
    void gather_band(const Size& size, unsigned top);
    void append_band(const Size& size, unsigned top, std::string& out);
    template <class Sink> void send_split(const Size& size, unsigned split, Sink& sink);
    template <class Sink> void send_lines(const Size& size, std::uint8_t& reg, Sink& sink);

    std::vector<std::uint32_t> colours_;     // register i + 1 holds colours_[i]; register 0 is black
    std::vector<LitPixel> lit_pixels_;       // row after row, left to right
    std::array<std::uint32_t, screen_height + 1> row_start_{};  // each row's first in lit_pixels_
    unsigned lit_left_ = 0, lit_top_ = 0;    // the first lit column and row, 320 and 200 for none
    std::optional<Sent> last_;
    std::array<Column, screen_width> columns_{};
    std::vector<unsigned> lit_;              // the band's columns with a register, left to right
    std::vector<unsigned> todo_, left_;      // columns with sixels still to send, and those a line leaves
    std::vector<bool> used_;                 // the band's registers
    std::vector<std::uint8_t> band_regs_;    // the band's registers, in order
    std::vector<Column> saved_;              // the band's columns, for the next way of sending them
    std::array<bool, 256> in_group_{};       // the registers the lines being sent take
};

// Konsole keeps a column and a row of cells more than an image takes and
// clears them to its own background at every frame: they are painted black,
// as far as the terminal's cols x rows reach. The image takes image_cols x
// image_rows cells from the 0-based cell (left, top).
void append_image_margin(std::string& out, int left, int top, int image_cols, int image_rows, int cols, int rows,
                         ColourDepth depth);

}  // namespace rosette::terminal
