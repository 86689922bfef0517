// Sixel frames as a terminal would keep them: each image decoded and painted
// over the last at its cell, so that a frame which starts where the figure
// does still leaves the whole picture on the screen.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/terminal/encoders/lit_pixels.h"
#include "host/terminal/encoders/sixel_encoder.h"
#include "tests/terminal/cell_screen.h"
#include "tests/terminal/pictures.h"
#include "tests/terminal/sixel_decode.h"

using namespace rosette;
using namespace rosette::terminal;

namespace {

constexpr std::uint32_t not_black = 0x123456;  // what the screen held before the first frame

// Pixels of the area that are not the picture's (black beyond it, in the
// padding to whole cells), and pixels outside the area that were painted.
int wrong_pixels(const SixelScreen& screen, const RgbPicture& picture, const PixelArea& area, CellShape cell) {
    const int left = area.left * cell.width, top = area.top * cell.height;
    const int width = (area.width_px + cell.width - 1) / cell.width * cell.width;
    const int height = (area.height_px + cell.height - 1) / cell.height * cell.height;
    int wrong = 0;
    for (int y = 0; y < screen.height; ++y) {
        for (int x = 0; x < screen.width; ++x) {
            const int ix = x - left, iy = y - top;
            std::uint32_t want = not_black;
            if (ix >= 0 && iy >= 0 && ix < width && iy < height) {
                const bool inside = ix < area.width_px && iy < area.height_px;
                want = inside ? percent_rgb(pixel_at(picture, ix / area.scale, iy * 200 / area.height_px)) : 0;
            }
            wrong += screen.at(x, y) != want;
        }
    }
    return wrong;
}

// Over the program's frames, a black frame, scattered dots and a frame sent
// whole again over a screen scribbled on: after every frame the screen is the
// picture, and most frames were smaller than the whole image.
TEST(SixelFrames, TheScreenIsThePictureAfterEveryFrame) {
    struct Case {
        CellShape cell;
        int scale;
    };
    for (const Case c : {Case{{8, 16}, 3}, Case{{10, 20}, 1}, Case{{7, 13}, 2}}) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " in cells of " << c.cell.width << " x " << c.cell.height);
        const PixelArea area{c.scale, 2, 1, 320 * c.scale, 240 * c.scale};
        const int cols = area.left + (area.width_px + c.cell.width - 1) / c.cell.width + 1;
        const int rows = area.top + (area.height_px + c.cell.height - 1) / c.cell.height + 1;
        SixelScreen screen(cols * c.cell.width, rows * c.cell.height, c.cell.width, c.cell.height, not_black);
        SixelEncoder encoder;
        DemoFrames frames;
        const RgbPicture black{}, dots = sparse_dots();
        LitPixels lit;
        int smaller = 0;
        constexpr int count = 90;
        for (int f = 0; f < count; ++f) {
            SCOPED_TRACE(testing::Message() << "frame " << f);
            const bool made = f == 30 || f == 31;
            const RgbPicture& picture = f == 30 ? black : f == 31 ? dots : frames.next();
            // The program's frames by their planes, as the display reads them.
            if (made) {
                lit.take(picture);
            } else {
                lit.take(frames.screen());
            }
            if (f == 60) {
                encoder.invalidate();
                std::fill(screen.pixels.begin(), screen.pixels.end(), not_black);
            }
            std::string out;
            encoder.encode(lit, area, c.cell, out);
            screen.feed(out);
            ASSERT_TRUE(screen.ok) << screen.fault;
            EXPECT_EQ(wrong_pixels(screen, picture, area, c.cell), 0);
            smaller += screen.last_width * screen.last_height < area.width_px * area.height_px;
        }
        EXPECT_GT(smaller, count / 2);
    }
}

// A frame is whole, wherever the figure is, when the screen is not known to
// hold the last one: after invalidate(), at another place, in other cells.
TEST(SixelFrames, AFrameIsWholeWhereTheLastMayNotBeThere) {
    const PixelArea area{1, 3, 2, 320, 240};
    const CellShape cell{10, 20};
    struct Case {
        const char* what;
        bool invalidate;
        PixelArea area;
        CellShape cell;
    };
    const Case cases[] = {
        {"invalidated", true, area, cell},
        {"moved", false, PixelArea{1, 4, 2, 320, 240}, cell},
        {"other cells", false, area, CellShape{8, 16}},
        {"scaled", false, PixelArea{2, 3, 2, 640, 480}, cell},
    };
    const RgbPicture picture = demo_frame(300);
    LitPixels lit;
    lit.take(picture);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SixelEncoder encoder;
        std::string first, second;
        encoder.encode(lit, area, cell, first);
        encoder.encode(lit, area, cell, second);
        ASSERT_LT(decode_sixel(second).width, 320) << "the same picture again starts at the figure";
        if (c.invalidate) encoder.invalidate();
        std::string whole;
        encoder.encode(lit, c.area, c.cell, whole);
        const SixelImage img = decode_sixel(whole);
        EXPECT_EQ(img.width, (c.area.width_px + c.cell.width - 1) / c.cell.width * c.cell.width);
        EXPECT_EQ(img.height, (c.area.height_px + c.cell.height - 1) / c.cell.height * c.cell.height);
        EXPECT_EQ(whole.rfind("\x1b[" + std::to_string(c.area.top + 1) + ";" + std::to_string(c.area.left + 1) + "H\x1bP", 0), 0u);
    }
}

// The column right of the image (a row further down) and the row below it
// become black spaces as far as the screen reaches, and nothing else is written.
TEST(SixelMargin, PaintsTheCellsRightOfAndBelowTheImageBlack) {
    struct Case {
        const char* what;
        int left, top, image_cols, image_rows;
        int column_rows, row_cols;  // the margin expected; 0: none
    };
    constexpr int cols = 40, rows = 20;
    const Case cases[] = {
        {"inside the screen", 5, 2, 20, 10, 11, 20},
        {"its column the screen's last", 19, 2, 20, 10, 11, 20},
        {"touching the right edge", 20, 2, 20, 10, 0, 20},
        {"reaching the last row", 5, 10, 20, 10, 10, 0},
        {"filling the screen", 0, 0, cols, rows, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        append_image_margin(out, c.left, c.top, c.image_cols, c.image_rows, cols, rows, ColourDepth::palette256);
        CellScreen screen(cols, rows);
        screen.feed(out);
        ASSERT_TRUE(screen.ok) << screen.fault;
        int wrong = 0;
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < cols; ++x) {
                const bool column = c.column_rows > 0 && x == c.left + c.image_cols && y >= c.top && y < c.top + c.column_rows;
                const bool row = c.row_cols > 0 && y == c.top + c.image_rows && x >= c.left && x < c.left + c.row_cols;
                const CellScreen::Cell& cell = screen.at(x, y);
                wrong += (column || row) ? cell.glyph != " " || cell.bg != 0u : !cell.glyph.empty();
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(out.empty(), c.column_rows == 0 && c.row_cols == 0);
    }
}

}  // namespace
