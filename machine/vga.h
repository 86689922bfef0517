#pragma once
// The VGA in mode 0Dh: four planes; the sequencer's Map Mask; the attribute
// controller with its flip-flop, the 16 palette registers, colour plane
// enable, P54S and colour select; the DAC with its PEL mask, 6-bit entries
// and read and write indices; and Input Status #1, whose bits the machine's
// CRT timing passes in.
//
// Not modelled, each access to them recorded in unhandled():
// - the graphics controller (3CEh/3CFh): it stays as the mode set leaves it
//   (write mode 0, read mode 0 with read map 0, bit mask FFh), so a read
//   returns plane 0 and a write stores into every enabled plane;
// - the sequencer's registers but the Map Mask, the CRT controller, the
//   miscellaneous output and feature control registers: mode 0Dh's timing
//   and layout are fixed (start address 0, 40 bytes a row).
// Held but not modelled: the overscan colour, horizontal panning and mode
// control bits but P54S are kept and read back, never shown; bits 4-5 of
// colour plane enable choose no status diagnostics, and the unused bits of
// registers 10h-14h read back as written. A DAC read returns its entry as
// it stands at the read, not as latched when the index was set. Text mode's
// screen is not drawn. A 32-bit store across FFFFh, which a 386 refuses at
// the segment's limit, stores the bytes up to FFFFh.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "machine/pixel_block.h"
#include "machine/screen.h"

namespace rosette {

struct Rgb6 {
    std::uint8_t r = 0, g = 0, b = 0;  // 0..63
};

// 6-bit DAC value to 8 bits, the top bits repeated so that 63 becomes 255.
constexpr std::uint8_t widen_dac(std::uint8_t v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }

struct PortAccess {
    std::uint16_t port;
    std::uint8_t value;
    bool write;
};

class Vga {
public:
    Vga();

    void set_mode_0d();    // what the BIOS leaves behind for mode 0Dh
    void set_text_mode();  // mode 03h: the planar screen is no longer shown
    bool graphics() const { return graphics_; }

    // crt_status: Input Status #1's bit 3 (vertical retrace) and bit 0 (display inactive).
    std::uint8_t read_port(std::uint16_t port, std::uint8_t crt_status);
    void write_port(std::uint16_t port, std::uint8_t value);

    // Read mode 0, read map 0: a byte read returns plane 0.
    std::uint8_t read8(std::uint16_t offset) const {
        return graphics_ ? static_cast<std::uint8_t>(plane_[0][offset]) : std::uint8_t{0xFF};  // text mode maps its memory elsewhere
    }
    // Write mode 0, bit mask FFh: the byte goes into every enabled plane.
    // Forced inline as the machine's video accesses are.
    [[gnu::always_inline]] void write8(std::uint16_t offset, std::uint8_t value) {
        const auto v = static_cast<PlaneByte>(value);
        if (sole_plane_ < plane_.size()) {
            plane_[sole_plane_][offset] = v;
            return;
        }
        const std::uint32_t mask = write_planes_;
        if (mask & 1u) plane_[0][offset] = v;
        if (mask & 2u) plane_[1][offset] = v;
        if (mask & 4u) plane_[2][offset] = v;
        if (mask & 8u) plane_[3][offset] = v;
    }
    [[gnu::always_inline]] void write32(std::uint16_t offset, std::uint32_t value) {
        if (offset > 0xFFFC) {
            // The store runs past the plane's end: its bytes from 10000h on lie
            // beyond the window at A0000h-AFFFFh, where no plane answers.
            for (unsigned i = 0; offset + i <= 0xFFFF; ++i)
                write8(static_cast<std::uint16_t>(offset + i), static_cast<std::uint8_t>(value >> (8 * i)));
            return;
        }
        if (sole_plane_ < plane_.size()) {  // the usual case: one plane enabled
            store32(plane_[sole_plane_], offset, value);
            return;
        }
        const std::uint32_t mask = write_planes_;
        if (mask & 1u) store32(plane_[0], offset, value);
        if (mask & 2u) store32(plane_[1], offset, value);
        if (mask & 4u) store32(plane_[2], offset, value);
        if (mask & 8u) store32(plane_[3], offset, value);
    }

    // The screen as it stands, through the attribute registers and the DAC:
    // 320 x 200 pixels, 3 bytes each, in row order.
    void scan_out(std::span<std::uint8_t, screen_rgb_bytes> rgb) const;
    // The same with a fourth byte a pixel, opaque (FFh): what a canvas takes.
    void scan_out_rgba(std::span<std::uint8_t, screen_rgba_bytes> rgba) const;
    // The 8-bit colour each 4-bit pixel value shows as, by the same path
    // (black while the screen is off or in text mode).
    using PixelColours = std::array<std::array<std::uint8_t, 3>, 16>;
    PixelColours pixel_colours() const;

    PixelBlock pixel_block(std::size_t n) const { return PixelBlock(planes(), n); }
    // A plane's bytes, as a view (copy it to keep a snapshot).
    std::span<const std::uint8_t, 0x10000> plane(unsigned p) const {
        return std::span<const std::uint8_t, 0x10000>(reinterpret_cast<const std::uint8_t*>(plane_[p].data()), 0x10000);
    }
    std::array<const std::uint8_t*, 4> planes() const { return {plane(0).data(), plane(1).data(), plane(2).data(), plane(3).data()}; }
    std::uint8_t map_mask() const { return map_mask_; }
    std::uint8_t palette_register(unsigned i) const { return attribute_[i]; }
    bool display_enabled() const { return (attribute_index_ & 0x20) != 0; }
    Rgb6 dac_entry(unsigned i) const { return dac_[i]; }
    // Accesses to ports this model does not decode, in order: never silent.
    const std::vector<PortAccess>& unhandled() const { return unhandled_; }

private:
    // Kept, up to a bound, for the tests to see; returns the value read or written.
    std::uint8_t record_unhandled(PortAccess access);
    void write_attribute(std::uint8_t value);
    void write_dac_component(std::uint8_t value);
    std::uint8_t read_dac_component();
    void set_dac_index(std::uint8_t value, bool reading);

    // Not a character type, so that stores into the planes cannot alias the
    // machine's clock and the compiler keeps it in a register in hot loops.
    enum class PlaneByte : std::uint8_t {};
    using Plane = std::array<PlaneByte, 0x10000>;
    static void store32(Plane& plane, std::uint16_t offset, std::uint32_t value) {  // lowest address first
        for (unsigned i = 0; i < 4; ++i) plane[offset + i] = static_cast<PlaneByte>(value >> (8 * i));
    }
    std::array<Plane, 4> plane_{};
    bool graphics_ = false;

    std::uint8_t sequencer_index_ = 0;
    std::uint8_t map_mask_ = 0x0F;
    // The planes a CPU write reaches: the Map Mask in graphics mode, none in
    // text mode. Kept wide so that stores into the planes cannot alias it.
    std::uint32_t write_planes_ = 0;
    // The plane written when exactly one is, else 4. An index, not a pointer,
    // so that a copy of the model writes into its own planes.
    std::size_t sole_plane_ = 4;
    void update_write_planes();

    bool attribute_expects_index_ = true;  // the flip-flop
    std::uint8_t attribute_index_ = 0x20;  // bit 5: palette address source, display on
    // 00h-0Fh palette, 10h mode control, 11h overscan, 12h colour plane enable,
    // 13h horizontal panning, 14h colour select.
    std::array<std::uint8_t, 0x15> attribute_{};

    std::uint8_t pel_mask_ = 0xFF;
    // The read index (3C7h) and the write index (3C8h). Setting one sets the
    // other beside it, as a DAC with one address register would (a guess for
    // any one card): after 3C7h <- n a write goes to n + 1, after 3C8h <- n a
    // read comes from n - 1. As the BIOS leaves them, having loaded the 64
    // colours from entry 0.
    std::uint8_t dac_read_index_ = 0xFF;
    std::uint8_t dac_write_index_ = 0x40;
    bool dac_reading_ = false;        // which index was set last: 3C7h reads 3 or 0
    std::uint8_t dac_component_ = 0;  // 0 red, 1 green, 2 blue, for reads and writes alike
    Rgb6 dac_latch_{};
    std::array<Rgb6, 256> dac_{};

    std::vector<PortAccess> unhandled_;
};

}  // namespace rosette
