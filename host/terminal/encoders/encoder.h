#pragma once
// What every terminal encoder does: a frame's lit pixels to the bytes that
// show them, at the layout it was given. The session holds one, of the mode
// it draws in, and calls it the same way in every mode.

#include <cstdint>
#include <string>

#include "host/terminal/encoders/lit_pixels.h"

namespace rosette::terminal {

// The whole picture (the terminal's is unknown, or was just cleared), or
// only what changed since the last frame sent.
enum class Paint : std::uint8_t { changes, whole };

class Encoder {
public:
    virtual ~Encoder() = default;
    // Appends the frame to out; false, having appended nothing, when nothing
    // needs sending (the terminal shows it already).
    virtual bool encode(const LitPixels& lit, Paint paint, std::string& out) = 0;
    // The terminal's picture is unknown: the next frame is sent whole.
    virtual void invalidate() = 0;

protected:
    Encoder() = default;
    Encoder(const Encoder&) = default;
    Encoder& operator=(const Encoder&) = default;
};

}  // namespace rosette::terminal
