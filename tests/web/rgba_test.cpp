// The canvas's four bytes a pixel straight from the scan-out, against the
// three-byte scan-out made opaque by a plain byte-by-byte copy.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "machine/machine.h"

using namespace rosette;

namespace {

std::vector<std::uint8_t> plain_rgba(const std::array<std::uint8_t, screen_rgb_bytes>& rgb) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < rgb.size(); i += 3) out.insert(out.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 0xFF});
    return out;
}

// Every pixel value at every bit position, through a scrambled palette whose
// pixel value 0 is not black, then with the screen blanked.
TEST(ScanOutRgba, IsTheThreeByteScanOutMadeOpaque) {
    MachineHost host;
    Machine m(host);
    m.bios_set_mode(0x0D);
    for (std::uint16_t o = 0; o < 8000; ++o) {
        for (unsigned p = 0; p < 4; ++p) {
            m.out16(0x3C4, static_cast<std::uint16_t>((1u << p) << 8 | 0x02));
            m.video_write8(o, static_cast<std::uint8_t>((o * 37u + p * 101u) ^ (o >> 3)));
        }
    }
    m.out8(0x3C8, 0);
    for (unsigned k = 0; k < 64 * 3; ++k) m.out8(0x3C9, static_cast<std::uint8_t>(k * 5 + 1));
    for (const bool blanked : {false, true}) {
        SCOPED_TRACE(blanked ? "blanked" : "shown");
        if (blanked) {
            (void)m.in8(0x3DA);
            m.out8(0x3C0, 0x00);  // palette address source clear: the screen goes blank
        }
        std::array<std::uint8_t, screen_rgb_bytes> rgb{};
        m.vga().scan_out(rgb);
        std::array<std::uint8_t, screen_rgba_bytes> rgba{};
        rgba.fill(0x5A);
        m.vga().scan_out_rgba(rgba);
        ASSERT_EQ(std::vector<std::uint8_t>(rgba.begin(), rgba.end()), plain_rgba(rgb));
    }
}

}  // namespace
