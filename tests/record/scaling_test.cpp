// The recorder's --pixels: its sizes as a table, and the sharp filter's
// promise, read back from the picture it makes of a screen holding one dot.

#include "host/record/scaling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "host/record/options.h"
#include "machine/vga.h"

using namespace rosette;
using namespace rosette::record;

TEST(RecordScaling, SizeOfEachChoice) {
    struct Case {
        unsigned scale;
        PixelChoice pixels;
        int w, h;
    };
    for (const auto c : std::to_array<Case>({
             {1, PixelChoice::square, 320, 200},
             {3, PixelChoice::square, 960, 600},
             {1, PixelChoice::sharp, 320, 240},
             {2, PixelChoice::sharp, 640, 480},
             {5, PixelChoice::sharp, 1600, 1200},
             {16, PixelChoice::sharp, 5120, 3840},
             {1, PixelChoice::whole, 320, 200},   // 1.2 rows: 1
             {2, PixelChoice::whole, 640, 400},   // 2.4: 2
             {3, PixelChoice::whole, 960, 800},   // 3.6: 4
             {4, PixelChoice::whole, 1280, 1000}, // 4.8: 5
             {5, PixelChoice::whole, 1600, 1200},
             {8, PixelChoice::whole, 2560, 2000}, // 9.6: 10
         })) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " " << pixel_choice_name(c.pixels));
        const Geometry g = geometry_of(c.scale, c.pixels);
        EXPECT_EQ(g.width(), c.w);
        EXPECT_EQ(g.height(), c.h);
        EXPECT_EQ(g.aspect, c.pixels != PixelChoice::square);
    }
}

namespace {

// The screen's one dot at (x, y), white, in mode 0Dh.
Frame one_dot(Vga& vga, int x, int y) {
    vga.set_mode_0d();
    vga.write8(static_cast<std::uint16_t>(y * 40 + x / 8), static_cast<std::uint8_t>(0x80u >> (x % 8)));
    return Frame(vga, 0, 1);
}

Colours greys() {
    Colours c{};
    for (std::size_t v = 0; v < c.size(); ++v) {
        const auto g = static_cast<std::uint8_t>(85 * std::popcount(v & 7u));
        c[v] = {g, g, g};
    }
    return c;
}

}  // namespace

// A dot moved down by one screen row keeps its light within 3% where a row
// spans 3 output rows or more, 8% below that (16 grey levels included), and
// its light is centred where the row's centre is, within an output row.
TEST(RecordScaling, SharpDotKeepsItsLightAsItMoves) {
    for (const unsigned scale : {1u, 2u, 3u, 4u, 7u}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        const Geometry g = geometry_of(scale, PixelChoice::sharp);
        Scaler scaler(g);
        const double span = g.height() / 200.0;
        const double bound = span >= 3 ? 0.03 : 0.08;
        std::vector<double> sums;
        for (int y = 90; y <= 110; ++y) {
            Vga vga;
            Picture p;
            scaler.capture(one_dot(vga, 160, y), greys(), p);
            double sum = 0, centre = 0;
            for (int yy = 0; yy < p.height; ++yy)
                for (int x = 0; x < p.width; ++x) {
                    const double light = p.colours[p.values[static_cast<std::size_t>(yy * p.width + x)]][0];
                    sum += light;
                    centre += light * (yy + 0.5);
                }
            ASSERT_GT(sum, 0) << "row " << y;
            EXPECT_NEAR(centre / sum, (y + 0.5) * span, 1.0) << "row " << y;
            sums.push_back(sum);
        }
        double mean = 0;
        for (const double s : sums) mean += s / static_cast<double>(sums.size());
        EXPECT_NEAR(mean, 255.0 * scale * span, 255.0 * scale * span * bound);
        for (std::size_t k = 0; k < sums.size(); ++k) EXPECT_NEAR(sums[k], mean, mean * bound) << "row " << 90 + k;
    }
}

// Where 240 rows a unit of scale are whole rows of each screen row, and for
// whole, nothing is filtered: only the screen's own colours.
TEST(RecordScaling, ExactWhereWholeNumbersFit) {
    struct Case {
        unsigned scale;
        PixelChoice pixels;
        int rows;  // output rows of each screen row
    };
    for (const auto c : std::to_array<Case>({{5, PixelChoice::sharp, 6}, {10, PixelChoice::sharp, 12},
                                             {3, PixelChoice::whole, 4}, {2, PixelChoice::square, 2}})) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " " << pixel_choice_name(c.pixels));
        Scaler scaler(geometry_of(c.scale, c.pixels));
        Vga vga;
        Picture p;
        scaler.capture(one_dot(vga, 100, 50), greys(), p);
        int lit = 0, wrong = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const bool want = x / static_cast<int>(c.scale) == 100 && y / c.rows == 50;
                const auto& colour = p.colours[p.values[static_cast<std::size_t>(y * p.width + x)]];
                lit += colour[0] != 0;
                wrong += (colour[0] == 255) != want || (colour[0] != 0 && colour[0] != 255);
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(lit, static_cast<int>(c.scale) * c.rows);
    }
}

TEST(RecordScaling, AspectAndPixelsTogether) {
    struct Case {
        std::vector<const char*> args;
        PixelChoice pixels;
    };
    for (const auto& c : std::vector<Case>{
             {{}, PixelChoice::square},
             {{"--aspect"}, PixelChoice::sharp},
             {{"--pixels", "sharp"}, PixelChoice::sharp},
             {{"--pixels=whole"}, PixelChoice::whole},
             {{"--aspect", "--pixels", "whole"}, PixelChoice::whole},
             {{"--pixels", "square"}, PixelChoice::square},
         }) {
        std::vector<const char*> argv{"rosette-record", "--frames", "1", "--out", "a.png"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(argv.begin(), argv.end())));
        const auto parsed = parse_options(static_cast<int>(argv.size()), argv.data());
        ASSERT_TRUE(std::holds_alternative<Options>(parsed));
        const Options& o = std::get<Options>(parsed);
        EXPECT_EQ(o.pixels, c.pixels);
        EXPECT_EQ(o.aspect, c.pixels != PixelChoice::square);
    }
}

// --look crt at --scale 4 --aspect (960 rows): each of the 400 scan lines
// brightest at its centre row with a dark gap to the next, and the three
// greys in their order on every line.
TEST(RecordScaling, CrtLookFourHundredLinesAndTheGreysInOrder) {
    for (const PixelChoice pixels : {PixelChoice::sharp, PixelChoice::whole}) {
        SCOPED_TRACE(pixel_choice_name(pixels));
        Vga vga;
        vga.set_mode_0d();
        // Three bars down the screen: values 1, 3 and 7, grey 85, 170 and 255.
        for (const auto& [mask, from] : std::to_array<std::pair<std::uint8_t, int>>({{1, 0}, {2, 14}, {4, 27}})) {
            vga.write_port(0x3C4, 0x02);
            vga.write_port(0x3C5, mask);
            for (int y = 0; y < 200; ++y)
                for (int b = from; b < 40; ++b) vga.write8(static_cast<std::uint16_t>(y * 40 + b), 0xFF);
        }
        Scaler scaler(geometry_of(4, pixels), Look::crt);
        Picture p;
        scaler.capture(Frame(vga, 0, 1), greys(), p);
        ASSERT_GE(p.height, 800);
        const auto light = [&](int x, int y) { return p.colours[p.values[static_cast<std::size_t>(y * p.width + x)]][0]; };
        const auto bar = [&](int n) { return (std::array<int, 3>{56, 160, 270})[static_cast<std::size_t>(n)] * 4; };
        int lines = 0;
        for (int k = 0; k < crt_look::scan_lines; ++k) {
            const int centre = crt_look::centre_row(k, p.height);
            const int next = k + 1 < crt_look::scan_lines ? crt_look::centre_row(k + 1, p.height) : p.height;
            int dark = 255;
            for (int y = centre + 1; y < next; ++y) dark = std::min(dark, int{light(bar(2), y)});
            if (next == p.height) dark = 0;
            const bool ok = light(bar(2), centre) >= 200 && dark * 2 < light(bar(2), centre) &&
                            light(bar(0), centre) < light(bar(1), centre) && light(bar(1), centre) < light(bar(2), centre);
            if (!ok) {
                ADD_FAILURE() << "line " << k << " at row " << centre << ": " << int{light(bar(0), centre)} << " < "
                              << int{light(bar(1), centre)} << " < " << int{light(bar(2), centre)} << ", gap " << dark;
                break;
            }
            ++lines;
        }
        EXPECT_EQ(lines, crt_look::scan_lines);
    }
}
