#pragma once
// A recorded frame as the formats want it: one 4-bit pixel value a pixel,
// already enlarged, and the colour each value shows as.

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/common/picture_layout.h"
#include "machine/host_view.h"

namespace rosette::record {

using Colours = std::array<std::array<std::uint8_t, 3>, 16>;  // red, green, blue by pixel value

// Rows per unit of scale down with --pixels=whole: the whole number nearest 1.2 x scale.
constexpr unsigned whole_rows(unsigned scale) { return (12 * scale + 5) / 10; }

struct Geometry {
    unsigned scale = 1;
    bool aspect = false;  // stretched to 4:3, or as near as whole pixels allow
    PixelChoice pixels = PixelChoice::sharp;  // how, with aspect (host/record/scaling.h)
    int width() const { return static_cast<int>(screen_width * scale); }
    int height() const {
        if (!aspect) return static_cast<int>(screen_height * scale);
        if (pixels == PixelChoice::whole) return static_cast<int>(screen_height * whole_rows(scale));
        return static_cast<int>(240u * scale);
    }
};

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> values;  // width * height, row order; a multiple of 8
    Colours colours{};
    // The plane bytes `values` were last made from, so that the next capture
    // redoes only the bytes that changed; empty before the first.
    std::array<std::vector<std::uint8_t>, 4> planes_seen;
    // Counts captures. Where runs_known, changed_runs lists each run of 8
    // values (by its first index) that this capture changed, and no other did.
    std::uint64_t generation = 0;
    bool runs_known = false;
    std::vector<std::uint32_t> changed_runs;
};

// Keeps a writer's image of the last frame up to date by what changed: for
// each run of 8 pixels starting at i whose values differ from the frame
// before, calls fill(i) when all 8 are value 0, else eight(i, values) with
// a pointer to its 8 values. The whole frame is new the first time and whenever the
// colours change. The figure is sparse and moves a little each frame, so the
// formats that expand every pixel spend their time on what moved.
class ChangedPixels {
public:
    template <typename Fill, typename Eight>
    void update(const Picture& picture, Fill fill, Eight eight) {
        const std::size_t n = picture.values.size();
        const std::uint8_t* values = picture.values.data();
        const bool continues = picture.generation == generation_ + 1 && size_ == n && picture.colours == colours_;
        generation_ = picture.generation;
        size_ = n;
        if (continues && picture.runs_known) {  // what changed is known: nothing to compare
            for (const std::uint32_t i : picture.changed_runs) {
                std::uint64_t now = 0;
                std::memcpy(&now, values + i, 8);
                if (now == 0) fill(i);
                else eight(i, values + i);
            }
            before_.clear();  // no longer the frame before
            return;
        }
        if (!continues || before_.size() != n) {
            before_.assign(n, 0xFF);  // no pixel value: every run differs
            colours_ = picture.colours;
        }
        std::uint8_t* before = before_.data();
        for (std::size_t i = 0; i < n; i += 8) {
            std::uint64_t now = 0, then = 0;
            std::memcpy(&now, values + i, 8);
            std::memcpy(&then, before + i, 8);
            if (now == then) continue;
            std::memcpy(before + i, &now, 8);
            if (now == 0) {
                fill(i);
                continue;
            }
            eight(i, values + i);
        }
    }

private:
    std::vector<std::uint8_t> before_;  // the values of the frame before, unless they were known to change by runs
    Colours colours_{};
    std::uint64_t generation_ = ~std::uint64_t{0};
    std::size_t size_ = 0;
};

// The colours of --planes: plane 0 red, 1 green, 2 blue, each full or off;
// plane 3, which the program never draws, is left out.
Colours plane_colours();

// The frame's pixel values, as the model decodes its planes, into `picture`,
// enlarged by `geometry` with sharp pixels:
// output row y shows screen row y * 200 / height. `colours` gives the
// colour of each value. A picture captured before with the same geometry is
// only brought up to date.
void capture(const Frame& frame, const Geometry& geometry, const Colours& colours, Picture& picture);

}  // namespace rosette::record
