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

}  // namespace

TEST(Frame, EachPlaneByteDecodesToItsPixelsAndValues) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        MachineHost host;
        Machine m(host);
        m.bios_set_mode(0x0D);
        // Index 02h goes to port 3C4h and the mask to 3C5h in one word: mask 0Ah makes 0A02h,
        // planes 1 and 3. This must precede the store, which reaches just the enabled planes.
        m.out16(0x3C4, static_cast<std::uint16_t>(0x02 | c.map_mask << 8));
        m.video_write8(c.offset, c.byte);
        const Frame frame = m.screen();
        ASSERT_EQ(frame.mode(), ScreenMode::graphics);
        for (std::size_t n = 0; n < PixelBlock::count; ++n) {
            if (n == c.block) continue;
            ASSERT_EQ(frame.pixel_block(n).lit(), 0u) << "block " << n;
        }

        const PixelBlock block = frame.pixel_block(c.block);
        // lit() numbers bits by the host's byte order, so they may not come out from left to
        // right. The map sorts them by pixel.
        std::map<std::size_t, unsigned> seen;
        // lit & (lit - 1) clears the lowest set bit, so the loop runs once for each lit pixel.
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
        // Collected in a vector, unsorted, so that the order of the visit is itself under test;
        // the map it is compared with runs in ascending x.
        for (std::uint64_t lit = block.lit_in_pixel_order(); lit != 0; lit &= lit - 1) {
            const auto x = static_cast<std::size_t>(std::countr_zero(lit));
            in_order.emplace_back(x, block.value(PixelBlock::bit_of(x)));
        }
        EXPECT_EQ(in_order, (std::vector<std::pair<std::size_t, unsigned>>(want.begin(), want.end())));

        // The scan-out shows the same pixels, each in its value's colour.
        std::vector<std::uint8_t> rgb(screen_rgb_bytes);
        frame.scan_out(std::span<std::uint8_t, screen_rgb_bytes>(rgb.data(), rgb.size()));
        const Vga::PixelColours colour = frame.pixel_colours();
        for (std::size_t x = 0; x < PixelBlock::pixels; ++x) {
            // Blocks follow each other in row order. For block 502, x = 32: 502 * 64 + 32 = 32160,
            // which is row 100, column 160, at byte 96480.
            const std::size_t at = (c.block * PixelBlock::pixels + x) * 3;
            const auto it = want.find(x);
            // A pixel missing from the table has value 0 and must show colour 0, so unlit pixels
            // are checked as well.
            const auto& expect = colour[it == want.end() ? 0 : it->second];
            EXPECT_EQ((std::array<std::uint8_t, 3>{rgb[at], rgb[at + 1], rgb[at + 2]}), expect) << "pixel " << x;
        }
    }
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
