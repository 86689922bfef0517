// The three encoders called the one way the terminal display calls them.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "host/terminal/encoders/cell_encoder.h"
#include "host/terminal/encoders/colours.h"
#include "host/terminal/encoders/encoder.h"
#include "host/terminal/encoders/kitty_encoder.h"
#include "host/terminal/encoders/sixel_encoder.h"
#include "tests/terminal/pictures.h"

using namespace rosette;
using namespace rosette::terminal;

namespace {

constexpr int cols = 64, rows = 20;
constexpr ColourDepth depth = ColourDepth::palette256;

// Each encoder laid out over a 64 x 20 terminal.
struct Case {
    const char* name;
    std::function<std::unique_ptr<Encoder>()> make;
};
const Case cases[] = {
    {"braille",
     [] {
         auto e = std::make_unique<CellEncoder>(Glyphs::braille, depth);
         e->set_layout(cols, rows, CellShape{1, 2});
         return std::unique_ptr<Encoder>(std::move(e));
     }},
    {"blocks",
     [] {
         auto e = std::make_unique<CellEncoder>(Glyphs::blocks, ColourDepth::palette16);
         e->set_layout(cols, rows, CellShape{1, 2});
         return std::unique_ptr<Encoder>(std::move(e));
     }},
    {"sixel",
     [] {
         auto e = std::make_unique<SixelEncoder>();
         e->place(PixelArea{1, 0, 0, 320, 240}, CellShape{5, 12}, cols, rows, depth);
         return std::unique_ptr<Encoder>(std::move(e));
     }},
    {"kitty",
     [] {
         auto e = std::make_unique<KittyEncoder>();
         e->place(CellArea{0, 0, cols, rows, false}, cols, rows, depth);
         return std::unique_ptr<Encoder>(std::move(e));
     }},
};

TEST(Encoder, SendsAWholeFrameOverBlackThenOnlyWhatChanged) {
    const LitPixels first = lit_pixels_of(demo_frame(300)), second = lit_pixels_of(demo_frame(301));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Encoder> encoder = c.make();
        std::string black = "x";
        append_black_screen(black, cols, rows, c.name == std::string("blocks") ? ColourDepth::palette16 : depth);
        std::string out = "x";  // appended after what is there
        ASSERT_TRUE(encoder->encode(first, Paint::whole, out));
        EXPECT_EQ(out.substr(0, black.size()), black) << "the whole screen painted black first";
        EXPECT_GT(out.size(), black.size());

        out = "x";
        EXPECT_FALSE(encoder->encode(first, Paint::changes, out)) << "the terminal shows it already";
        EXPECT_EQ(out, "x");

        EXPECT_TRUE(encoder->encode(second, Paint::changes, out));
        EXPECT_GT(out.size(), 1u);
        EXPECT_NE(out.substr(0, black.size()), black) << "a change is not a repaint";

        encoder->invalidate();
        out = "x";
        EXPECT_TRUE(encoder->encode(second, Paint::changes, out)) << "after invalidate the picture is sent again";
    }
}

}  // namespace
