// Cell frames as libvterm shows them: every lit pixel still visible and no
// dimmer than 90% of its level, no dot invented, and a frame sent as a
// difference ending up the same as one sent whole.

#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <vterm.h>
}

#include "host/terminal/encoders/cell_encoder.h"
#include "host/terminal/encoders/lit_pixels.h"
#include "tests/terminal/pictures.h"

using namespace rosette;
using namespace rosette::terminal;

namespace {

class Screen {
public:
    Screen(int cols, int rows) : vt_(vterm_new(rows, cols)) {
        // Braille glyphs arrive as three UTF-8 bytes; without this mode libvterm would not join
        // them into one character.
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        // libvterm wants the screen reset before its first use; the 1 asks for a hard reset.
        vterm_screen_reset(screen_, 1);
    }
    // Frees the screen layer too, so screen_ needs no release of its own.
    ~Screen() { vterm_free(vt_); }
    // A copy would free the same terminal twice.
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
    VTermScreenCell cell(int row, int col) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
        return c;
    }
    std::uint32_t fg(int row, int col) const { return rgb(cell(row, col).fg); }
    std::uint32_t bg(int row, int col) const { return rgb(cell(row, col).bg); }
    char32_t glyph(int row, int col) const {
        const auto ch = cell(row, col).chars[0];
        return ch == 0 ? U' ' : static_cast<char32_t>(ch);
    }

private:
    std::uint32_t rgb(VTermColor c) const {
        vterm_screen_convert_color_to_rgb(screen_, &c);
        return std::uint32_t{c.rgb.red} << 16 | std::uint32_t{c.rgb.green} << 8 | c.rgb.blue;
    }

    VTerm* vt_;
    VTermScreen* screen_;
};

// The dots a cell shows, in the encoder's bit order (see CellEncoder::Cell).
std::uint8_t dots_of(char32_t g, Glyphs glyphs) {
    // The low eight bits of U+2800 to U+28FF are the dots themselves; any other glyph shows none.
    if (glyphs == Glyphs::braille) return g >= 0x2800 && g <= 0x28FF ? static_cast<std::uint8_t>(g - 0x2800) : 0;
    // ASCII has two dots, one above the other: bit 0 is the upper, bit 1 the lower, and a colon
    // lights both.
    return g == '\'' ? 1 : g == '.' ? 2 : g == ':' ? 3 : 0;
}

bool dot_lit(std::uint8_t dots, int x, int y, Glyphs glyphs) {
    if (glyphs == Glyphs::ascii) return (dots >> y) & 1;
    // Indexed by column, then row. Braille numbers its bottom row last, hence 0x40 and 0x80 there:
    // x 1, y 3 is 0x80.
    static constexpr std::uint8_t bit[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};
    return (dots & bit[x][y]) != 0;
}

struct Size {
    int cols, rows;
};

TEST(CellFrames, EveryLitPixelStaysVisibleAndNoneIsInvented) {
    const Size sizes[] = {{80, 24}, {160, 50}, {20, 6}, {133, 37}, {300, 100}};
    struct Pic {
        const char* name;
        RgbPicture picture;
    };
    const Pic pictures[] = {{"sparse dots", sparse_dots()}, {"frame 300", demo_frame(300)}};
    for (const Glyphs glyphs : {Glyphs::braille, Glyphs::ascii, Glyphs::blocks}) {
        for (const ColourDepth depth : {ColourDepth::truecolor, ColourDepth::palette256}) {
            for (const Size size : sizes) {
                for (const Pic& pic : pictures) {
                    const char* glyph_names[] = {"braille ", "ascii ", "blocks "};
                    SCOPED_TRACE(testing::Message() << glyph_names[static_cast<int>(glyphs)]
                                                    << (depth == ColourDepth::truecolor ? "truecolor " : "256 ")
                                                    << size.cols << " x " << size.rows << " " << pic.name);
                    CellEncoder encoder(glyphs, depth);
                    encoder.set_layout(size.cols, size.rows, CellShape{1, 2});
                    std::string out;
                    encoder.encode(lit_pixels_of(pic.picture), out);
                    Screen screen(size.cols, size.rows);
                    screen.feed(out);
                    const CellArea a = encoder.area();
                    ASSERT_FALSE(a.too_small);
                    const int across = encoder.dots_across(), down = encoder.dots_down();
                    const int w = a.cols * across, h = a.rows * down;
                    // A half block's halves are its foreground and background, by the glyph.
                    auto half_rgb = [&](int dx, int dy) {
                        const int row = a.top + dy / down, col = a.left + dx / across;
                        const char32_t g = screen.glyph(row, col);
                        const bool top = dy % 2 == 0;
                        const bool fg = g == U'\u2588' || (top ? g == U'\u2580' : g == U'\u2584');
                        return fg ? screen.fg(row, col) : screen.bg(row, col);
                    };
                    auto lit = [&](int dx, int dy) {
                        if (dx < 0 || dy < 0 || dx >= w || dy >= h) return false;
                        if (glyphs == Glyphs::blocks) return half_rgb(dx, dy) != 0;
                        const int row = a.top + dy / down, col = a.left + dx / across;
                        return dot_lit(dots_of(screen.glyph(row, col), glyphs), dx % across, dy % down, glyphs);
                    };
                    auto level_at = [&](int dx, int dy) {
                        if (glyphs == Glyphs::blocks) return level_of(half_rgb(dx, dy));
                        return level_of(screen.fg(a.top + dy / down, a.left + dx / across));
                    };
                    int vanished = 0, dimmed = 0;
                    for (const LitPixel& p : lit_pixels(pic.picture)) {
                        // The dot that covers the pixel's centre.
                        const int gx = static_cast<int>((2 * p.x + 1) * w / 640), gy = static_cast<int>((2 * p.y + 1) * h / 400);
                        const bool seen = lit(gx, gy);
                        const bool bright = seen && level_at(gx, gy) * 10 >= level_of(p.rgb) * 9;
                        vanished += !seen;
                        dimmed += seen && !bright;
                    }
                    EXPECT_EQ(vanished, 0);
                    EXPECT_EQ(dimmed, 0);
                    int invented = 0;
                    for (int dy = 0; dy < h; ++dy) {
                        for (int dx = 0; dx < w; ++dx) {
                            if (!lit(dx, dy)) continue;
                            bool source = false;
                            for (int y = std::max(0, dy * 200 / h - 1); y <= std::min(199, (dy + 1) * 200 / h + 1) && !source; ++y) {
                                for (int x = std::max(0, dx * 320 / w - 1); x <= std::min(319, (dx + 1) * 320 / w + 1); ++x) {
                                    source |= pixel_at(pic.picture, x, y) != 0;
                                }
                            }
                            invented += !source;
                        }
                    }
                    EXPECT_EQ(invented, 0);
                    // Nothing outside the picture's area.
                    int outside = 0;
                    for (int row = 0; row < size.rows; ++row) {
                        for (int col = 0; col < size.cols; ++col) {
                            const bool inside = row >= a.top && row < a.top + a.rows && col >= a.left && col < a.left + a.cols;
                            outside += !inside && (screen.glyph(row, col) != U' ' || screen.bg(row, col) != 0);
                        }
                    }
                    EXPECT_EQ(outside, 0);
                }
            }
        }
    }
}

TEST(CellFrames, ADifferenceEndsAsTheWholeFrameWouldAndCostsLess) {
    for (const Glyphs glyphs : {Glyphs::braille, Glyphs::ascii}) {
        SCOPED_TRACE(glyphs == Glyphs::braille ? "braille" : "ascii");
        CellEncoder running(glyphs, ColourDepth::truecolor);
        running.set_layout(160, 50, CellShape{1, 2});
        Screen shown(160, 50);
        std::size_t last_bytes = 0;
        for (int frame = 100; frame <= 104; ++frame) {
            std::string out;
            running.encode(lit_pixels_of(demo_frame(frame)), out);
            shown.feed(out);
            last_bytes = out.size();
        }
        CellEncoder whole(glyphs, ColourDepth::truecolor);
        whole.set_layout(160, 50, CellShape{1, 2});
        std::string all;
        whole.encode(lit_pixels_of(demo_frame(104)), all);
        Screen fresh(160, 50);
        fresh.feed(all);
        int differ = 0;
        for (int row = 0; row < 50; ++row) {
            for (int col = 0; col < 160; ++col) {
                const bool blank = fresh.glyph(row, col) == U' ';
                differ += shown.glyph(row, col) != fresh.glyph(row, col) || (!blank && shown.fg(row, col) != fresh.fg(row, col));
            }
        }
        EXPECT_EQ(differ, 0);
        EXPECT_LT(last_bytes, all.size());

        std::string again;
        running.encode(lit_pixels_of(demo_frame(104)), again);  // the same picture: nothing to draw
        EXPECT_EQ(again.find('\xe2'), std::string::npos);
        EXPECT_LT(again.size(), 32u);
    }
}

TEST(CellFrames, ATooSmallTerminalShowsANoticeCentred) {
    for (const Size size : {Size{40, 3}, Size{12, 20}, Size{1, 1}}) {
        SCOPED_TRACE(testing::Message() << size.cols << " x " << size.rows);
        CellEncoder encoder(Glyphs::braille, ColourDepth::truecolor);
        encoder.set_layout(size.cols, size.rows, CellShape{1, 2});
        std::string out;
        encoder.encode(lit_pixels_of(demo_frame(300)), out);
        Screen screen(size.cols, size.rows);
        screen.feed(out);
        std::string row;
        for (int col = 0; col < size.cols; ++col) row += static_cast<char>(screen.glyph(size.rows / 2, col));
        EXPECT_NE(row.find(std::string("terminal too small").substr(0, static_cast<std::size_t>(size.cols))), std::string::npos) << row;
        EXPECT_EQ(out.find('\xe2'), std::string::npos);  // no picture
    }
}

// Sends each grey but black through the palette and back. For v = 100 the level must be at least
// 90 at both depths, and at most 140 with 256 colours.
TEST(PaletteColours, NeverDimmerThanNinetyPercentOfTheGrey) {
    for (const ColourDepth depth : {ColourDepth::palette256, ColourDepth::palette16}) {
        for (std::uint32_t v = 1; v < 256; ++v) {
            const std::uint32_t grey = v << 16 | v << 8 | v;
            const std::uint32_t shown = palette_rgb(palette_index_for(grey, depth));
            SCOPED_TRACE(testing::Message() << "grey " << v << (depth == ColourDepth::palette16 ? " in 16" : " in 256"));
            EXPECT_GE(level_of(shown) * 10u, v * 9u);
            if (depth == ColourDepth::palette256) {
                EXPECT_LE(level_of(shown), v + 40);  // and not far brighter
            }
        }
    }
}

}  // namespace
