#pragma once
// A plain sixel decoder, enough for what the encoder sends: raster size,
// RGB colour registers, repeats, carriage returns and new lines; and a
// screen of pixels that takes each image at the cell its cursor move names.

#include <cctype>
#include <cstdio>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace rosette::terminal {

// A colour as the registers hold it: each component in percent, as the encoder rounds it.
inline std::uint32_t percent_rgb(std::uint32_t rgb) {
    auto p = [](std::uint32_t v) { return (v * 100 + 127) / 255; };
    return p(rgb >> 16) << 16 | p((rgb >> 8) & 0xFF) << 8 | p(rgb & 0xFF);
}

struct SixelImage {
    bool ok = true;
    int width = 0, height = 0;
    std::map<int, std::uint32_t> registers;     // percent-valued colours as 0xRRGGBB of percents
    std::vector<int> pixels;                    // register, or -1 where nothing was drawn
    int get(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// Decodes the first DCS q ... ST of the text; ok is false on anything unexpected.
inline SixelImage decode_sixel(const std::string& text) {
    SixelImage img;
    img.ok = false;
    std::size_t i = text.find("\x1bP");
    if (i == std::string::npos) return img;
    i = text.find('q', i);
    ++i;
    auto number = [&]() {
        int n = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) n = n * 10 + (text[i++] - '0');
        return n;
    };
    img.ok = true;
    int x = 0, y = 0, reg = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\x1b') break;
        if (c == '"') {
            ++i;
            (void)number();
            ++i;
            (void)number();
            ++i;
            img.width = number();
            ++i;
            img.height = number();
            img.pixels.assign(static_cast<std::size_t>(img.width * img.height), -1);
        } else if (c == '#') {
            ++i;
            reg = number();
            if (i < text.size() && text[i] == ';') {
                ++i;
                img.ok &= number() == 2;  // RGB
                ++i;
                const int r = number();
                ++i;
                const int g = number();
                ++i;
                const int b = number();
                img.registers[reg] = static_cast<std::uint32_t>(r << 16 | g << 8 | b);
            }
        } else if (c == '$') {
            x = 0;
            ++i;
        } else if (c == '-') {
            x = 0;
            y += 6;
            ++i;
        } else {
            int repeat = 1;
            if (c == '!') {
                ++i;
                repeat = number();
            }
            const int bits = text[i++] - '?';
            img.ok &= bits >= 0 && bits < 64;
            for (int k = 0; k < repeat; ++k, ++x) {
                for (int bit = 0; bit < 6; ++bit) {
                    if (!(bits & (1 << bit))) continue;
                    img.ok &= x < img.width && y + bit < img.height;
                    if (x < img.width && y + bit < img.height) {
                        img.pixels[static_cast<std::size_t>((y + bit) * img.width + x)] = reg;
                    }
                }
            }
        }
    }
    img.ok &= text.substr(i, 2) == "\x1b\\";
    return img;
}

// The terminal's pixels under a run of frames, as percent colours: each image
// painted over what is there at the cell named by the cursor move before it.
// ok turns false on an image that does not decode, reaches past the screen,
// or paints with a register it never defined.
struct SixelScreen {
    int width, height, cell_w, cell_h;
    std::vector<std::uint32_t> pixels;
    bool ok = true;
    std::string fault;
    int images = 0;
    int last_width = 0, last_height = 0;  // the last image's size

    SixelScreen(int w, int h, int cw, int ch, std::uint32_t fill)
        : width(w), height(h), cell_w(cw), cell_h(ch), pixels(static_cast<std::size_t>(w * h), fill) {}
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }

    void fail(std::string why) {
        if (ok) fault = std::move(why);
        ok = false;
    }

    void feed(const std::string& text) {
        for (std::size_t at = text.find("\x1bP"); at != std::string::npos; at = text.find("\x1bP", at + 1)) {
            const std::size_t cup = text.rfind("\x1b[", at);
            int row = 0, col = 0;
            if (cup == std::string::npos || std::sscanf(text.c_str() + cup, "\x1b[%d;%dH", &row, &col) != 2 ||
                text.find('H', cup) + 1 != at) {
                fail("an image not directly after a cursor move");
                return;
            }
            const SixelImage img = decode_sixel(text.substr(at));
            ++images;
            last_width = img.width;
            last_height = img.height;
            if (!img.ok) fail("image " + std::to_string(images) + " does not decode");
            const int left = (col - 1) * cell_w, top = (row - 1) * cell_h;
            if (left < 0 || top < 0 || left + img.width > width || top + img.height > height) {
                fail("image " + std::to_string(images) + " reaches past the screen");
                return;
            }
            for (int y = 0; y < img.height; ++y) {
                for (int x = 0; x < img.width; ++x) {
                    const int reg = img.get(x, y);
                    if (reg < 0) continue;
                    const auto r = img.registers.find(reg);
                    if (r == img.registers.end()) fail("register " + std::to_string(reg) + " not defined");
                    pixels[static_cast<std::size_t>((top + y) * width + left + x)] = r == img.registers.end() ? 0xFFFFFFFF : r->second;
                }
            }
        }
    }
};

}  // namespace rosette::terminal
