#pragma once
// What rosette-record is asked to do, read from its command line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "host/common/command_line.h"
#include "host/common/picture_layout.h"
#include "host/common/picture_look.h"

namespace rosette::record {

enum class Format { rgb, y4m, png, webp, gif };

std::string_view format_name(Format f);
constexpr bool is_still(Format f) { return f == Format::png; }
constexpr bool is_stream(Format f) { return f == Format::rgb || f == Format::y4m; }  // written a frame at a time
constexpr bool is_animation(Format f) { return f == Format::webp || f == Format::gif; }

constexpr unsigned max_scale = 16;  // 5120 x 3840 with --aspect: within every format's limits
// WebP counts time in int milliseconds: 2^31 ms is 150 million frames.
constexpr std::uint64_t max_frames = 100'000'000;

struct Options {
    Format format = Format::rgb;
    std::uint64_t from = 0;           // the first frame written
    std::uint64_t frames = 0;         // how many are recorded
    std::optional<std::uint64_t> at;  // the still's frame; the last recorded one when absent
    unsigned scale = 1;
    bool aspect = false;  // stretched toward 4:3: pixels is sharp or whole
    PixelChoice pixels = PixelChoice::square;  // square unless --aspect or --pixels says otherwise
    bool planes = false;  // planes 0, 1, 2 as red, green, blue
    bool quiet = false;   // nothing on success: no sign-off, no progress bar
    Look look = Look::plain;
    std::string out;      // "-": standard output
    bool to_stdout() const { return out == "-"; }
    std::uint64_t still_frame() const { return at ? *at : from + frames - 1; }
};

// The options, a request for help or the version, or a one-line complaint.
ParsedOptions<Options> parse_options(int argc, const char* const* argv);

extern const std::string_view usage;

}  // namespace rosette::record
