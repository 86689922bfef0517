#include "host/record/scaling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace rosette::record {

Geometry geometry_of(unsigned scale, PixelChoice pixels) {
    return Geometry{scale, pixels != PixelChoice::square, pixels};
}

Scaler::Scaler(const Geometry& geometry, Look look) : geometry_(geometry), look_(look) {
    const auto height = static_cast<unsigned>(geometry.height());
    const unsigned prescale = std::max(height / screen_height, 1u);
    filtered_ = geometry.aspect && geometry.pixels == PixelChoice::sharp && prescale * screen_height != height;
    if (!filtered_) return;
    // Output row y's centre in the prescaled rows, as a linear filter samples it;
    // between two prescaled rows of the same screen row, that row alone.
    const double prescaled = static_cast<double>(prescale * screen_height);
    rows_.resize(height);
    for (unsigned y = 0; y < height; ++y) {
        const double t = std::max((y + 0.5) * prescaled / height - 0.5, 0.0);
        const auto i = static_cast<unsigned>(t);
        const unsigned upper = i / prescale, lower = std::min(i + 1, prescale * screen_height - 1) / prescale;
        rows_[y] = Row{static_cast<std::uint16_t>(upper), static_cast<std::uint16_t>(lower),
                       upper == lower ? 0.0f : static_cast<float>(t - i)};
    }
}

void Scaler::capture(const Frame& frame, const Colours& colours, Picture& picture) {
    if (look_ == Look::crt) {
        record::capture(frame, Geometry{geometry_.scale, false, PixelChoice::square}, colours, rows_whole_);
        shine(colours, picture);
        return;
    }
    if (!filtered_) {
        record::capture(frame, geometry_, colours, picture);
        return;
    }
    record::capture(frame, Geometry{geometry_.scale, false, PixelChoice::square}, colours, rows_whole_);

    // Grey levels of 17, where every colour is one: 0, 85, 170 and 255 are 0, 5, 10 and 15.
    std::array<std::uint8_t, 16> level{};
    bool greys = true;
    for (std::size_t v = 0; v < colours.size(); ++v) {
        const auto& c = colours[v];
        greys = greys && c[0] == c[1] && c[1] == c[2] && c[0] % 17 == 0;
        level[v] = static_cast<std::uint8_t>(c[0] / 17);
    }
    const auto width = static_cast<std::size_t>(geometry_.width());
    const auto height = static_cast<std::size_t>(geometry_.height());
    const bool fresh = picture.width != geometry_.width() || picture.height != geometry_.height();
    picture.width = geometry_.width();
    picture.height = geometry_.height();
    picture.values.resize(width * height);
    if (fresh)
        for (auto& seen : picture.planes_seen) seen.clear();
    ++picture.generation;
    picture.runs_known = false;
    picture.changed_runs.clear();
    if (greys)
        for (std::size_t k = 0; k < 16; ++k) {
            const auto g = static_cast<std::uint8_t>(17 * k);
            picture.colours[k] = {g, g, g};
        }
    else
        picture.colours = colours;

    // The square picture repeats each screen row `scale` times: its first of them.
    const std::uint8_t* in = rows_whole_.values.data();
    const std::size_t row_bytes = width * geometry_.scale;
    carried_.assign(width, 0.0f);
    for (std::size_t y = 0; y < height; ++y) {
        const Row& row = rows_[y];
        std::uint8_t* out = picture.values.data() + y * width;
        const std::uint8_t* upper = in + row.upper * row_bytes;
        const std::uint8_t* lower = in + row.lower * row_bytes;
        if (!greys) {
            std::memcpy(out, row.lower_weight < 0.5f ? upper : lower, width);
            continue;
        }
        if (row.lower_weight == 0) {
            for (std::size_t x = 0; x < width; ++x) out[x] = level[upper[x]];
            continue;
        }
        // Each blend to the nearest level, what rounding took carried down its
        // column to the next blend: the light of a dot's two edges together
        // stays within half a level of the filter's.
        const float w = row.lower_weight;
        for (std::size_t x = 0; x < width; ++x) {
            const float exact = level[upper[x]] * (1.0f - w) + level[lower[x]] * w + carried_[x];
            const float rounded = std::clamp(std::round(exact), 0.0f, 15.0f);
            carried_[x] = exact - rounded;
            out[x] = static_cast<std::uint8_t>(rounded);
        }
    }
}

void Scaler::shine(const Colours& colours, Picture& picture) {
    const auto width = static_cast<std::size_t>(geometry_.width());
    const int h = geometry_.height();
    const auto height = static_cast<std::size_t>(h);
    picture.width = geometry_.width();
    picture.height = h;
    picture.values.resize(width * height);
    for (auto& seen : picture.planes_seen) seen.clear();
    ++picture.generation;
    picture.runs_known = false;
    picture.changed_runs.clear();
    for (std::size_t k = 0; k < 16; ++k) {
        const auto g = static_cast<std::uint8_t>(17 * k);
        picture.colours[k] = {g, g, g};
    }
    // The light of each value, in levels: its grey (the greys are the program's).
    std::array<float, 16> level{};
    for (std::size_t v = 0; v < colours.size(); ++v)
        level[v] = static_cast<float>(colours[v][0] + colours[v][1] + colours[v][2]) / (3.0f * 17.0f);
    const std::size_t row_bytes = width * geometry_.scale;
    const std::uint8_t* in = rows_whole_.values.data();
    const auto value = [&](int x, int r) {  // the screen's level at column x, row r
        const int cx = std::clamp(x, 0, screen_width - 1), cr = std::clamp(r, 0, screen_height - 1);
        return level[in[static_cast<std::size_t>(cr) * row_bytes + static_cast<std::size_t>(cx) * geometry_.scale]];
    };
    const double pitch = static_cast<double>(h) / crt_look::scan_lines;
    const float glow = crt_look::glow / 255.0f;
    const double across = static_cast<double>(screen_width) / static_cast<double>(width);
    const double down = static_cast<double>(screen_height) / h;
    carried_.assign(width, 0.0f);
    for (int v = 0; v < h; ++v) {
        const int line = std::clamp(static_cast<int>((v + 0.5) / pitch), 0, crt_look::scan_lines - 1);
        const float beam = crt_look::beam(v, h) / 255.0f;
        const double gy = std::max((v + 0.5) * down - 0.5, 0.0);
        const auto gr = static_cast<int>(gy);
        const auto gw = static_cast<float>(gy - gr);
        std::uint8_t* out = picture.values.data() + static_cast<std::size_t>(v) * width;
        for (std::size_t x = 0; x < width; ++x) {
            const double t = std::max((static_cast<double>(x) + 0.5) * across - 0.5, 0.0);
            const auto c = static_cast<int>(t);
            const auto w = static_cast<float>(t - c);
            const float spot = value(c, line / 2) * (1 - w) + value(c + 1, line / 2) * w;
            const float soft = (value(c, gr) * (1 - w) + value(c + 1, gr) * w) * (1 - gw) +
                               (value(c, gr + 1) * (1 - w) + value(c + 1, gr + 1) * w) * gw;
            const float exact = spot * beam + soft * glow + carried_[x];
            const float rounded = std::clamp(std::round(exact), 0.0f, 15.0f);
            carried_[x] = std::clamp(exact - rounded, -0.5f, 0.5f);
            out[x] = static_cast<std::uint8_t>(rounded);
        }
    }
}

}  // namespace rosette::record
