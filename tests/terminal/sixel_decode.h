#pragma once
// A plain sixel decoder, enough for what the encoder sends: raster size,
// RGB colour registers, repeats, carriage returns and new lines.

#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace rosette::terminal {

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

}  // namespace rosette::terminal
