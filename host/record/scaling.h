#pragma once
// The recorded picture at the shape --pixels asks for. Across, the screen is
// always enlarged by the whole --scale; down, 200 rows become
//   square  200 x scale: the pixels as the numbers say (no --aspect);
//   whole   200 x the whole number nearest 1.2 x scale: even pixels, as near
//           4:3 as whole numbers allow (3 gives 960 x 800);
//   sharp   240 x scale, exactly 4:3: each row enlarged by the largest whole
//           number that fits, then filtered linearly to the height, the sharp
//           bilinear of the window and the page. Where 240 x scale is a whole
//           number of rows (scale 5 gives 1600 x 1200) nothing is filtered.
// The formats keep 16 colours: a filtered picture of the program's greys is
// written in 16 grey levels (its own four among them), each blend the level
// nearest with what rounding left carried down the column; colours that are
// not such greys (--planes) take the nearest row.
//
// --look crt shapes the light in one pass over the output, from the screen
// at the whole scale across: each row of the output shows the screen row of
// the scan line nearest it, soft across (linear between the two nearest
// pixels), times the beam's light there, plus the glow (the screen filtered
// linearly both ways), in the 16 grey levels as above.

#include <array>
#include <cstdint>
#include <vector>

#include "host/common/picture_layout.h"
#include "host/common/picture_look.h"
#include "host/record/picture.h"

namespace rosette::record {

// The geometry of --scale, --aspect and --pixels.
Geometry geometry_of(unsigned scale, PixelChoice pixels);

class Scaler {
public:
    explicit Scaler(const Geometry& geometry, Look look = Look::plain);
    // The frame's picture in `picture`, as `capture` makes it, at the geometry.
    void capture(const Frame& frame, const Colours& colours, Picture& picture);

private:
    struct Row {
        std::uint16_t upper = 0, lower = 0;  // the screen rows it blends
        float lower_weight = 0;              // 0: the upper row alone
    };
    void shine(const Colours& colours, Picture& picture);  // the crt look

    Geometry geometry_;
    Look look_ = Look::plain;
    bool filtered_ = false;
    std::vector<Row> rows_;
    std::vector<float> carried_;  // by column: what rounding the blends to levels left over
    Picture rows_whole_;  // the screen with square pixels at the whole scale
};

}  // namespace rosette::record
