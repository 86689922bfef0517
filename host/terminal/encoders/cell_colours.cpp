// The colours of the cells: the passes they go out in, their SGRs, and the
// half blocks' choice of glyph and colours.

#include <algorithm>
#include <cstring>

#include "host/terminal/encoders/cell_encoder.h"

namespace rosette::terminal {

std::string_view CellEncoder::colour_sequence(std::uint32_t rgb) {
    Sgr& e = sgr_cache_[(rgb ^ rgb >> 9 ^ rgb >> 18) % sgr_cache_.size()];
    if (e.rgb != rgb) {
        std::string sgr(seq::csi);
        sgr += colour_parameters(rgb, false);
        sgr += 'm';
        e.rgb = rgb;
        e.size = static_cast<std::uint8_t>(std::min(sgr.size(), e.bytes.size()));
        std::memcpy(e.bytes.data(), sgr.data(), e.size);
    }
    return {e.bytes.data(), e.size};
}

// The pass a colour's cells go out in, by the colour the terminal shows:
// colours that show as the same palette entry share one.
std::uint16_t CellEncoder::find_pass(std::uint32_t rgb) {
    const std::uint32_t shown = depth_ == ColourDepth::truecolor ? rgb : palette_index(rgb);
    for (std::size_t i = 0; i < passes_.size(); ++i) {
        if (passes_[i] == shown) return static_cast<std::uint16_t>(i + 1);
    }
    passes_.push_back(shown);
    if (pass_cells_.size() < passes_.size()) pass_cells_.resize(passes_.size());
    // A cell's colour is one of the picture's pixels': there are fewer colours than cells, and than 2^16.
    return static_cast<std::uint16_t>(passes_.size());
}

std::string_view CellEncoder::colour_parameters(std::uint32_t rgb, bool background) {
    const std::uint32_t key = rgb | (background ? 1u << 24 : 0u);
    Sgr& e = parameter_cache_[(key ^ key >> 9 ^ key >> 18) % parameter_cache_.size()];
    if (e.rgb != key) {
        std::string sgr;
        // The Linux console takes 90-97 as bold and a colour, and bold stays
        // through 30-37: a dim foreground after a bright one ends it.
        if (!background && depth_ == ColourDepth::palette16 && palette_index(rgb) < 8) sgr = "22;";
        std::string whole;
        append_colour(whole, rgb, depth_, background);
        sgr.append(whole, seq::csi.size(), whole.size() - seq::csi.size() - 1);  // without CSI and m
        e.rgb = key;
        e.size = static_cast<std::uint8_t>(std::min(sgr.size(), e.bytes.size()));
        std::memcpy(e.bytes.data(), sgr.data(), e.size);
    }
    return {e.bytes.data(), e.size};
}

// A half-block cell: the top half in the upper colour and the bottom in the
// lower, as ▀ in one over the other, ▄ the other way round, or █ where both
// are the same. 16 colours give a background of the first 8 only (the Linux
// console shows 100-107 as 40-47); where neither half's colour is one, both
// show the brighter, so that no dot vanishes or dims.
CellEncoder::Halves CellEncoder::choose_halves(std::uint32_t look, std::uint32_t lower) const {
    const std::uint32_t upper = look >> 8;
    Halves h;
    switch (look & 3) {
    case 0: break;
    case 1: h.glyph = Halves::upper_half, h.fg = upper, h.fg_shown = shown_as(upper); break;
    case 2: h.glyph = Halves::lower_half, h.fg = lower, h.fg_shown = shown_as(lower); break;
    default: {
        const std::uint32_t upper_shown = shown_as(upper), lower_shown = shown_as(lower);
        // 16 colours: the shown colour is the palette entry.
        const auto may_be_background = [&](std::uint32_t shown) { return depth_ != ColourDepth::palette16 || shown < 8; };
        if (upper_shown == lower_shown) {
            h.glyph = Halves::full, h.fg = upper, h.fg_shown = upper_shown, h.bg_shows = false;
        } else if (may_be_background(lower_shown)) {
            h.glyph = Halves::upper_half, h.fg = upper, h.fg_shown = upper_shown, h.bg = lower, h.bg_shown = lower_shown;
        } else if (may_be_background(upper_shown)) {
            h.glyph = Halves::lower_half, h.fg = lower, h.fg_shown = lower_shown, h.bg = upper, h.bg_shown = upper_shown;
        } else {
            const auto key = [](std::uint32_t rgb) { return std::uint32_t{level_of(rgb)} << 24 | rgb; };
            const bool upper_wins = key(upper) > key(lower);
            h.glyph = Halves::full, h.bg_shows = false;
            h.fg = upper_wins ? upper : lower, h.fg_shown = upper_wins ? upper_shown : lower_shown;
        }
        break;
    }
    }
    if (h.bg_shows && h.bg == 0) h.bg_shown = black_shown_;
    return h;
}

// Colours that show as the same palette entry are the same colour here, so
// the colours are compared as shown, each worked out once when the cell's
// halves were chosen.
char* CellEncoder::put_halves(char* p, const Halves& h, Writing& w) {
    const Halves::Glyph glyph = h.glyph;
    const bool set_fg = glyph != Halves::space && (w.colour == ~0u || h.fg_shown != w.colour_shown);
    const bool set_bg = h.bg_shows && h.bg_shown != w.background_shown;
    if (set_fg || set_bg) {
        p = put(p, seq::csi);
        if (set_fg) p = put(p, colour_parameters(h.fg, false));
        if (set_fg && set_bg) *p++ = ';';
        if (set_bg) p = put(p, colour_parameters(h.bg, true));
        *p++ = 'm';
        if (set_fg) w.colour = h.fg, w.colour_shown = h.fg_shown;
        if (set_bg) w.background = h.bg, w.background_shown = h.bg_shown;
    }
    // ▀ U+2580, ▄ U+2584, █ U+2588: E2 96 80 + 0, 4, 8.
    if (glyph == Halves::space) {
        *p++ = ' ';
    } else {
        p[0] = '\xE2';
        p[1] = '\x96';
        p[2] = static_cast<char>(0x80 + 4 * (glyph - Halves::upper_half));
        p += 3;
    }
    return p;
}

}  // namespace rosette::terminal
