#pragma once
// Pictures to encode: the program's own frames, run on the model, and small
// hand-made ones that show a fault at once.

#include <cstdint>
#include <vector>

#include "driver/demo.h"
#include "host/terminal/encoders/lit_pixels.h"
#include "host/terminal/encoders/rgb_picture.h"
#include "machine/machine.h"

namespace rosette::terminal {

// The screen after the program has drawn this many frames.
inline RgbPicture demo_frame(int frames) {
    MachineHost host;
    Machine machine(host);
    Demo demo(machine);
    demo.start_up();
    for (int i = 0; i < frames; ++i) demo.frame();
    RgbPicture p{};
    machine.vga().scan_out(p);
    return p;
}

// A picture's lit pixels, as the display hands a frame to every encoder.
inline LitPixels lit_pixels_of(const RgbPicture& picture) {
    LitPixels lit;
    lit.take(picture);
    return lit;
}

// The program's frames one after another, each scanned out, with its planes.
class DemoFrames {
public:
    DemoFrames() : machine_(host_), demo_(machine_) { demo_.start_up(); }
    const RgbPicture& next() {
        demo_.frame();
        machine_.vga().scan_out(picture_);
        return picture_;
    }
    Frame screen() const { return machine_.screen(); }  // the last frame's planes

private:
    MachineHost host_;
    Machine machine_;
    Demo<Machine> demo_;
    RgbPicture picture_{};
};

inline void set_pixel(RgbPicture& p, int x, int y, std::uint32_t rgb) {
    const std::size_t i = (static_cast<std::size_t>(y) * screen_width + static_cast<std::size_t>(x)) * 3;
    p[i] = static_cast<std::uint8_t>(rgb >> 16);
    p[i + 1] = static_cast<std::uint8_t>(rgb >> 8);
    p[i + 2] = static_cast<std::uint8_t>(rgb);
}

// Single dots of the three grey levels the program shows, scattered, and one in each corner.
inline RgbPicture sparse_dots() {
    RgbPicture p{};
    std::uint32_t seed = 12345;
    constexpr std::uint32_t greys[] = {0x555555, 0xAAAAAA, 0xFFFFFF};
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int x = static_cast<int>((seed >> 8) % screen_width);
        const int y = static_cast<int>((seed >> 20) % screen_height);
        set_pixel(p, x, y, greys[i % 3]);
    }
    set_pixel(p, 0, 0, 0x555555);
    set_pixel(p, 319, 0, 0x555555);
    set_pixel(p, 0, 199, 0x555555);
    set_pixel(p, 319, 199, 0x555555);
    return p;
}

struct LitPixel {
    int x, y;
    std::uint32_t rgb;
};
inline std::vector<LitPixel> lit_pixels(const RgbPicture& p) {
    std::vector<LitPixel> out;
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; ++x) {
            if (const std::uint32_t rgb = pixel_at(p, x, y); rgb != 0) out.push_back({x, y, rgb});
        }
    }
    return out;
}

}  // namespace rosette::terminal
