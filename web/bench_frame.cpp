// rosette-frame-bench: the frame and the scan-out of the page's build, timed
// under Node.js, to set beside the native benchmark's BM_Frame and BM_Scanout:
// the scan-out to RGB, and to the canvas's RGBA as the page does.
// The same warm-up as there: a full ring of points before timing.

#include <emscripten.h>

#include <array>
#include <cstdio>

#include "driver/demo.h"
#include "machine/machine.h"

using namespace rosette;

int main() {
    static MachineHost host;
    static Machine m(host);
    static Demo demo(m);
    static std::array<std::uint8_t, screen_rgb_bytes> rgb{};
    static std::array<std::uint8_t, screen_rgba_bytes> rgba{};
    demo.start_up();
    for (int i = 0; i < 400; ++i) demo.frame();

    constexpr int frames = 20000;
    constexpr int pictures = 5000;
    const double start_ms = emscripten_get_now();
    for (int i = 0; i < frames; ++i) demo.frame();
    const double framed_ms = emscripten_get_now();
    for (int i = 0; i < pictures; ++i) m.vga().scan_out(rgb);
    const double scanned_ms = emscripten_get_now();
    for (int i = 0; i < pictures; ++i) m.vga().scan_out_rgba(rgba);
    const double scanned_rgba_ms = emscripten_get_now();
    std::printf("frame            %8.2f us\nscan-out (rgb)   %8.2f us\nscan-out (rgba)  %8.2f us\n",
                (framed_ms - start_ms) * 1000.0 / frames, (scanned_ms - framed_ms) * 1000.0 / pictures,
                (scanned_rgba_ms - scanned_ms) * 1000.0 / pictures);
    return rgb[0] ^ rgba[0];  // keeps the scan-outs from being optimised away
}
