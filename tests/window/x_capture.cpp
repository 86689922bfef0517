// Writes one X window's pixels to standard output as a binary PPM: the
// window tests' screenshot. A single XGetImage, where a general capture tool
// grabs the server and walks the window tree, which under load can take
// longer than a test may wait. Exit status 1 if the window can't be read.
//
//   x_capture WINDOW-ID        (the display from DISPLAY)

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool failed = false;
int note_error(Display*, XErrorEvent*) {  // the window went away meanwhile: no picture, not an abort
    failed = true;
    return 0;
}

// A channel of a pixel, at the place its mask gives, as 8 bits.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const unsigned long v = (pixel & mask) >> shift;
    return static_cast<std::uint8_t>(bits >= 8 ? v >> (bits - 8) : (v * 255) / ((1ul << bits) - 1));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: x_capture WINDOW-ID\n", stderr);
        return 2;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    ::Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("x_capture: cannot open the display\n", stderr);
        return 1;
    }
    XSetErrorHandler(note_error);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || failed) {
        std::fputs("x_capture: no such window\n", stderr);
        XCloseDisplay(display);
        return 1;
    }
    if (attributes.map_state != IsViewable) {
        std::fprintf(stderr, "x_capture: the window is not viewable (%s)\n",
                     attributes.map_state == IsUnmapped ? "unmapped" : "a parent is unmapped");
        XCloseDisplay(display);
        return 1;
    }
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), ~0ul, ZPixmap);
    XSync(display, False);
    if (image == nullptr || failed) {
        std::fputs("x_capture: the window's pixels cannot be read\n", stderr);
        if (image != nullptr) XDestroyImage(image);
        XCloseDisplay(display);
        return 1;
    }
    std::string ppm = "P6\n" + std::to_string(image->width) + " " + std::to_string(image->height) + "\n255\n";
    ppm.reserve(ppm.size() + static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height) * 3);
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = image->f.get_pixel(image, x, y);
            ppm += static_cast<char>(channel(pixel, image->red_mask));
            ppm += static_cast<char>(channel(pixel, image->green_mask));
            ppm += static_cast<char>(channel(pixel, image->blue_mask));
        }
    XDestroyImage(image);
    XCloseDisplay(display);
    return std::fwrite(ppm.data(), 1, ppm.size(), stdout) == ppm.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
