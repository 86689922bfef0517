#pragma once
// The picture as sixel graphics, pixel for pixel: each pixel repeated
// `scale` times across and its row shown at 4:3 (200 rows become 240 per
// scale, nearest row). Each frame is one opaque image over the last, so
// nothing is erased first and no terminal shows an empty frame between two:
// each six-row band is painted black in one run, then each of its colours
// over it, run-length encoded, so a sparse figure costs little.

#include <cstdint>
#include <string>
#include <vector>

#include "host/terminal/layout.h"
#include "host/terminal/picture.h"

namespace rosette::terminal {

class SixelEncoder {
public:
    // Appends one whole frame at the area: position, DCS ... ST. The image
    // covers whole cells of this size, black beyond the picture.
    void encode(const Picture& picture, const PixelArea& area, CellShape cell_px, std::string& out);

private:
    struct Size {
        unsigned scale, width, height;     // the picture's pixels on the terminal
        unsigned image_width, image_height;  // padded to whole cells
    };
    void find_colours(const Picture& picture);
    void append_header(const Size& size, std::string& out) const;
    void append_band(const Size& size, unsigned top, std::vector<bool>& used, std::string& out);

    std::vector<std::uint32_t> colours_;     // register i + 1 holds colours_[i]; register 0 is black
    std::vector<std::uint8_t> index_;        // 320 x 200 register numbers
    std::vector<std::uint8_t> band_;         // sixel bits of one band, per register and column
};

}  // namespace rosette::terminal
