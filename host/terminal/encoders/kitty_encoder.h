#pragma once
// The picture in the kitty graphics protocol: the 320 x 200 pixels as RGB,
// deflated by a coder made for its runs of black (see sparse_deflate.h),
// sent in base64 chunks and placed over the 4:3 cell area; the terminal
// scales it. Each frame replaces the same image and placement, so nothing
// piles up in the terminal.

#include <cstdint>
#include <string>
#include <vector>

#include "host/terminal/deflate/sparse_deflate.h"
#include "host/terminal/encoders/colours.h"
#include "host/terminal/encoders/encoder.h"
#include "host/terminal/encoders/layout.h"
#include "host/terminal/encoders/lit_pixels.h"

namespace rosette::terminal {

class KittyEncoder final : public Encoder {
public:
    enum class Send { always, if_changed };
    // Appends one whole frame over the area from its lit pixels, at a cost
    // that follows them: position, then the image's chunks; if_changed, only
    // if the picture differs from the last one sent. Returns whether it appended.
    bool encode(const LitPixels& lit, const CellArea& area, std::string& out, Send send = Send::always);
    // Where the frames of the interface go: the area, and the terminal's
    // cols x rows and colours for the black a whole frame starts with.
    void place(const CellArea& area, int cols, int rows, ColourDepth depth);
    // A frame over that area, after the screen painted black when whole;
    // false when the picture is the one last sent.
    bool encode(const LitPixels& lit, Paint paint, std::string& out) override;
    // The next frame is sent whether it changed or not.
    void invalidate() override { last_.clear(); }
    // Appends what removes the image from the terminal (at shut-down).
    static void append_delete(std::string& out);

private:
    // The stream in deflated_, sent (and kept as the last) unless unchanged and asked if_changed.
    bool send_deflated(const CellArea& area, std::string& out, Send send);
    SparseDeflater deflater_;
    // A lossless code of a picture is the same for the same picture only:
    // comparing it with the last one is comparing the pictures.
    std::vector<std::uint8_t> deflated_, last_;
    CellArea area_;
    int cols_ = 0, rows_ = 0;
    ColourDepth depth_ = ColourDepth::palette16;
};

}  // namespace rosette::terminal
