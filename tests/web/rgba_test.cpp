// The canvas's four bytes a pixel from the scan-out's three, against a plain
// byte-by-byte copy, for pictures that tell the channels and pixels apart.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "web/rgba.h"

namespace {

std::vector<std::uint8_t> plain_rgba(const std::array<std::uint8_t, screen_rgb_bytes>& rgb) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < rgb.size(); i += 3) out.insert(out.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 0xFF});
    return out;
}

TEST(RgbToRgba, EveryPixelOpaqueAndInPlace) {
    struct Case {
        const char* name;
        std::uint8_t (*byte)(std::size_t);
    };
    for (const auto& c : std::to_array<Case>({
             {"every byte its own value", [](std::size_t i) { return static_cast<std::uint8_t>(i * 131 + i / 256); }},
             {"all white", [](std::size_t) { return std::uint8_t{0xFF}; }},
             {"all black", [](std::size_t) { return std::uint8_t{0}; }},
             {"red only", [](std::size_t i) { return static_cast<std::uint8_t>(i % 3 == 0 ? 0xFF : 0); }},
             {"blue only, last pixel set", [](std::size_t i) { return static_cast<std::uint8_t>(i == screen_rgb_bytes - 1 ? 0xAA : 0); }},
         })) {
        SCOPED_TRACE(c.name);
        std::array<std::uint8_t, screen_rgb_bytes> rgb{};
        for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = c.byte(i);
        std::array<std::uint8_t, screen_rgba_bytes> rgba{};
        rgb_to_rgba(rgb, rgba);
        const std::vector<std::uint8_t> want = plain_rgba(rgb);
        ASSERT_EQ(std::vector<std::uint8_t>(rgba.begin(), rgba.end()), want);
    }
}

}  // namespace
