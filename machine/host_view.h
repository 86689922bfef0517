#pragma once
// What a host reaches of the machine from its callbacks: the screen, read
// only, the clock, and the keyboard to type into. The rest is the program's.

#include <cstdint>
#include <span>

#include "machine/vga.h"

namespace rosette {

// Whether the screen shows the planes, or text, which this model does not draw.
enum class ScreenMode : std::uint8_t { text, graphics };

// The screen as it stood at a moment of virtual time: at a vertical retrace,
// the picture just completed. It reads the machine's own planes and DAC, not
// a copy, so it is valid only during the call it is given to: a host that
// keeps the picture scans it out (or takes what it needs) before returning.
class Frame {
public:
    Frame(const Vga& vga, std::uint64_t ticks, std::uint64_t retraces) : vga_(vga), ticks_(ticks), retraces_(retraces) {}

    std::uint64_t ticks() const { return ticks_; }
    std::uint64_t retraces() const { return retraces_; }  // retrace starts up to then, a retrace's own included
    ScreenMode mode() const { return vga_.graphics() ? ScreenMode::graphics : ScreenMode::text; }

    void scan_out(std::span<std::uint8_t, screen_rgb_bytes> rgb) const { vga_.scan_out(rgb); }
    void scan_out_rgba(std::span<std::uint8_t, screen_rgba_bytes> rgba) const { vga_.scan_out_rgba(rgba); }
    Vga::PixelColours pixel_colours() const { return vga_.pixel_colours(); }
    PixelBlock pixel_block(std::size_t n) const { return vga_.pixel_block(n); }
    std::span<const std::uint8_t, 0x10000> plane(unsigned p) const { return vga_.plane(p); }

private:
    const Vga& vga_;
    std::uint64_t ticks_, retraces_;
};

// The BIOS keyboard buffer, as a host types into it.
class Keyboard {
public:
    // Returns false, the key dropped, when the 15-key buffer is full (the BIOS beeps).
    virtual bool type_key(std::uint8_t ascii, std::uint8_t scan_code) = 0;

protected:
    ~Keyboard() = default;
};

// The machine at a key check: the clock, the keyboard, and the screen as it stands.
class KeyCheck : public Keyboard {
public:
    virtual std::uint64_t now_ticks() const = 0;
    virtual std::uint64_t retraces() const = 0;  // retrace starts the clock has passed
    virtual Frame screen() const = 0;

protected:
    ~KeyCheck() = default;
};

}  // namespace rosette
