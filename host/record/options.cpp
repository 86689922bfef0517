#include "host/record/options.h"

#include <array>
#include <charconv>

namespace rosette::record {

const std::string_view usage =
    "usage: rosette-record --frames N --out PATH [--format F] [--from K] [--at K]\n"
    "                      [--scale S] [--aspect] [--pixels P] [--look L] [--planes]\n"
    "                      [--quiet]\n"
    "       rosette-record --help | --version\n"
    "Runs the program on the modelled PC in virtual time, as fast as this machine\n"
    "allows, and writes frames K .. K+N-1 (frame 0 is the first drawn); image n is\n"
    "the screen once frame n is drawn. A key is pressed after the last, so exactly\n"
    "K+N frames are drawn. The same arguments always give the same bytes.\n"
    "\n"
    "  -o, --out PATH  the file to write, or - for standard output (any format,\n"
    "                  but not a terminal). A file appears complete or not at\n"
    "                  all; through a symbolic link the file it names is written,\n"
    "                  keeping its mode; one with other hard links is refused.\n"
    "  --format F      rgb, y4m, png, webp or gif; may be left out when PATH ends\n"
    "                  in .rgb, .y4m, .png, .webp or .gif.\n"
    "  --frames N      how many frames to record (at least 1 for png, webp, gif).\n"
    "  --from K        frames before K are drawn but not written (default 0).\n"
    "  --at K          png only: the still is frame K, one of those recorded\n"
    "                  (default: the last recorded frame).\n"
    "  --scale S       enlarge S times (1 to 16) with sharp pixels.\n"
    "  --aspect        stretch to the 4:3 of the monitors it was made for: 320x240\n"
    "                  per unit of scale (--pixels sharp). Without it the pixels\n"
    "                  stay 5:6 (narrower than tall), and png (pHYs) and y4m\n"
    "                  (A5:6) say so.\n"
    "  --pixels P      how the screen's pixels are enlarged, S times across:\n"
    "                  sharp   exactly 4:3, 240 rows per unit of scale: each row\n"
    "                          repeated the largest whole number of times that\n"
    "                          fits, then filtered to the height, so an edge\n"
    "                          blends over at most one row (16 grey levels);\n"
    "                          scale 5 is exact, 1600x1200, unfiltered.\n"
    "                  whole   every pixel the same whole number of rows, the one\n"
    "                          nearest 1.2 times S: as near 4:3 as whole pixels\n"
    "                          allow (scale 3 gives 960x800).\n"
    "                  square  320x200 per unit of scale, as without --aspect (the\n"
    "                          default).\n"
    "  --look L        plain (the default), or crt: as the VGA monitor showed it,\n"
    "                  each row scanned twice, 400 lines with dark gaps between\n"
    "                  them, a soft spot and a gentle glow, in 16 grey levels;\n"
    "                  best 800 rows or more (--scale 4 --aspect). Not with\n"
    "                  --planes.\n"
    "  --planes        show planes 0, 1, 2 as red, green, blue instead of the\n"
    "                  palette's greys: the three frames of each trail come apart.\n"
    "  -q, --quiet     print nothing on success: no sign-off, no progress bar.\n"
    "  -h, --help      this text.\n"
    "  -V, --version   the version.\n"
    "  --              ends the options.\n"
    "N and K are at most 100000000 together.\n"
    "\n"
    "formats:\n"
    "  rgb   raw rgb24 images, one after another, no header: 320x200 times the\n"
    "        scale (320x240 with --aspect).\n"
    "  y4m   YUV4MPEG2 4:4:4 (BT.601, limited range) at 3146875:44900 fps, the\n"
    "        modelled 70.09 Hz exactly; ffmpeg reads it directly.\n"
    "  png   one still, indexed colour.\n"
    "  webp  animated, lossless, every frame; frame times are whole milliseconds\n"
    "        accumulated from the exact rate, so the whole plays at 70.09 Hz. At\n"
    "        most 4 GiB: about 2.6 million frames at scale 1.\n"
    "  gif   animated, 4 greys (16 where --pixels sharp filters, 8 colours with\n"
    "        --planes). GIF delays count 1/100 s and browsers slow any delay\n"
    "        under 2/100 s down to 1/10 s, so every frame lasts 2/100 s: 50\n"
    "        frames a second, each the screen as it stands at that moment of the\n"
    "        program's time (about 5 of every 7 frames), so the figure turns at\n"
    "        its true speed.\n"
    "\n"
    "The program's own output (its sign-off) goes to standard output, or to\n"
    "standard error when the recording does; --quiet leaves it out.\n"
    "A progress bar is shown on standard error when it is a terminal and the\n"
    "recording takes longer than a second.\n"
    "\n"
    "examples:\n"
    "  rosette-record --frames 280 --aspect --out rosette.gif\n"
    "  rosette-record --frames 300 --planes --scale 2 --aspect --out planes.png\n"
    "  rosette-record --frames 4206 --format y4m --out - |\n"
    "    ffmpeg -i - -pix_fmt yuv420p rosette.mp4\n"
    "\n"
    "exit status: 0 recorded, 1 cannot write PATH (or standard output), 2 bad\n"
    "arguments\n";

namespace {

// Names are matched exactly, in lower case, and serve as path endings too. The lists in the usage
// text and the complaints are separate strings, so a new format has to be added there as well.
constexpr std::array<std::pair<std::string_view, Format>, 5> formats{{
    {"rgb", Format::rgb}, {"y4m", Format::y4m}, {"png", Format::png}, {"webp", Format::webp}, {"gif", Format::gif}}};

std::optional<Format> format_named(std::string_view name) {
    for (const auto& [n, f] : formats)
        if (n == name) return f;
    return std::nullopt;
}

std::optional<Format> format_of_path(std::string_view path) {
    const auto dot = path.rfind('.');
    // A slash after the last dot means the dot belongs to a directory: runs.gif/out has no ending,
    // while runs/out.gif gives gif.
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) return std::nullopt;
    return format_named(path.substr(dot + 1));
}

std::optional<std::uint64_t> parse_count(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be digits: from_chars takes no sign for an unsigned type and no
    // leading space, 12x leaves end short, and a number beyond 64 bits sets ec.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string_view format_name(Format f) {
    for (const auto& [n, g] : formats)
        if (g == f) return n;
    // Reached only for a Format absent from the table.
    return "?";
}

ParsedOptions<Options> parse_options(int argc, const char* const* argv) {
    Options o;
    std::optional<std::uint64_t> frames, scale;
    std::optional<std::string_view> format;
    std::optional<PixelChoice> pixels;
    bool out_given = false;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (const auto word = common_word(arg, options_ended)) {
            switch (*word) {
            case CommonWord::help: return HelpWanted{};
            case CommonWord::version: return VersionWanted{};
            case CommonWord::end_of_options: options_ended = true; continue;
            case CommonWord::operand: return "unexpected argument " + quoted(argv[i]);
            }
        }
        if (arg == "--aspect") {
            o.aspect = true;
            continue;
        }
        if (arg == "--planes") {
            o.planes = true;
            continue;
        }
        if (arg == "--quiet" || arg == "-q") {
            o.quiet = true;
            continue;
        }
        // --name VALUE, --name=VALUE, -o VALUE or -oVALUE
        std::optional<std::string_view> value;
        if (arg.starts_with("-o") && arg.size() > 2) {
            value = arg.substr(2);
            arg = "-o";
        } else if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        if (arg == "-o") arg = "--out";
        constexpr std::array<std::string_view, 8> valued{"--frames", "--from", "--at", "--scale", "--format", "--out",
                                                         "--pixels", "--look"};
        bool known = false;
        for (const auto v : valued) known = known || v == arg;
        if (!known) return "unknown option " + quoted(argv[i]);
        if (!value) {
            if (i + 1 == argc) return "missing value for " + std::string{arg};
            value = argv[++i];
        }
        if (arg == "--look") {
            const std::optional<Look> look = look_named(*value);
            if (!look) return "unknown --look " + quoted(*value) + " (plain, crt)";
            o.look = *look;
        } else if (arg == "--pixels") {
            pixels = pixel_choice_named(*value);
            if (!pixels) return "unknown --pixels choice " + quoted(*value) + " (sharp, whole, square)";
        } else if (arg == "--format") {
            if (value->empty()) return std::string{"--format needs a name (rgb, y4m, png, webp, gif)"};
            format = *value;
        } else if (arg == "--out") {
            if (value->empty()) return std::string{"--out needs a path, or - for standard output"};
            o.out = *value;
            out_given = true;
        } else {
            const auto n = parse_count(*value);
            if (!n) return std::string{arg} + " needs a whole number, not " + quoted(*value);
            // Each alone within its range, so that no sum of them can wrap.
            const std::uint64_t most = arg == "--scale" ? max_scale : max_frames;
            if (*n > most) return std::string{arg} + " must be at most " + std::to_string(most);
            if (arg == "--frames") frames = n;
            else if (arg == "--from") o.from = *n;
            else if (arg == "--at") o.at = n;
            else scale = n;
        }
    }
    if (!frames) return std::string{"--frames N is required"};
    if (!out_given) return std::string{"--out PATH is required"};
    o.frames = *frames;

    if (format) {
        const auto f = format_named(*format);
        if (!f) return "unknown format " + quoted(*format) + " (rgb, y4m, png, webp, gif)";
        o.format = *f;
    } else if (const auto f = format_of_path(o.out); f && !o.to_stdout()) {
        o.format = *f;
    } else {
        return "no --format given and none known for " + quoted(o.out);
    }

    if (scale) {
        if (*scale < 1) return "--scale must be 1 to " + std::to_string(max_scale);
        o.scale = static_cast<unsigned>(*scale);
    }
    if (o.look == Look::crt && o.planes) return std::string{"--look crt shapes the greys' light: not with --planes"};
    if (pixels == PixelChoice::square && o.aspect)
        return std::string{"--aspect stretches the pixels and --pixels square keeps them square: give one"};
    if (pixels) o.pixels = *pixels;
    else if (o.aspect) o.pixels = PixelChoice::sharp;
    o.aspect = o.pixels != PixelChoice::square;
    if (o.frames > max_frames - o.from) return "--from K plus --frames N must stay below " + std::to_string(max_frames);
    if (o.frames == 0 && !is_stream(o.format))
        return std::string{"--frames 0 leaves nothing to write as "} + std::string{format_name(o.format)};
    if (o.at && !is_still(o.format)) return std::string{"--at K is for png stills"};
    if (o.at && (*o.at < o.from || *o.at - o.from >= o.frames))
        return "--at " + std::to_string(*o.at) + " is not one of the recorded frames " + std::to_string(o.from) +
               ".." + std::to_string(o.from + o.frames - 1);
    return o;
}

}  // namespace rosette::record
