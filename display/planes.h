#pragma once
// Three-plane persistence: each frame goes to one of planes 0, 1, 2 in turn,
// and a grey palette shows a pixel by how many of the three have it set.

#include <array>
#include <cstdint>

#include "pc/pc.h"

using Palette = std::array<std::uint8_t, 48>;  // 16 entries of red, green, blue, 6 bits each

constexpr std::uint16_t first_plane_select = 0x0100;  // Map Mask value in the high byte
constexpr int plane_bytes = 8000;

Palette make_palette(std::int16_t red, std::int16_t green, std::int16_t blue);
void map_attributes_identity(Pc& pc);
void load_palette(Pc& pc, const Palette& palette);
void next_plane(Pc& pc, std::uint16_t& plane_select);
void clear_plane(Pc& pc);
