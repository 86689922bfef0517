// What each format holds, read back by its own decoder and compared with
// the screen of a run on the model: frame count, timing, size, pixels.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/record/decoders.h"
#include "tests/record/harness.h"

using namespace rosette;
using namespace rosette::record;

namespace {

using Args = std::vector<std::string>;
using Rgb = std::array<std::uint8_t, 3>;

// Frames 0..39 of the program, taken once, for every test here.
const std::vector<Screen>& reference() {
    // The model runs once, on the first call, and later calls share the same vector. Forty frames
    // is the ceiling for this suite: a case whose start plus count went past 40 would index beyond
    // the end.
    static const std::vector<Screen> frames = reference_frames(40);
    return frames;
}

// The defaults stand for a run with neither option, 320 x 200. With aspect the 200 lines become
// 240, so the picture is 4:3 in square pixels: scale 2 with aspect is 640 x 480.
struct Shape {
    unsigned scale = 1;
    bool aspect = false;
    int width() const { return static_cast<int>(320 * scale); }
    int height() const { return static_cast<int>((aspect ? 240 : 200) * scale); }
    Args args() const {
        Args a{"--scale", std::to_string(scale)};
        if (aspect) a.push_back("--aspect");
        return a;
    }
};

// The screen rows output row y is made from, and the lower one's weight. Down,
// --aspect is sharp bilinear, as the window's and the page's linear filter
// has it: the rows repeated the largest whole number of times that fits,
// then magnified linearly, sampled at each output row's centre.
struct RowMix {
    int upper, lower;
    double weight;
};
RowMix row_mix(const Shape& shape, int y) {
    const int h = shape.height();
    if (!shape.aspect) return {y * 200 / h, y * 200 / h, 0.0};
    const int prescale = h / 200, prescaled = 200 * prescale;
    const double t = std::max((y + 0.5) * prescaled / h - 0.5, 0.0);
    const int i = static_cast<int>(t);
    return {i / prescale, std::min(i + 1, prescaled - 1) / prescale, t - i};
}

// Output pixel (x, y) shows screen pixel x / scale across, and down the blend
// of its rows: exactly a screen pixel's colour where it blends nothing, else
// one of the two grey levels (17 apart) either side of the exact blend.
bool as_filtered(const Rgb& got, const Screen& s, const Shape& shape, int x, int y) {
    const RowMix m = row_mix(shape, y);
    const Rgb a = s.pixel(x / static_cast<int>(shape.scale), m.upper);
    if (m.upper == m.lower || m.weight == 0) return got == a;
    const Rgb b = s.pixel(x / static_cast<int>(shape.scale), m.lower);
    const double exact = (a[0] * (1 - m.weight) + b[0] * m.weight) / 17;
    const int level = got[0] / 17;
    return got[0] == got[1] && got[1] == got[2] && got[0] % 17 == 0 && std::abs(level - exact) < 1;
}

// The row --planes shows at output row y: its colours do not blend, so the nearer.
int planes_row(const Shape& shape, int y) {
    const RowMix m = row_mix(shape, y);
    return m.weight < 0.5 ? m.upper : m.lower;
}

// The number of output pixels that differ from the screen, so that a
// failure says how far off it is rather than listing them.
std::size_t differences(const Image& image, const Screen& s, const Shape& shape) {
    if (image.width != shape.width() || image.height != shape.height()) return ~std::size_t{0};
    std::size_t n = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) n += !as_filtered(image.pixel(x, y), s, shape, x, y);
    return n;
}

// Cuts image `index` out of headerless RGB data, where images lie end to end: at 320 x 200 image 2
// covers bytes 384000 to 575999. Nothing checks the length here, so callers assert the total size
// first.
Image rgb_image(const std::string& bytes, std::size_t index, int width, int height) {
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    Image image{width, height, {}};
    image.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(index * size),
                     bytes.begin() + static_cast<std::ptrdiff_t>((index + 1) * size));
    return image;
}

// Records into `dir` and returns the file's bytes. No --format is added, so the ending of `name`
// is what tells the recorder the format. A bad exit status is noted without stopping the test, and
// the caller's own checks still run.
std::string record(const TempDir& dir, const std::string& name, Args args) {
    const std::string path = dir.path(name);
    args.insert(args.end(), {"--out", path});
    const Outcome r = run_record(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(path);
}

TEST(RgbRecording, ImageNIsTheScreenOnceFrameNIsDrawn) {
    struct Case {
        std::uint64_t from, frames;
    };
    // Recording no frames must still succeed and give an empty file; {36, 4} ends on frame 39, the
    // last one held in the reference.
    for (const auto c : std::to_array<Case>({{0, 0}, {0, 1}, {0, 7}, {5, 4}, {36, 4}})) {
        SCOPED_TRACE(testing::Message() << "--from " << c.from << " --frames " << c.frames);
        const TempDir dir;
        const std::string bytes =
            record(dir, "a.rgb", {"--frames", std::to_string(c.frames), "--from", std::to_string(c.from)});
        ASSERT_EQ(bytes.size(), c.frames * screen_rgb_bytes);
        for (std::uint64_t i = 0; i < c.frames; ++i)
            EXPECT_EQ(differences(rgb_image(bytes, i, 320, 200), reference()[c.from + i], Shape{}), 0u) << "image " << i;
    }
}

TEST(RgbRecording, ScaleAndAspectRepeatPixelsSharply) {
    for (const Shape shape : {Shape{2, false}, Shape{1, true}, Shape{3, true}, Shape{5, true}}) {
        SCOPED_TRACE(testing::Message() << "scale " << shape.scale << (shape.aspect ? " aspect" : ""));
        const TempDir dir;
        Args args{"--frames", "3"};
        const Args more = shape.args();
        args.insert(args.end(), more.begin(), more.end());
        const std::string bytes = record(dir, "a.rgb", args);
        const std::size_t image_bytes = static_cast<std::size_t>(shape.width() * shape.height()) * 3;
        ASSERT_EQ(bytes.size(), 3 * image_bytes);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(differences(rgb_image(bytes, i, shape.width(), shape.height()), reference()[i], shape), 0u);
    }
}

TEST(RgbRecording, PlanesShowAsRedGreenBlue) {
    const TempDir dir;
    const std::string bytes = record(dir, "a.rgb", {"--frames", "30", "--from", "10", "--planes"});
    ASSERT_EQ(bytes.size(), 30 * screen_rgb_bytes);
    // Every combination of planes 0..2 turns up in these frames, and each
    // pixel is red for plane 0, green for 1, blue for 2, whatever plane 3 holds.
    std::array<bool, 8> seen{};
    for (std::size_t i = 0; i < 30; ++i) {
        const Screen& s = reference()[10 + i];
        const Image image = rgb_image(bytes, i, 320, 200);
        std::size_t wrong = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) {
                const unsigned v = s.value(x, y);
                // Masking with 7 drops plane 3, so a value of 13 (binary 1101) counts as
                // combination 5 and must show as red plus blue, {255, 0, 255}.
                seen[v & 7u] = true;
                const Rgb want{static_cast<std::uint8_t>(v & 1u ? 255 : 0), static_cast<std::uint8_t>(v & 2u ? 255 : 0),
                               static_cast<std::uint8_t>(v & 4u ? 255 : 0)};
                wrong += image.pixel(x, y) != want;
            }
        EXPECT_EQ(wrong, 0u) << "image " << i;
    }
    // Guards the comparison above: a combination that never occurred would leave its colour
    // untested while the counts of wrong pixels still came out at 0.
    for (unsigned v = 0; v < 8; ++v) EXPECT_TRUE(seen[v]) << "planes " << v << " never set together";
}

TEST(PngStill, TheChosenFrameAtItsSizeWithItsPixelShape) {
    struct Case {
        Args args;
        std::size_t frame;
        Shape shape;
    };
    // --at counts in the program's frames, not from the start of the recording, so with --from 20
    // the first recorded frame is --at 20. Without it the still is from + frames - 1: 20 + 4 - 1 =
    // 23.
    const auto cases = std::to_array<Case>({
        {{"--frames", "9"}, 8, {}},                        // the last recorded
        {{"--frames", "9", "--at", "3"}, 3, {}},
        {{"--frames", "4", "--from", "20", "--at", "20"}, 20, {}},
        {{"--frames", "4", "--from", "20"}, 23, {}},
        {{"--frames", "6", "--scale", "2"}, 5, {2, false}},
        {{"--frames", "6", "--aspect"}, 5, {1, true}},
        {{"--frames", "6", "--scale", "2", "--aspect"}, 5, {2, true}},
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const TempDir dir;
        const Png png = decode_png(record(dir, "a.png", c.args));
        ASSERT_EQ(png.error, "");
        EXPECT_EQ(png.image.width, c.shape.width());
        EXPECT_EQ(png.image.height, c.shape.height());
        EXPECT_EQ(differences(png.image, reference()[c.frame], c.shape), 0u);
        if (c.shape.aspect) {
            EXPECT_FALSE(png.has_phys && png.phys_x != png.phys_y);  // square pixels
        } else {
            // Pixels 5 wide by 6 tall: 6 a unit across, 5 down.
            EXPECT_TRUE(png.has_phys);
            // 320 x 200 filling 4:3 makes a pixel 4/320 wide by 3/200 tall, which is 5:6, and
            // density is the inverse of size. Scaling leaves the ratio alone, so the --scale 2
            // case expects the same pair.
            EXPECT_EQ(png.phys_x, 6u);
            EXPECT_EQ(png.phys_y, 5u);
            EXPECT_EQ(png.phys_unit, 0);  // a ratio, not a resolution
        }
    }
}

TEST(PngStill, PlanesColours) {
    const TempDir dir;
    const Png png = decode_png(record(dir, "a.png", {"--frames", "12", "--planes"}));
    ASSERT_EQ(png.error, "");
    const Screen& s = reference()[11];
    std::size_t wrong = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const unsigned v = s.value(x, y);
            wrong += png.image.pixel(x, y) != Rgb{static_cast<std::uint8_t>(v & 1u ? 255 : 0),
                                                  static_cast<std::uint8_t>(v & 2u ? 255 : 0),
                                                  static_cast<std::uint8_t>(v & 4u ? 255 : 0)};
        }
    EXPECT_EQ(wrong, 0u);
}

// When frame n ends, in whole milliseconds from the start: 14.268 ms a frame.
int frame_end_ms(std::size_t n) { return static_cast<int>(std::lround(static_cast<double>(n + 1) * 359200.0 / 25175.0)); }

TEST(WebpAnimation, EveryFrameLosslessAtAccumulatedMilliseconds) {
    struct Case {
        Args args;
        std::size_t from, frames;
        Shape shape;
    };
    // The second case starts at frame 30, yet its times count from the start of the recording:
    // pixels are compared with reference frame from + i, end times are worked out from i alone.
    for (const Case& c : std::to_array<Case>({{{"--frames", "40"}, 0, 40, {}},
                                               {{"--frames", "5", "--from", "30", "--scale", "2", "--aspect"}, 30, 5, {2, true}}})) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const TempDir dir;
        const Animation a = decode_webp(record(dir, "a.webp", c.args));
        ASSERT_EQ(a.error, "");
        EXPECT_EQ(a.width, c.shape.width());
        EXPECT_EQ(a.height, c.shape.height());
        EXPECT_TRUE(a.loops_for_ever);
        ASSERT_EQ(a.frames.size(), c.frames);
        for (std::size_t i = 0; i < c.frames; ++i) {
            EXPECT_EQ(differences(a.frames[i], reference()[c.from + i], c.shape), 0u) << "frame " << i;
            // The end is rounded from the exact total, so errors do not add up: 14.27, 28.54,
            // 42.80 and 57.07 ms become 14, 29, 43 and 57, and the frame lengths are 14, 15, 14
            // and 14.
            EXPECT_EQ(a.end_ms[i], frame_end_ms(i)) << "frame " << i;
        }
    }
}

TEST(WebpAnimation, NoDriftOverTenSeconds) {
    // Whole milliseconds cannot hold 14.268 ms: rounding each frame's
    // length would lose 0.27 ms a frame, nearly 0.2 s in these ten seconds.
    const TempDir dir;
    const Animation a = decode_webp(record(dir, "a.webp", {"--frames", "701"}));
    ASSERT_EQ(a.error, "");
    ASSERT_EQ(a.end_ms.size(), 701u);
    EXPECT_EQ(a.end_ms.back(), 10002);  // 701 * 14.2681 ms
    for (std::size_t i = 1; i < a.end_ms.size(); ++i) {
        // Two rounded totals 14.268 ms apart can differ by 14 or 15 and nothing else. The first
        // frame has no predecessor here; its length is end_ms[0], which the test above covers.
        const int length = a.end_ms[i] - a.end_ms[i - 1];
        ASSERT_TRUE(length == 14 || length == 15) << "frame " << i << " lasts " << length << " ms";
    }
}

TEST(GifAnimation, FiftyFramesASecondOfTheProgramsTime) {
    struct Case {
        Args args;
        std::size_t from, frames;
        Shape shape;
        bool planes;
    };
    for (const Case& c : std::to_array<Case>({{{"--frames", "40"}, 0, 40, {}, false},
                                               {{"--frames", "8", "--from", "31", "--scale", "2"}, 31, 8, {2, false}, false},
                                               {{"--frames", "10", "--from", "3", "--planes", "--aspect"}, 3, 10, {1, true}, true}})) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const TempDir dir;
        (void)record(dir, "a.gif", c.args);
        const Animation a = decode_gif(dir.path("a.gif"));
        ASSERT_EQ(a.error, "");
        EXPECT_EQ(a.width, c.shape.width());
        EXPECT_EQ(a.height, c.shape.height());
        EXPECT_TRUE(a.loops_for_ever);
        // GIF frame j is the screen 20 ms * j after the first recorded frame
        // began: recorded frame floor(j * 20 ms / 14.268 ms).
        std::vector<std::size_t> shown;
        for (std::size_t j = 0; j * 503500 < c.frames * 359200; ++j) shown.push_back(j * 503500 / 359200);
        ASSERT_EQ(a.frames.size(), shown.size());
        for (std::size_t j = 0; j < shown.size(); ++j) {
            EXPECT_EQ(a.delay_cs[j], 2) << "frame " << j;
            const Screen& s = reference()[c.from + shown[j]];
            if (!c.planes) {
                EXPECT_EQ(differences(a.frames[j], s, c.shape), 0u) << "frame " << j;
                continue;
            }
            std::size_t wrong = 0;
            for (int y = 0; y < a.height; ++y)
                for (int x = 0; x < a.width; ++x) {
                    const unsigned v = s.value(x, planes_row(c.shape, y));
                    wrong += a.frames[j].pixel(x, y) != Rgb{static_cast<std::uint8_t>(v & 1u ? 255 : 0),
                                                            static_cast<std::uint8_t>(v & 2u ? 255 : 0),
                                                            static_cast<std::uint8_t>(v & 4u ? 255 : 0)};
                }
            EXPECT_EQ(wrong, 0u) << "frame " << j;
        }
    }
}

TEST(GifAnimation, PaletteHoldsTheScreensColoursAndOneClearEntry) {
    struct Case {
        Args args;
        std::size_t colours;
        int palette_size;  // a power of two
    };
    // The table size is the next power of two that also has room for the clear entry: 4 + 1 = 5
    // needs 8, and 8 + 1 = 9 needs 16.
    for (const Case& c : std::to_array<Case>({{{"--frames", "10"}, 4, 8}, {{"--frames", "30", "--planes"}, 8, 16}})) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const TempDir dir;
        (void)record(dir, "a.gif", c.args);
        const Animation a = decode_gif(dir.path("a.gif"));
        ASSERT_EQ(a.error, "");
        EXPECT_EQ(a.palette_size, c.palette_size);
        std::vector<Rgb> colours;
        for (const Image& f : a.frames)
            for (std::size_t i = 0; i < f.rgb.size(); i += 3) {
                const Rgb rgb{f.rgb[i], f.rgb[i + 1], f.rgb[i + 2]};
                if (std::find(colours.begin(), colours.end(), rgb) == colours.end()) colours.push_back(rgb);
            }
        EXPECT_EQ(colours.size(), c.colours);
        if (c.colours == 4) {
            // Colours were gathered in the order they turned up, which depends on the picture, so
            // they are sorted before the comparison with the four greys, 85 apart.
            std::sort(colours.begin(), colours.end());
            EXPECT_EQ(colours, (std::vector<Rgb>{{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}}));
        }
    }
}

// Studio-range BT.601 luma and chroma, computed independently of the recorder.
std::array<int, 3> ycbcr(const Rgb& c) {
    // The luma weights sum to 219, so white gives 16 + 219 = 235 and black 16. The weights of
    // either chroma row sum to 0, so a grey gives 128. Pure red comes out as 81, 90, 240.
    const double r = c[0], g = c[1], b = c[2];
    return {static_cast<int>(std::lround(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255)),
            static_cast<int>(std::lround(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255)),
            static_cast<int>(std::lround(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255))};
}

TEST(Y4mStream, HeaderSaysTheExactRateAndShapeAndEachFrameFollowsAMarker) {
    struct Case {
        Args args;
        std::size_t from, frames;
        Shape shape;
        std::string header;
    };
    const auto cases = std::to_array<Case>({
        {{"--frames", "6"}, 0, 6, {}, "YUV4MPEG2 W320 H200 F3146875:44900 Ip A5:6 C444 XCOLORRANGE=LIMITED"},
        {{"--frames", "2", "--from", "7", "--scale", "5", "--aspect"}, 7, 2, {5, true},  // 6 rows each: unfiltered
         "YUV4MPEG2 W1600 H1200 F3146875:44900 Ip A1:1 C444 XCOLORRANGE=LIMITED"},
        {{"--frames", "2", "--planes"}, 0, 2, {}, "YUV4MPEG2 W320 H200 F3146875:44900 Ip A5:6 C444 XCOLORRANGE=LIMITED"},
        {{"--frames", "0"}, 0, 0, {}, "YUV4MPEG2 W320 H200 F3146875:44900 Ip A5:6 C444 XCOLORRANGE=LIMITED"},
    });
    // 25 175 000 / 359 200 in lowest terms.
    EXPECT_EQ(3146875ull * 359200, 25175000ull * 44900);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const TempDir dir;
        const bool planes = std::find(c.args.begin(), c.args.end(), "--planes") != c.args.end();
        const Y4m y = parse_y4m(record(dir, "a.y4m", c.args));
        ASSERT_EQ(y.error, "");
        EXPECT_EQ(y.header, c.header);
        ASSERT_EQ(y.frames.size(), c.frames);
        const std::size_t n = static_cast<std::size_t>(c.shape.width() * c.shape.height());
        for (std::size_t i = 0; i < c.frames; ++i) {
            const Screen& s = reference()[c.from + i];
            std::size_t wrong = 0;
            for (int yy = 0; yy < c.shape.height(); ++yy)
                for (int x = 0; x < c.shape.width(); ++x) {
                    Rgb want = s.pixel(x / static_cast<int>(c.shape.scale), row_mix(c.shape, yy).upper);  // exact shapes only
                    if (planes) {
                        const unsigned v = s.value(x, yy);
                        want = {static_cast<std::uint8_t>(v & 1u ? 255 : 0), static_cast<std::uint8_t>(v & 2u ? 255 : 0),
                                static_cast<std::uint8_t>(v & 4u ? 255 : 0)};
                    }
                    const auto at = static_cast<std::size_t>(yy * c.shape.width() + x);
                    const auto e = ycbcr(want);
                    for (std::size_t k = 0; k < 3; ++k) wrong += std::abs(y.frames[i][k * n + at] - e[k]) > 1;
                }
            EXPECT_EQ(wrong, 0u) << "frame " << i;
        }
    }
}

TEST(Y4mStream, GreysAreExactAndToStandardOutputTheSame) {
    const TempDir dir;
    const std::string file = record(dir, "a.y4m", {"--frames", "4"});
    const Outcome piped = run_record({"--frames", "4", "--format", "y4m", "--out", "-"});
    EXPECT_EQ(piped.status, 0);
    EXPECT_TRUE(piped.out == file);
    const Y4m y = parse_y4m(file);
    ASSERT_EQ(y.error, "");
    const std::size_t n = 320 * 200;
    std::vector<int> levels;
    for (std::size_t i = 0; i < n; ++i) {
        // Equal red, green and blue must give exactly 128 in both chroma planes, without the
        // tolerance of the test above. The check is fatal, so a bad frame is not reported 64000
        // times over.
        ASSERT_EQ(y.frames[3][n + i], 128);
        ASSERT_EQ(y.frames[3][2 * n + i], 128);
        if (std::find(levels.begin(), levels.end(), y.frames[3][i]) == levels.end()) levels.push_back(y.frames[3][i]);
    }
    std::sort(levels.begin(), levels.end());
    // The greys are thirds of full range, and 219 / 3 = 73 is whole, so no level depends on
    // rounding.
    EXPECT_EQ(levels, (std::vector<int>{16, 89, 162, 235}));  // 16 + 219 * {0, 1/3, 2/3, 1}
}

}  // namespace
