#pragma once
// What was written, read back through the formats' own decoders (libpng,
// libwebp's demuxer, giflib) and, for y4m, by hand. Each returns an
// empty result with `error` set when the bytes do not decode.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace rosette::record {

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // 3 bytes a pixel, row order
    std::array<std::uint8_t, 3> pixel(int x, int y) const {
        const auto i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

struct Png {
    Image image;
    bool has_phys = false;
    std::uint32_t phys_x = 0, phys_y = 0;  // pixels a unit
    int phys_unit = -1;
    std::string error;
};
Png decode_png(const std::string& bytes);

struct Animation {
    int width = 0, height = 0;
    std::vector<Image> frames;      // the whole canvas after each frame
    std::vector<int> end_ms;        // webp: when each frame ends, from the start
    std::vector<int> delay_cs;      // gif: each frame's delay
    bool loops_for_ever = false;    // gif: NETSCAPE2.0 with count 0; webp: loop count 0
    int palette_size = 0;           // gif: entries in the global colour table
    std::string error;
};
Animation decode_webp(const std::string& bytes);
Animation decode_gif(const std::string& path);

struct Y4m {
    std::string header;  // the first line without its newline
    int width = 0, height = 0;
    std::vector<std::vector<std::uint8_t>> frames;  // Y, Cb, Cr planes of width * height each
    std::string error;
};
Y4m parse_y4m(const std::string& bytes);

}  // namespace rosette::record
