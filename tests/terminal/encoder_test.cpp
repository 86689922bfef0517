// Sixel and kitty frames decoded back to pixels: sixel by a plain decoder
// written here, kitty by zlib.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include <zlib.h>

#include "host/terminal/encoders/cell_encoder.h"
#include "host/terminal/encoders/colours.h"
#include "host/terminal/encoders/kitty_encoder.h"
#include "host/terminal/encoders/lit_pixels.h"
#include "host/terminal/encoders/sixel_encoder.h"
#include "tests/terminal/cell_screen.h"
#include "tests/terminal/sixel_decode.h"
#include "tests/terminal/pictures.h"

using namespace rosette;
using namespace rosette::terminal;

namespace {

// The pictures every sixel test runs over: the program's own frames and ones made to show a fault.
struct NamedPicture {
    const char* name;
    RgbPicture picture;
};
std::vector<NamedPicture> sixel_pictures() {
    RgbPicture dense{};
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; ++x) set_pixel(dense, x, y, (x ^ y) & 1 ? 0xFFFFFF : 0x555555);
    }
    RgbPicture full{};
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; ++x) set_pixel(full, x, y, 0xAAAAAA);
    }
    return {{"sparse dots", sparse_dots()}, {"frame 300", demo_frame(300)}, {"black", RgbPicture{}}, {"dense", dense}, {"no black", full}};
}

// A frame decoded over the last one: every pixel of the declared area is the
// model's colour, black included, whatever the last frame left there; the
// area is whole cells, black beyond the picture.
TEST(SixelEncoder, EachFrameIsOpaqueAndExactOverTheLastAtEveryScale) {
    const std::vector<NamedPicture> pictures = sixel_pictures();
    for (const CellShape cell : {CellShape{10, 20}, CellShape{7, 13}}) {
        for (int scale : {1, 2, 3}) {
            SixelEncoder encoder;
            const PixelArea area{scale, 2, 1, 320 * scale, 240 * scale};
            const int width = (320 * scale + cell.width - 1) / cell.width * cell.width;
            const int height = (240 * scale + cell.height - 1) / cell.height * cell.height;
            std::vector<std::uint32_t> shown;  // the terminal's picture: percent colours, as the registers hold them
            for (std::size_t i = 0; i < pictures.size() * 2; ++i) {
                const NamedPicture& c = pictures[(i * 3) % pictures.size()];  // every picture follows several others
                SCOPED_TRACE(testing::Message() << c.name << " at scale " << scale << " in cells of " << cell.width << " x "
                                                << cell.height << ", frame " << i);
                std::string out;
                encoder.encode(lit_pixels_of(c.picture), area, cell, out);
                const SixelImage img = decode_sixel(out);
                EXPECT_TRUE(img.ok);
                ASSERT_EQ(img.width, width);
                ASSERT_EQ(img.height, height);
                shown.resize(static_cast<std::size_t>(width * height), 0x123456);  // the first frame's "last one": not black
                int wrong = 0;
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        const int reg = img.get(x, y);
                        std::uint32_t& px = shown[static_cast<std::size_t>(y * width + x)];
                        if (reg >= 0) px = img.registers.count(reg) ? img.registers.at(reg) : 0xFFFFFFFF;
                        const bool inside = x < 320 * scale && y < 240 * scale;
                        wrong += px != (inside ? percent_rgb(pixel_at(c.picture, x / scale, y * 200 / (240 * scale))) : 0);
                    }
                }
                EXPECT_EQ(wrong, 0);
            }
        }
    }
}

// Nothing under the picture is erased first (an erase deletes the terminal's
// last image, and shows an empty frame where updates are not synchronised).
// The encoder knows whether the terminal still shows what it sent last: the
// same pixels again, at the same place, need no frame; other pixels, or any
// after the terminal's picture became unknown, do.
TEST(SixelEncoder, KnowsWhetherTheLastFrameSentIsStillShown) {
    SixelEncoder encoder;
    LitPixels first, second;
    first.take(demo_frame(300));
    second.take(demo_frame(301));
    const PixelArea area{1, 0, 0, 320, 240};
    EXPECT_FALSE(encoder.shows(first)) << "nothing sent yet";
    std::string out;
    encoder.encode(first, area, CellShape{10, 20}, out);
    EXPECT_TRUE(encoder.shows(first));
    EXPECT_FALSE(encoder.shows(second));
    encoder.invalidate();
    EXPECT_FALSE(encoder.shows(first));
}

TEST(SixelEncoder, DrawsAtThePlaceWithoutErasingFirst) {
    SixelEncoder encoder;
    std::string out;
    encoder.encode(lit_pixels_of(sparse_dots()), PixelArea{1, 5, 3, 320, 240}, CellShape{10, 20}, out);
    EXPECT_EQ(out.rfind("\x1b[4;6H\x1bP", 0), 0u) << out.substr(0, 16);
    EXPECT_EQ(out.find("\x1b["), 0u);
    EXPECT_EQ(out.find("\x1b[", 1), std::string::npos);  // no other control sequence
    EXPECT_TRUE(out.ends_with("\x1b\\"));
}

// Some terminals (Konsole) drop a colour definition or selection that a
// graphics new line or carriage return directly follows.
TEST(SixelEncoder, NoColourSequenceIsDirectlyFollowedByANewLineOrReturn) {
    for (const NamedPicture& c : sixel_pictures()) {
        for (int scale : {1, 2}) {
            SCOPED_TRACE(testing::Message() << c.name << " at scale " << scale);
            SixelEncoder encoder;
            std::string out;
            // Cells 13 high: a short last band.
            encoder.encode(lit_pixels_of(c.picture), PixelArea{scale, 0, 0, 320 * scale, 240 * scale}, CellShape{7, 13}, out);
            const std::size_t begin = out.find('"');
            ASSERT_NE(begin, std::string::npos);
            bool in_colour = false;
            int faults = 0;
            for (std::size_t i = begin; i < out.size(); ++i) {
                const char ch = out[i];
                if (ch == '#') {
                    in_colour = true;
                } else if (ch == '-' || ch == '$') {
                    faults += in_colour;
                } else if (ch >= '?' && ch <= '~') {
                    in_colour = false;  // sixel data
                }
            }
            EXPECT_EQ(faults, 0);
        }
    }
}

TEST(SixelEncoder, TheProgramsFramesStayWithinEightKilobytes) {
    SixelEncoder encoder;
    std::size_t largest = 0;
    for (int frames = 0; frames <= 700; frames += 50) {
        std::string out;
        encoder.encode(lit_pixels_of(demo_frame(frames)), PixelArea{1, 0, 0, 320, 240}, CellShape{10, 20}, out);
        largest = std::max(largest, out.size());
    }
    EXPECT_LE(largest, 8192u);
}

}  // namespace

namespace {

// The kitty frame's payload: the chunks' base64 joined, decoded and inflated.
std::vector<unsigned char> kitty_pixels(const std::string& out, std::string& first_keys) {
    std::string b64;
    for (std::size_t at = out.find("\x1b_G"); at != std::string::npos; at = out.find("\x1b_G", at + 1)) {
        const std::size_t semi = out.find(';', at), end = out.find("\x1b\\", at);
        if (first_keys.empty()) first_keys = out.substr(at + 3, semi - at - 3);
        b64 += out.substr(semi + 1, end - semi - 1);
        EXPECT_LE(end - semi - 1, 4096u);
    }
    std::vector<unsigned char> deflated;
    std::uint32_t v = 0;
    int bits = 0;
    for (const char c : b64) {
        if (c == '=') break;
        const std::size_t d = std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/").find(c);
        v = v << 6 | static_cast<std::uint32_t>(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            deflated.push_back(static_cast<unsigned char>(v >> bits));
        }
    }
    std::vector<unsigned char> pixels(screen_rgb_bytes + 1);
    uLongf size = static_cast<uLongf>(pixels.size());
    EXPECT_EQ(uncompress(pixels.data(), &size, deflated.data(), static_cast<uLong>(deflated.size())), Z_OK);
    pixels.resize(size);
    return pixels;
}

TEST(KittyEncoder, EveryPixelExactAndPlacedOverTheArea) {
    for (const int frames : {0, 1, 300, 700}) {
        SCOPED_TRACE(frames);
        const RgbPicture picture = demo_frame(frames);
        KittyEncoder encoder;
        std::string out;
        encoder.encode(lit_pixels_of(picture), CellArea{13, 0, 133, 50, false}, out);
        EXPECT_EQ(out.rfind("\x1b[1;14H", 0), 0u);
        std::string keys;
        const std::vector<unsigned char> pixels = kitty_pixels(out, keys);
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), picture.begin(), picture.end()));
        EXPECT_NE(keys.find("s=320,v=200"), std::string::npos) << keys;
        EXPECT_NE(keys.find("c=133,r=50"), std::string::npos) << keys;
        EXPECT_NE(keys.find("i=1,p=1"), std::string::npos) << keys;  // the same image each frame: replaced, not piled up
    }
}

// Drawn from the lit pixels, the picture kept in the encoder is each frame's
// whole: the last frame's pixels go dark where this one has none, a black
// frame after a lit one included.
TEST(KittyEncoder, FromTheLitPixelsEachFrameIsThePictureItself) {
    std::vector<RgbPicture> pictures{demo_frame(300), demo_frame(301), RgbPicture{}, sparse_dots(), demo_frame(5)};
    KittyEncoder encoder;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(i);
        LitPixels lit;
        lit.take(pictures[i]);
        std::string out;
        ASSERT_TRUE(encoder.encode(lit, CellArea{0, 0, 64, 20, false}, out));
        std::string keys;
        const std::vector<unsigned char> pixels = kitty_pixels(out, keys);
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), pictures[i].begin(), pictures[i].end()));
        std::string again;
        EXPECT_FALSE(encoder.encode(lit, CellArea{0, 0, 64, 20, false}, again, KittyEncoder::Send::if_changed));
    }
}

// The deflater's own cases: no zeros at all, every byte value (literals of
// both code lengths), zero runs of every length around a match's 258 and
// ending the picture, and nothing but zeros.
TEST(KittyEncoder, EveryPictureInflatesBackExactly) {
    std::vector<NamedPicture> pictures = sixel_pictures();
    RgbPicture bytes{};
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<std::uint8_t>(seed >> 16);
    }
    pictures.push_back({"every byte", bytes});
    RgbPicture runs{};
    for (std::size_t at = 0, gap = 1; at < runs.size(); at += gap + 1, gap = gap % 300 + 1) runs[at] = static_cast<std::uint8_t>(gap);
    runs.back() = 0;
    pictures.push_back({"zero runs of every length", runs});
    for (const NamedPicture& c : pictures) {
        SCOPED_TRACE(c.name);
        KittyEncoder encoder;
        std::string out;
        encoder.encode(lit_pixels_of(c.picture), CellArea{0, 0, 64, 20, false}, out);
        std::string keys;
        const std::vector<unsigned char> pixels = kitty_pixels(out, keys);
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), c.picture.begin(), c.picture.end()));
    }
}

}  // namespace

namespace {

TEST(Colours, BlackScreenPaintsEveryCellWithoutErasing) {
    struct Case {
        int cols, rows;
        ColourDepth depth;
    };
    for (const Case c : std::to_array<Case>({{80, 24, ColourDepth::palette16},
                                            {133, 41, ColourDepth::palette256},
                                            {1, 1, ColourDepth::truecolor},
                                            {300, 90, ColourDepth::truecolor}})) {
        SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows << " depth " << static_cast<int>(c.depth));
        CellScreen screen(c.cols, c.rows);
        std::string out;
        append_black_screen(out, c.cols, c.rows, c.depth);
        screen.feed(out);
        EXPECT_TRUE(screen.ok) << screen.fault;
        int wrong = 0;
        for (const CellScreen::Cell& cell : screen.cells) wrong += cell.glyph != " " || cell.bg != 0u;
        EXPECT_EQ(wrong, 0);
        EXPECT_FALSE(screen.bg.has_value()) << "the attributes are left reset";
        EXPECT_TRUE(out.ends_with("\x1b[0m"));
    }
    std::string none;
    append_black_screen(none, 0, 24, ColourDepth::palette16);
    EXPECT_TRUE(none.empty());
}

}  // namespace

namespace {

// The program's three greys, as the terminal shows them at each depth: three
// different colours, in order, far enough apart to tell at a glance.
TEST(Colours, TheThreeGreysStayApartAtEveryDepth) {
    constexpr std::uint32_t greys[] = {0x555555, 0xAAAAAA, 0xFFFFFF};
    struct Case {
        ColourDepth depth;
        std::array<const char*, 3> sgr;
    };
    for (const Case c : std::to_array<Case>({
             {ColourDepth::palette16, {"\x1b[90m", "\x1b[37m", "\x1b[97m"}},
             {ColourDepth::palette256, {"\x1b[38;5;240m", "\x1b[38;5;248m", "\x1b[38;5;231m"}},
             {ColourDepth::truecolor, {"\x1b[38;2;85;85;85m", "\x1b[38;2;170;170;170m", "\x1b[38;2;255;255;255m"}}})) {
        SCOPED_TRACE(testing::Message() << "depth " << static_cast<int>(c.depth));
        int last_level = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            std::string sgr;
            append_colour(sgr, greys[i], c.depth);
            EXPECT_EQ(sgr, c.sgr[i]);
            const std::uint32_t shown =
                c.depth == ColourDepth::truecolor ? greys[i] : palette_rgb(palette_index_for(greys[i], c.depth));
            EXPECT_EQ(shown >> 16, shown & 0xFF) << "a grey";
            EXPECT_GE(static_cast<int>(level_of(shown)), last_level + 24) << std::hex << shown;
            last_level = level_of(shown);
        }
    }
}

// What a cell frame leaves on a terminal without background-colour erase:
// every cell of the screen black by its own attributes, after a full repaint
// and after the differences that follow it, and each cell the encoder's.
TEST(CellEncoder, EveryCellIsPaintedBlackAndStaysSo) {
    struct Case {
        Glyphs glyphs;
        ColourDepth depth;
        int cols, rows;
    };
    for (const Case c : std::to_array<Case>({{Glyphs::braille, ColourDepth::palette16, 80, 24},
                                            {Glyphs::braille, ColourDepth::palette256, 133, 41},
                                            {Glyphs::ascii, ColourDepth::truecolor, 81, 25},
                                            {Glyphs::blocks, ColourDepth::palette16, 80, 25},
                                            {Glyphs::blocks, ColourDepth::truecolor, 133, 41},
                                            {Glyphs::braille, ColourDepth::palette16, 12, 5}})) {  // too small: the notice
        SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows << " depth " << static_cast<int>(c.depth));
        CellEncoder encoder(c.glyphs, c.depth);
        encoder.set_layout(c.cols, c.rows, CellShape{1, 2});
        CellScreen screen(c.cols, c.rows);
        for (int frame = 200; frame < 204; ++frame) {
            std::string out;
            encoder.encode(lit_pixels_of(demo_frame(frame)), out);
            screen.feed(out);
            ASSERT_TRUE(screen.ok) << screen.fault;
            int not_black = 0, wrong = 0;
            for (const CellScreen::Cell& cell : screen.cells) {
                // A half block's lower or upper half may be a colour of the picture.
                not_black += cell.glyph.empty() || (c.glyphs == Glyphs::blocks ? !cell.bg.has_value() : cell.bg != 0u);
            }
            EXPECT_EQ(not_black, 0) << "frame " << frame;
            const CellArea& area = encoder.area();
            if (area.too_small) continue;
            const std::vector<CellEncoder::Cell> cells = encoder.cells();
            for (int row = 0; row < area.rows; ++row) {
                for (int col = 0; col < area.cols; ++col) {
                    const CellEncoder::Cell& want = cells[static_cast<std::size_t>(row * area.cols + col)];
                    const CellScreen::Cell& got = screen.at(area.left + col, area.top + row);
                    const auto shown = [&](std::uint32_t rgb) {
                        return c.depth == ColourDepth::truecolor ? rgb : palette_rgb(palette_index_for(rgb, c.depth));
                    };
                    if (c.glyphs == Glyphs::blocks) {
                        // Each half its own colour; where the two cannot both show, both the brighter.
                        const Halves seen = halves_of(got);
                        const std::uint32_t top = want.dots & 1 ? shown(want.rgb) : 0, bottom = want.dots & 2 ? shown(want.lower_rgb) : 0;
                        const std::uint32_t brighter = level_of(want.rgb) >= level_of(want.lower_rgb) ? top : bottom;
                        wrong += !seen.ok || !(seen == Halves{top, bottom} || (want.dots == 3 && seen == Halves{brighter, brighter}));
                    } else {
                        wrong += want.dots == 0 ? got.glyph != " " : got.glyph == " " || got.fg != shown(want.rgb);
                    }
                }
            }
            EXPECT_EQ(wrong, 0) << "frame " << frame;
        }
        std::string again;
        encoder.encode(lit_pixels_of(demo_frame(203)), again);
        EXPECT_EQ(again, "") << "the same picture again: nothing at all";
    }
}

}  // namespace

namespace {

// Each dot max-pooled over its pixels by brute force, every pixel of every
// dot visited: what the encoder's cells must equal whatever way it finds them.
std::vector<CellEncoder::Cell> pooled_cells(const RgbPicture& picture, const CellEncoder& encoder, bool halves) {
    const CellArea& a = encoder.area();
    const int across = encoder.dots_across(), down = encoder.dots_down();
    const int w = a.cols * across, h = a.rows * down;
    static constexpr std::uint8_t braille[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};
    std::vector<CellEncoder::Cell> cells(static_cast<std::size_t>(a.cols * a.rows));
    std::vector<std::uint32_t> best(cells.size(), 0), lower(cells.size(), 0);
    for (int dy = 0; dy < h; ++dy) {
        const auto [y0, y1] = pixels_of_dot(dy, h, screen_height);
        for (int dx = 0; dx < w; ++dx) {
            const auto [x0, x1] = pixels_of_dot(dx, w, screen_width);
            std::uint32_t dot = 0;
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    const std::uint32_t rgb = pixel_at(picture, x, y);
                    if (rgb != 0) dot = std::max(dot, std::uint32_t{level_of(rgb)} << 24 | rgb);
                }
            }
            if (dot == 0) continue;
            const std::size_t at = static_cast<std::size_t>(dy / down * a.cols + dx / across);
            cells[at].dots |= across == 2 ? braille[dx % 2][dy % 4] : static_cast<std::uint8_t>(1u << (dy % 2));
            if (halves && dy % 2 == 1) {  // the lower half's own brightest
                lower[at] = std::max(lower[at], dot);
                cells[at].lower_rgb = lower[at] & 0xFFFFFF;
            } else {
                best[at] = std::max(best[at], dot);
                cells[at].rgb = best[at] & 0xFFFFFF;
            }
        }
    }
    return cells;
}

// Frames that show a fault at once: the program's own, one lit everywhere
// (every cell changes), and black (every lit cell goes dark).
std::vector<RgbPicture> cell_frames() {
    RgbPicture dense{};
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; ++x) set_pixel(dense, x, y, (x * 7 + y * 3) % 5 == 0 ? 0xFFFFFF : (x + y) % 3 ? 0 : 0x555555);
    }
    return {demo_frame(200), demo_frame(201), sparse_dots(), dense, RgbPicture{}, demo_frame(202), demo_frame(300)};
}

// A run of frames, each sent as the difference from the last (after a
// repaint in the middle, as after a stop), shows on the screen what each
// frame sent whole would, and each frame's cells are the brute-force pooling,
// at sizes that shrink and that enlarge the picture.
TEST(CellEncoder, DifferencesShowWhatWholeFramesWouldAndPoolEveryDot) {
    struct Case {
        Glyphs glyphs;
        ColourDepth depth;
        int cols, rows;
        CellShape cell;
    };
    const std::vector<RgbPicture> frames = cell_frames();
    for (const Case c : std::to_array<Case>({{Glyphs::braille, ColourDepth::truecolor, 160, 50, {1, 2}},
                                            {Glyphs::braille, ColourDepth::palette256, 640, 200, {8, 16}},
                                            {Glyphs::braille, ColourDepth::palette16, 80, 24, {1, 2}},
                                            {Glyphs::ascii, ColourDepth::truecolor, 81, 25, {1, 2}},
                                            {Glyphs::ascii, ColourDepth::palette16, 400, 160, {9, 18}},
                                            {Glyphs::braille, ColourDepth::truecolor, 20, 6, {1, 2}},
                                            // The picture from the first column and row to the last: no move may lean on
                                            // where the cursor is after the last column, nor a line feed scroll.
                                            {Glyphs::braille, ColourDepth::truecolor, 40, 15, {1, 2}},
                                            {Glyphs::ascii, ColourDepth::palette256, 40, 15, {1, 2}},
                                            {Glyphs::blocks, ColourDepth::truecolor, 40, 15, {1, 2}},
                                            {Glyphs::braille, ColourDepth::truecolor, 333, 97, {7, 15}},
                                            {Glyphs::blocks, ColourDepth::palette16, 80, 25, {8, 16}},
                                            {Glyphs::blocks, ColourDepth::palette16, 128, 48, {8, 16}},
                                            {Glyphs::blocks, ColourDepth::palette256, 640, 200, {8, 16}},  // pixel rows enlarged
                                            {Glyphs::blocks, ColourDepth::truecolor, 81, 25, {1, 2}},
                                            {Glyphs::blocks, ColourDepth::truecolor, 20, 6, {1, 2}}})) {
        const char* glyph_names[] = {"braille ", "ascii ", "blocks "};
        SCOPED_TRACE(testing::Message() << glyph_names[static_cast<int>(c.glyphs)] << c.cols << " x " << c.rows
                                        << " depth " << static_cast<int>(c.depth));
        CellEncoder running(c.glyphs, c.depth);
        running.set_layout(c.cols, c.rows, c.cell);
        ASSERT_FALSE(running.area().too_small);
        CellScreen shown(c.cols, c.rows);
        for (std::size_t f = 0; f < frames.size() * 2; ++f) {
            SCOPED_TRACE(testing::Message() << "frame " << f);
            const RgbPicture& picture = frames[f % frames.size()];
            if (f == frames.size() + 2) running.invalidate();
            std::string step;
            running.encode(lit_pixels_of(picture), step);
            shown.feed(step);
            ASSERT_TRUE(shown.ok) << shown.fault;
            EXPECT_TRUE(running.cells() == pooled_cells(picture, running, c.glyphs == Glyphs::blocks));

            CellEncoder whole(c.glyphs, c.depth);
            whole.set_layout(c.cols, c.rows, c.cell);
            std::string all;
            whole.encode(lit_pixels_of(picture), all);
            CellScreen fresh(c.cols, c.rows);
            fresh.feed(all);
            int differ = 0;
            for (std::size_t i = 0; i < fresh.cells.size(); ++i) {
                const CellScreen::Cell &a = shown.cells[i], &b = fresh.cells[i];
                if (c.glyphs == Glyphs::blocks) {
                    differ += !(halves_of(a) == halves_of(b));  // what shows: █ over any background
                } else {
                    differ += a.glyph != b.glyph || a.bg != b.bg || (b.glyph != " " && a.fg != b.fg);
                }
            }
            EXPECT_EQ(differ, 0);
        }
    }
}

}  // namespace

namespace {

// The program's greys in every pair of halves, at each depth: each half its
// own grey, except in 16 colours, where a background is one of the first 8
// (the Linux console shows 100-107 as 40-47): there 85 over 255 shows as
// 255 twice, so that neither dot vanishes nor dims. The greys are indexes
// 8, 7 and 15 there, which the console's palette holds as 85, 170 and 255.
TEST(CellEncoder, HalfBlocksShowEachPairOfGreys) {
    constexpr std::array<std::uint32_t, 4> greys{0, 0x555555, 0xAAAAAA, 0xFFFFFF};
    constexpr std::array<unsigned, 4> index16{0, 8, 7, 15};
    for (const ColourDepth depth : {ColourDepth::palette16, ColourDepth::palette256, ColourDepth::truecolor}) {
        SCOPED_TRACE(testing::Message() << "depth " << static_cast<int>(depth));
        // 267 x 100 cells at 1:2: a dot row for each pixel row, so pixel rows 2k and 2k + 1 are cell row k's halves.
        CellEncoder encoder(Glyphs::blocks, depth);
        encoder.set_layout(267, 100, CellShape{1, 2});
        ASSERT_EQ(encoder.area().rows, 100);
        RgbPicture picture{};
        for (std::size_t pair = 0; pair < 16; ++pair) {
            for (int x = 0; x < screen_width; ++x) {
                set_pixel(picture, x, static_cast<int>(4 * pair), greys[pair / 4]);
                set_pixel(picture, x, static_cast<int>(4 * pair + 1), greys[pair % 4]);
            }
        }
        std::string out;
        encoder.encode(lit_pixels_of(picture), out);
        CellScreen screen(267, 100);
        screen.feed(out);
        ASSERT_TRUE(screen.ok) << screen.fault;
        for (std::size_t pair = 0; pair < 16; ++pair) {
            std::size_t top = pair / 4, bottom = pair % 4;
            if (depth == ColourDepth::palette16 && top != 0 && bottom != 0 && index16[top] >= 8 && index16[bottom] >= 8 && top != bottom) {
                top = bottom = std::max(top, bottom);
            }
            const auto shown = [&](std::size_t g) {
                if (g == 0) return std::uint32_t{0};
                return depth == ColourDepth::palette16    ? palette_rgb(index16[g])
                       : depth == ColourDepth::palette256 ? palette_rgb(palette_index_for(greys[g], depth))
                                                          : greys[g];
            };
            SCOPED_TRACE(testing::Message() << std::hex << greys[pair / 4] << " over " << greys[pair % 4]);
            int wrong = 0;
            const CellArea& a = encoder.area();
            for (int col = a.left; col < a.left + a.cols; ++col) {
                wrong += !(halves_of(screen.at(col, a.top + static_cast<int>(2 * pair))) == Halves{shown(top), shown(bottom)});
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

}  // namespace

namespace {

// The lit pixels read from the planes are the scanned-out picture's, in row
// order, on the program's frames and under palettes that black out a pixel
// value or light value 0 everywhere; both match a plain walk of the picture.
TEST(LitPixels, FromThePlanesAreThoseOfTheScannedOutPicture) {
    struct Case {
        const char* name;
        int frames;
        int dac_index;  // -1: the program's palette as it is
        Rgb6 colour;
    };
    for (const Case c : std::to_array<Case>({{"frame 0", 0, -1, {}},
                                            {"frame 1", 1, -1, {}},
                                            {"frame 3", 3, -1, {}},
                                            {"frame 100", 100, -1, {}},
                                            {"frame 300", 300, -1, {}},
                                            {"frame 701", 701, -1, {}},
                                            {"value 0 lit", 300, 0, {10, 20, 30}},
                                            {"pixel value 4 blacked out", 300, 4, {}}})) {
        SCOPED_TRACE(c.name);
        MachineHost host;
        Machine machine(host);
        Demo demo(machine);
        demo.start_up();
        for (int i = 0; i < c.frames; ++i) demo.frame();
        if (c.dac_index >= 0) {
            machine.out8(0x3C8, static_cast<std::uint8_t>(c.dac_index));
            for (const std::uint8_t v : {c.colour.r, c.colour.g, c.colour.b}) machine.out8(0x3C9, v);
        }
        RgbPicture picture{};
        machine.vga().scan_out(picture);
        LitPixels from_planes, from_picture;
        from_planes.take(machine.screen());
        from_picture.take(picture);
        std::vector<LitPixels::Pixel> plain;
        for (const LitPixel& p : lit_pixels(picture)) {
            plain.push_back({static_cast<std::uint32_t>(p.y * screen_width + p.x), p.rgb});
        }
        EXPECT_EQ(plain.empty(), c.frames == 0);
        EXPECT_TRUE(from_picture.pixels() == plain);
        EXPECT_TRUE(from_planes.pixels() == plain) << from_planes.pixels().size() << " pixels, not " << plain.size();
    }
}

}  // namespace
