#pragma once
// The picture mode 0Dh shows: 320 x 200 pixels, and its size in the hosts'
// two pixel formats.

#include <cstddef>

namespace rosette {

constexpr int screen_width = 320;
constexpr int screen_height = 200;
constexpr std::size_t screen_rgb_bytes = std::size_t{screen_width} * screen_height * 3;
constexpr std::size_t screen_rgba_bytes = std::size_t{screen_width} * screen_height * 4;

}  // namespace rosette
