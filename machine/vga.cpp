#include "machine/vga.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace rosette {

namespace {

enum Attribute : std::uint8_t {
    mode_control = 0x10,
    overscan = 0x11,
    colour_plane_enable = 0x12,
    horizontal_panning = 0x13,
    colour_select = 0x14,
};

constexpr std::uint8_t sequencer_map_mask = 0x02;
constexpr std::size_t unhandled_kept = 64;

// The power-on colours of the 200-line modes: index bits 0..2 are blue,
// green, red at 2/3 strength, bit 4 adds 1/3 intensity to all three, and
// colour 6 is brown rather than dark yellow. Entries 64..255 stay black;
// the 16-colour modes do not use them.
Rgb6 default_dac_colour(unsigned i) {
    if (i >= 64) return {};
    const auto level = [&](unsigned bit) {
        return static_cast<std::uint8_t>(((i >> bit) & 1u) * 0x2A + ((i >> 4) & 1u) * 0x15);
    };
    Rgb6 c{level(2), level(1), level(0)};
    if ((i & 0x17) == 0x06) c.g = 0x15;
    return c;
}

}  // namespace

Vga::Vga() {
    for (unsigned i = 0; i < dac_.size(); ++i) dac_[i] = default_dac_colour(i);
}

void Vga::set_mode_0d() {
    for (auto& p : plane_) p.fill(PlaneByte{0});
    graphics_ = true;
    map_mask_ = 0x0F;
    update_write_planes();
    // The EGA-compatible mapping of this mode: 0..7 to themselves, 8..15 to 10h..17h.
    for (std::uint8_t i = 0; i < 16; ++i) attribute_[i] = i < 8 ? i : static_cast<std::uint8_t>(i + 0x08);
    attribute_[mode_control] = 0x01;
    attribute_[overscan] = 0x00;
    attribute_[colour_plane_enable] = 0x0F;
    attribute_[horizontal_panning] = 0x00;
    attribute_[colour_select] = 0x00;
    attribute_index_ = 0x20;
    attribute_expects_index_ = true;
    pel_mask_ = 0xFF;
    for (unsigned i = 0; i < dac_.size(); ++i) dac_[i] = default_dac_colour(i);
    set_dac_index(0x40, false);  // where loading the 64 colours from entry 0 leaves it
}

void Vga::update_write_planes() {
    write_planes_ = graphics_ ? map_mask_ : 0u;
    sole_plane_ = std::has_single_bit(write_planes_) ? static_cast<std::size_t>(std::countr_zero(write_planes_)) : plane_.size();
}

void Vga::set_text_mode() {
    graphics_ = false;
    update_write_planes();
}

std::uint8_t Vga::read_port(std::uint16_t port, std::uint8_t crt_status) {
    switch (port) {
    case 0x3C0: return attribute_index_;
    case 0x3C1: {
        // Indices 15h-1Fh hold no register on a VGA: nothing drives the data, read as 0.
        const unsigned reg = attribute_index_ & 0x1Fu;
        return reg < attribute_.size() ? attribute_[reg] : std::uint8_t{0};
    }
    case 0x3C4: return sequencer_index_;
    case 0x3C5:
        if (sequencer_index_ == sequencer_map_mask) return map_mask_;
        // The other sequencer registers are not modelled: recorded, and read
        // as the FFh of a bus nothing drives.
        return record_unhandled({port, 0xFF, false});
    case 0x3C6: return pel_mask_;
    case 0x3C7: return dac_reading_ ? std::uint8_t{0x03} : std::uint8_t{0x00};  // the DAC state
    case 0x3C8: return dac_write_index_;
    case 0x3C9: return read_dac_component();
    case 0x3DA:
        // Reading input status 1 also returns the attribute controller to
        // "expect index"; the palette loader relies on it.
        attribute_expects_index_ = true;
        return static_cast<std::uint8_t>(crt_status & 0x09);
    default: return record_unhandled({port, 0xFF, false});
    }
}

void Vga::write_port(std::uint16_t port, std::uint8_t value) {
    switch (port) {
    case 0x3C0: write_attribute(value); break;
    case 0x3C4: sequencer_index_ = value; break;
    case 0x3C5:
        if (sequencer_index_ == sequencer_map_mask) {
            map_mask_ = value & 0x0F;
            update_write_planes();
        } else {
            record_unhandled({port, value, true});
        }
        break;
    case 0x3C6: pel_mask_ = value; break;
    case 0x3C7: set_dac_index(value, true); break;
    case 0x3C8: set_dac_index(value, false); break;
    case 0x3C9: write_dac_component(value); break;
    default: record_unhandled({port, value, true}); break;
    }
}

std::uint8_t Vga::record_unhandled(PortAccess access) {
    if (unhandled_.size() < unhandled_kept) unhandled_.push_back(access);
    return access.value;
}

void Vga::write_attribute(std::uint8_t value) {
    if (attribute_expects_index_) {
        attribute_index_ = value & 0x3F;
    } else {
        const unsigned reg = attribute_index_ & 0x1F;
        // The palette registers take writes only while the screen is blanked
        // (index bit 5 clear); the other registers always do.
        if (reg < 16) {
            if (!display_enabled()) attribute_[reg] = value & 0x3F;
        } else if (reg < attribute_.size()) {
            attribute_[reg] = value;
        }
    }
    attribute_expects_index_ = !attribute_expects_index_;
}

void Vga::set_dac_index(std::uint8_t value, bool reading) {
    dac_read_index_ = reading ? value : static_cast<std::uint8_t>(value - 1);
    dac_write_index_ = reading ? static_cast<std::uint8_t>(value + 1) : value;
    dac_reading_ = reading;
    dac_component_ = 0;  // a half-written entry is dropped
}

std::uint8_t Vga::read_dac_component() {
    // Six bits a component; the top two read as 0.
    const Rgb6 c = dac_[dac_read_index_];
    const std::uint8_t component = dac_component_;
    dac_component_ = static_cast<std::uint8_t>((dac_component_ + 1) % 3);
    switch (component) {
    case 0: return c.r;
    case 1: return c.g;
    default: ++dac_read_index_; return c.b;  // the index advances after each blue, wrapping at 256
    }
}

void Vga::write_dac_component(std::uint8_t value) {
    const auto v = static_cast<std::uint8_t>(value & 0x3F);
    switch (dac_component_) {
    case 0: dac_latch_.r = v; break;
    case 1: dac_latch_.g = v; break;
    default:
        dac_latch_.b = v;
        dac_[dac_write_index_++] = dac_latch_;  // the index advances after each blue, wrapping at 256
        break;
    }
    dac_component_ = static_cast<std::uint8_t>((dac_component_ + 1) % 3);
}

Vga::PixelColours Vga::pixel_colours() const {
    // Colour plane enable, palette register, colour select for the top DAC
    // index bits, PEL mask, DAC.
    PixelColours colour{};
    if (!graphics_ || !display_enabled()) return colour;
    const std::uint8_t select = attribute_[colour_select];
    const bool p54s = (attribute_[mode_control] & 0x80) != 0;
    for (unsigned v = 0; v < 16; ++v) {
        const std::uint8_t palette = attribute_[v & attribute_[colour_plane_enable]];
        const unsigned high = p54s ? (palette & 0x0Fu) | (select & 0x03u) << 4 : palette & 0x3Fu;
        const unsigned index = (high | (select & 0x0Cu) << 4) & pel_mask_;
        const Rgb6 c = dac_[index];
        colour[v] = {widen_dac(c.r), widen_dac(c.g), widen_dac(c.b)};
    }
    return colour;
}

namespace {

// The screen into `out`, `pixel_bytes` (3 or 4) a pixel: each pixel value's
// bytes in `colour`. This figure is sparse: fill the screen with the colour of
// pixel value 0, then visit only the pixels of each block that are lit.
// Arguments are taken by value so that stores into the output cannot alias them.
template <std::size_t pixel_bytes>
void scan_planes(const std::array<const std::uint8_t*, 4> plane,
                 const std::array<std::array<std::uint8_t, pixel_bytes>, 16> colour, std::uint8_t* out, std::size_t size) {
    const auto& bg = colour[0];
    bool uniform = true;
    for (const std::uint8_t b : bg) uniform = uniform && b == bg[0];
    if (uniform) {
        std::memset(out, bg[0], size);
    } else {
        // One pixel, then the filled part copied after itself: a score of
        // copies in all. Each copy is a call of its own in WebAssembly, where a
        // thousand short ones cost more than the whole fill.
        std::memcpy(out, bg.data(), pixel_bytes);
        for (std::size_t filled = pixel_bytes; filled < size; filled *= 2)
            std::memcpy(out + filled, out, std::min(filled, size - filled));
    }

    for (std::size_t n = 0; n < PixelBlock::count; ++n) {
        const PixelBlock block(plane, n);
        for (std::uint64_t lit = block.lit(); lit != 0; lit &= lit - 1) {
            const auto bit = static_cast<unsigned>(std::countr_zero(lit));
            const std::size_t x = n * PixelBlock::pixels + PixelBlock::pixel(bit);
            std::memcpy(out + x * pixel_bytes, colour[block.value(bit)].data(), pixel_bytes);
        }
    }
}

}  // namespace

void Vga::scan_out(std::span<std::uint8_t, screen_rgb_bytes> rgb) const {
    scan_planes<3>(planes(), pixel_colours(), rgb.data(), rgb.size());
}

void Vga::scan_out_rgba(std::span<std::uint8_t, screen_rgba_bytes> rgba) const {
    const PixelColours rgb = pixel_colours();
    std::array<std::array<std::uint8_t, 4>, 16> colour{};
    for (std::size_t v = 0; v < colour.size(); ++v) colour[v] = {rgb[v][0], rgb[v][1], rgb[v][2], 0xFF};
    scan_planes<4>(planes(), colour, rgba.data(), rgba.size());
}

}  // namespace rosette
