// The one decoder of the planes, through the frame a host is handed: where a
// plane byte's pixels land and what values they take, against literal tables.

#include "machine/host_view.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <map>
#include <utility>
#include <vector>

#include "machine/machine.h"

using namespace rosette;

namespace {

struct Lit {
    std::size_t x;  // within the block, from the left
    unsigned value;
};

// The fields must agree with each other: offset is block * 8 + block_byte, and lit and eight
// describe the same pixels. For the centre, 4020 is 502 * 8 + 4; byte 81h lights its first and
// last pixels, 4 * 8 + 0 = 32 and 4 * 8 + 7 = 39, and planes 0 to 2 give the value 1 + 2 + 4 = 7.
struct Case {
    const char* what;
    std::uint16_t offset;  // the plane byte written
    std::uint8_t map_mask;
    std::uint8_t byte;
    std::size_t block;
    std::size_t block_byte;  // the byte of the block it is
    std::vector<Lit> lit;
    std::array<std::uint8_t, 8> eight;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> c{
        {"the top left pixel, plane 0", 0, 0x01, 0x80, 0, 0, {{0, 1}}, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"a block's last pixel, planes 1 and 3", 7, 0x0A, 0x01, 0, 7, {{63, 10}}, {0, 0, 0, 0, 0, 0, 0, 10}},
        {"the centre, planes 0 to 2", 4020, 0x07, 0x81, 502, 4, {{32, 7}, {39, 7}}, {7, 0, 0, 0, 0, 0, 0, 7}},
        {"a row's second block", 48, 0x04, 0x30, 6, 0, {{2, 4}, {3, 4}}, {0, 0, 4, 4, 0, 0, 0, 0}},
        {"the bottom right byte, every plane", 7999, 0x0F, 0xFF, 999, 7,
         {{56, 15}, {57, 15}, {58, 15}, {59, 15}, {60, 15}, {61, 15}, {62, 15}, {63, 15}},
         {15, 15, 15, 15, 15, 15, 15, 15}},
    };
    return c;
}

// The colour of each pixel value the cases light, as the mode set leaves the
// attribute mapping (8-15 to 10h-17h) and the DAC, widened to 8 bits.
using Rgb = std::array<std::uint8_t, 3>;
const std::map<unsigned, Rgb>& mode_set_colours() {
    static const std::map<unsigned, Rgb> c{
        {0, {0x00, 0x00, 0x00}}, {1, {0x00, 0x00, 0xAA}},  {4, {0xAA, 0x00, 0x00}},
        {7, {0xAA, 0xAA, 0xAA}}, {10, {0x55, 0xFF, 0x55}}, {15, {0xFF, 0xFF, 0xFF}},
    };
    return c;
}

struct RetraceLog final : MachineHost {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;  // ticks, retraces
    void vertical_retrace(const Frame& frame) override { seen.emplace_back(frame.ticks(), frame.retraces()); }
};

}  // namespace

TEST(Frame, EachPlaneByteDecodesToItsPixelsAndValues) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        MachineHost host;
        Machine m(host);
        m.bios_set_mode(0x0D);
        m.out16(0x3C4, static_cast<std::uint16_t>(0x02 | c.map_mask << 8));
        m.video_write8(c.offset, c.byte);
        const Frame frame = m.screen();
        ASSERT_EQ(frame.mode(), ScreenMode::graphics);
        for (std::size_t n = 0; n < PixelBlock::count; ++n) {
            if (n == c.block) continue;
            ASSERT_EQ(frame.pixel_block(n).lit(), 0u) << "block " << n;
        }

        const PixelBlock block = frame.pixel_block(c.block);
        std::map<std::size_t, unsigned> seen;
        for (std::uint64_t lit = block.lit(); lit != 0; lit &= lit - 1) {
            const auto bit = static_cast<unsigned>(std::countr_zero(lit));
            seen[PixelBlock::pixel(bit)] = block.value(bit);
        }
        std::map<std::size_t, unsigned> want;
        for (const Lit& l : c.lit) want[l.x] = l.value;
        EXPECT_EQ(seen, want);
        EXPECT_EQ(block.eight(c.block_byte), c.eight);
        // The same pixels in pixel order, each naming its bit.
        std::vector<std::pair<std::size_t, unsigned>> in_order;
        for (std::uint64_t lit = block.lit_in_pixel_order(); lit != 0; lit &= lit - 1) {
            const auto x = static_cast<std::size_t>(std::countr_zero(lit));
            in_order.emplace_back(x, block.value(PixelBlock::bit_of(x)));
        }
        EXPECT_EQ(in_order, (std::vector<std::pair<std::size_t, unsigned>>(want.begin(), want.end())));

        // Both scan-outs show the same pixels, each in its value's colour, and
        // black everywhere else; the RGBA one opaque.
        for (const auto& [value, rgb] : mode_set_colours()) EXPECT_EQ(frame.pixel_colours()[value], rgb) << value;
        std::vector<std::uint8_t> rgb(screen_rgb_bytes), rgba(screen_rgba_bytes, 0x5A);
        frame.scan_out(std::span<std::uint8_t, screen_rgb_bytes>(rgb.data(), rgb.size()));
        frame.scan_out_rgba(std::span<std::uint8_t, screen_rgba_bytes>(rgba.data(), rgba.size()));
        for (std::size_t p = 0; p < std::size_t{screen_width} * screen_height; ++p) {
            const bool in_block = p / PixelBlock::pixels == c.block;
            const auto it = in_block ? want.find(p % PixelBlock::pixels) : want.end();
            const Rgb expect = mode_set_colours().at(it == want.end() ? 0 : it->second);
            ASSERT_EQ((Rgb{rgb[p * 3], rgb[p * 3 + 1], rgb[p * 3 + 2]}), expect) << "pixel " << p;
            ASSERT_EQ((std::array<std::uint8_t, 4>{rgba[p * 4], rgba[p * 4 + 1], rgba[p * 4 + 2], rgba[p * 4 + 3]}),
                      (std::array<std::uint8_t, 4>{expect[0], expect[1], expect[2], 0xFF}))
                << "pixel " << p;
        }
    }
}

TEST(Frame, CountsTheRetracesUpToItsOwn) {
    RetraceLog host;
    Machine m(host);
    m.bios_set_mode(0x0D);
    while (m.retraces() < 3) (void)m.in8(0x3DA);
    const std::uint64_t s = timing::retrace_start_ticks, f = timing::frame_ticks;
    EXPECT_EQ(host.seen, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{s, 1}, {s + f, 2}, {s + 2 * f, 3}}));
    const Frame now = m.screen();
    EXPECT_EQ(now.retraces(), 3u);
    EXPECT_EQ(now.ticks(), m.now_ticks());
}

TEST(Frame, TellsTextFromGraphics) {
    MachineHost host;
    Machine m(host);
    EXPECT_EQ(m.screen().mode(), ScreenMode::text) << "DOS starts in text mode";
    m.bios_set_mode(0x0D);
    EXPECT_EQ(m.screen().mode(), ScreenMode::graphics);
    m.bios_set_mode(0x03);
    EXPECT_EQ(m.screen().mode(), ScreenMode::text);
}
