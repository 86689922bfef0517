#pragma once
// A recorded frame as the formats want it: one 4-bit pixel value a pixel,
// already enlarged, and the colour each value shows as.

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "machine/vga.h"

using Colours = std::array<std::array<std::uint8_t, 3>, 16>;  // red, green, blue by pixel value

struct Geometry {
    unsigned scale = 1;
    bool aspect = false;  // 240 rows per unit of scale instead of 200
    int width() const { return static_cast<int>(screen_width * scale); }
    int height() const { return static_cast<int>((aspect ? 240u : 200u) * scale); }
};

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> values;  // width * height, row order; a multiple of 8
    Colours colours{};
};

// Calls fill(i, value) for each run of 8 pixels of one value 0 starting at
// i, and each(i, value) for every other pixel: the screen is mostly value 0,
// so the formats that expand every pixel spend their time on the figure.
template <typename Fill, typename Each>
void for_each_value(const Picture& picture, Fill fill, Each each) {
    const std::uint8_t* values = picture.values.data();
    const std::size_t n = picture.values.size();
    for (std::size_t i = 0; i < n; i += 8) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, values + i, 8);
        if (eight == 0) {
            fill(i);
            continue;
        }
        for (std::size_t k = i; k < i + 8; ++k) each(k, values[k]);
    }
}

// The colours of --planes: plane 0 red, 1 green, 2 blue, each full or off;
// plane 3, which the program never draws, is left out.
Colours plane_colours();

// Reads the screen from the planes as the CRT scans them (start address 0,
// 40 bytes a row) into `picture`, enlarged by `geometry` with sharp pixels:
// output row y shows screen row y * 200 / height. `colours` gives the
// colour of each value.
void capture(const Vga& vga, const Geometry& geometry, const Colours& colours, Picture& picture);
