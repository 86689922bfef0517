#pragma once
// Three-plane persistence: each frame goes to one of planes 0, 1, 2 in turn,
// and a grey palette shows a pixel by how many of the three have it set.

#include <array>
#include <cstdint>

#include "display/vga.h"
#include "pc/pc.h"

namespace rosette {

using DacPalette = std::array<std::uint8_t, 48>;  // 16 entries of red, green, blue, 6 bits each

constexpr std::uint16_t first_plane_select = 0x0100;  // Map Mask value in the high byte
constexpr std::uint16_t plane_bytes = 8000;

DacPalette make_palette(std::int16_t red, std::int16_t green, std::int16_t blue);

template <PcPort P>
void map_attributes_identity(P& pc) {
    // The mode set sends indices 8..15 to 10h..17h; the palette wants i -> i.
    (void)read_input_status_1(pc);
    for (std::uint8_t i = 0; i < 16; ++i) write_attribute(pc, i, i);
    enable_attribute_display(pc);
}

template <PcPort P>
void load_palette(P& pc, const DacPalette& palette) {
    start_dac_load(pc, 0);
    for (const std::uint8_t component : palette) write_dac_component(pc, component);
}

template <PcPort P>
void next_plane(P& pc, std::uint16_t& plane_select) {
    set_map_mask(pc, static_cast<std::uint8_t>(plane_select >> 8));  // writes plane_select + 2 to 3C4h
    plane_select = plane_select == 0x0400 ? std::uint16_t{0x0100} : static_cast<std::uint16_t>(plane_select << 1);
}

template <PcPort P>
void clear_plane(P& pc) {
    for (std::uint16_t offset = 0; offset < plane_bytes; offset += 4) pc.video_write32(offset, 0);
}

}  // namespace rosette
