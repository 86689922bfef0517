#pragma once
// The canvas takes four bytes a pixel (red, green, blue, opacity) where the
// model's scan-out gives three.

#include <cstddef>
#include <cstdint>
#include <span>

#include "machine/vga.h"

namespace rosette::web {

// Every pixel of rgb, opaque, into rgba.
void rgb_to_rgba(std::span<const std::uint8_t, screen_rgb_bytes> rgb, std::span<std::uint8_t, screen_rgba_bytes> rgba);

}  // namespace rosette::web
