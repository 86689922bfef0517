#include "host/terminal/encoders/colours.h"

#include <array>

#include "host/terminal/encoders/rgb_picture.h"
#include "host/terminal/encoders/sequences.h"

namespace rosette::terminal {

namespace {

constexpr std::array<std::uint32_t, 16> xterm16{
    0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
    0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
constexpr std::array<std::uint32_t, 6> cube_levels{0, 95, 135, 175, 215, 255};

std::uint32_t distance(std::uint32_t a, std::uint32_t b) {
    std::uint32_t d = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int x = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        d += static_cast<std::uint32_t>(x * x);
    }
    return d;
}

}  // namespace

std::uint32_t palette_rgb(unsigned index) {
    if (index < 16) return xterm16[index];
    if (index < 232) {
        const unsigned i = index - 16;
        return cube_levels[i / 36] << 16 | cube_levels[i / 6 % 6] << 8 | cube_levels[i % 6];
    }
    const std::uint32_t v = 8 + 10 * (index - 232);
    return v << 16 | v << 8 | v;
}

namespace {

unsigned search_palette(std::uint32_t rgb, ColourDepth depth) {
    // 256 colours: the cube and the ramp, whose values are the same everywhere;
    // the first 16 differ between terminals.
    const unsigned first = depth == ColourDepth::palette16 ? 0 : 16;
    const unsigned last = depth == ColourDepth::palette16 ? 16 : 256;
    const unsigned floor = (level_of(rgb) * 9u + 9u) / 10u;
    unsigned best = first, fallback = first;
    std::uint32_t best_distance = ~0u, fallback_distance = ~0u;
    for (unsigned i = first; i < last; ++i) {
        const std::uint32_t c = palette_rgb(i);
        const std::uint32_t d = distance(c, rgb);
        if (level_of(c) >= floor && d < best_distance) {
            best = i;
            best_distance = d;
        }
        if (d < fallback_distance) {
            fallback = i;
            fallback_distance = d;
        }
    }
    return best_distance != ~0u ? best : fallback;
}

}  // namespace

unsigned palette_index_for(std::uint32_t rgb, ColourDepth depth) {
    if (depth == ColourDepth::truecolor) return 0xFFFF;
    // A frame holds a handful of colours: remember the last searches.
    struct Entry {
        std::uint32_t key = ~0u;
        unsigned index = 0;
    };
    static std::array<Entry, 64> cache{};
    const std::uint32_t key = rgb | (depth == ColourDepth::palette16 ? 1u << 24 : 0u);
    Entry& e = cache[(rgb ^ (rgb >> 7) ^ (rgb >> 15) ^ (key >> 24)) % cache.size()];
    if (e.key != key) e = Entry{key, search_palette(rgb, depth)};
    return e.index;
}

void append_colour(std::string& out, std::uint32_t rgb, ColourDepth depth, bool background) {
    switch (depth) {
    case ColourDepth::truecolor: append_sgr_rgb(out, rgb, background); break;
    case ColourDepth::palette256: append_sgr_256(out, palette_index_for(rgb, depth), background); break;
    case ColourDepth::palette16: append_sgr_16(out, palette_index_for(rgb, depth), background); break;
    }
}

void append_black_cells(std::string& out, int left, int top, int cols, int rows, ColourDepth depth) {
    if (cols <= 0 || rows <= 0) return;
    out += seq::reset_attributes;
    append_colour(out, 0, depth, true);
    for (int row = top; row < top + rows; ++row) {
        append_cursor_to(out, row, left);
        out.append(static_cast<std::size_t>(cols), ' ');
    }
    out += seq::reset_attributes;
}

void append_black_screen(std::string& out, int cols, int rows, ColourDepth depth) { append_black_cells(out, 0, 0, cols, rows, depth); }

}  // namespace rosette::terminal
