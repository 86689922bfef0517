#pragma once
// The picture in the terminal: the layout for its size and cells, the mode
// it is drawn in, and each frame encoded in that mode.

#include <sys/ioctl.h>

#include <optional>
#include <string>

#include "host/common/display.h"
#include "host/terminal/encoders/cell_encoder.h"
#include "host/terminal/encoders/encoder.h"
#include "host/terminal/encoders/kitty_encoder.h"
#include "host/terminal/encoders/layout.h"
#include "host/terminal/encoders/lit_pixels.h"
#include "host/terminal/encoders/main_screen.h"
#include "host/terminal/encoders/sixel_encoder.h"
#include "host/terminal/session/capabilities.h"

namespace rosette::terminal {

class TerminalRenderer {
public:
    // The layout for a terminal of this size, whose picture may use the
    // first picture_rows rows; the cell's shape from the kernel, else the
    // terminal's answer, else about 1:2.
    void lay_out(const winsize& ws, TerminalSize used, int picture_rows, const Capabilities& caps,
                 std::optional<CellShape> answered_cell);
    Graphics graphics() const { return graphics_; }

    // What the mode reads of the frame (the cell modes only the lit pixels,
    // straight from the planes, and nothing where no picture fits).
    void take(const Frame& frame);
    // The frame's bytes appended to out, whole or what changed, on the main
    // screen at `place` if there is one; false when nothing is to be sent.
    bool encode(bool whole, std::optional<MainScreenPlace>& place, std::string& out);

private:
    int cols_ = 0, rows_ = 0;
    int picture_rows_ = 0;  // the rows the picture may use
    Graphics graphics_ = Graphics::braille;
    // The encoder of the mode (one of these three) draws every frame.
    std::optional<CellEncoder> cells_;
    SixelEncoder sixel_;
    KittyEncoder kitty_;
    Encoder* encoder_ = &sixel_;
    bool reads_pixels_ = true;
    PixelArea pixel_area_;
    CellArea kitty_area_;
    CellShape cell_px_{10, 20};
    LitPixels lit_;  // the screen, as every mode reads it
};

}  // namespace rosette::terminal
