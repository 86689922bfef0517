#pragma once
// The lit (not black) pixels of the screen, in row order: all that the cell
// encoders look at. Taken straight from the planes, 64 pixels at a time, so
// that a frame costs what the figure costs, or from a whole picture.

#include <cstdint>
#include <vector>

#include "host/terminal/encoders/rgb_picture.h"
#include "machine/host_view.h"

namespace rosette::terminal {

class LitPixels {
public:
    struct Pixel {
        std::uint32_t at = 0;   // y * 320 + x
        std::uint32_t rgb = 0;  // 0xRRGGBB, never 0
        bool operator==(const Pixel&) const = default;
    };

    // The screen as the frame shows it: what its scan-out would hold.
    void take(const Frame& frame);
    void take(const RgbPicture& picture);

    const std::vector<Pixel>& pixels() const { return pixels_; }

private:
    std::vector<Pixel> pixels_;
};

}  // namespace rosette::terminal
