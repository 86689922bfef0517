#include "display/planes.h"

#include <bit>

#include "display/vga.h"

Palette make_palette(std::int16_t red, std::int16_t green, std::int16_t blue) {
    Palette palette{};
    for (unsigned i = 0; i < 16; ++i) {
        // Bit 3 is ignored: plane 3 is never drawn, so 8..15 repeat 0..7.
        const int n = std::popcount(i & 7u);
        const std::array<std::int16_t, 3> maxima{red, green, blue};
        for (unsigned k = 0; k < 3; ++k)
            palette[i * 3 + k] = static_cast<std::uint8_t>(static_cast<std::int16_t>(maxima[k] * n) / 3);
    }
    return palette;
}

void map_attributes_identity(Pc& pc) {
    // The mode set sends indices 8..15 to 10h..17h; the palette wants i -> i.
    (void)read_input_status_1(pc);
    for (std::uint8_t i = 0; i < 16; ++i) write_attribute(pc, i, i);
    enable_attribute_display(pc);
}

void load_palette(Pc& pc, const Palette& palette) {
    start_dac_load(pc, 0);
    for (const std::uint8_t component : palette) write_dac_component(pc, component);
}

void next_plane(Pc& pc, std::uint16_t& plane_select) {
    set_map_mask(pc, static_cast<std::uint8_t>(plane_select >> 8));  // writes plane_select + 2 to 3C4h
    plane_select = plane_select == 0x0400 ? std::uint16_t{0x0100} : static_cast<std::uint16_t>(plane_select << 1);
}

void clear_plane(Pc& pc) {
    for (std::uint16_t offset = 0; offset < plane_bytes; offset += 4) pc.video_write32(offset, 0);
}
