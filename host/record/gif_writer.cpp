// Animated GIF, through giflib: 50 frames a second of the program's time.

#include <gif_lib.h>

#include <algorithm>
#include <vector>

#include "host/record/frame_writer.h"
#include "machine/timing.h"

namespace rosette::record {

namespace {

// GIF delays count 1/100 s and browsers slow anything under 2/100 s down
// to 1/10 s, so each GIF frame lasts 2/100 s and shows the screen as it
// stands at its start: frame n, drawn for [n, n + 1) frame times, is shown
// when some multiple of 20 ms falls in it.
constexpr std::uint64_t gif_delay_centiseconds = 2;
constexpr std::uint64_t gif_frame_ticks = timing::ticks_per_second * gif_delay_centiseconds / 100;

// Rounds up. With frames of about 14.27 ms, frame 3 starts at 42.8 ms and gives GIF frame 3, which
// starts at 60 ms.
std::uint64_t gif_frame_at(std::uint64_t n) {  // the first GIF frame at or after recorded frame n starts
    return (n * timing::frame_ticks + gif_frame_ticks - 1) / gif_frame_ticks;
}

// The output callback for giflib: UserData is the OutputFile given to EGifOpen, and a count short
// of size makes giflib report a write error.
int write_out(GifFileType* gif, const GifByteType* data, int size) {
    auto* out = static_cast<OutputFile*>(gif->UserData);
    return out->write(data, static_cast<std::size_t>(size)) ? size : 0;
}

// Works through a giflib handle that the first add opens, since the global palette comes from that
// frame's colours. Each add maps the picture to palette indices in current_, writes what differs
// from previous_, then swaps the two, so an empty previous_ marks the first image. finish closes
// the handle. The OutputFile must outlive the writer, because the destructor may still write
// through it.
class GifWriter final : public FrameWriter {
public:
    GifWriter(OutputFile& out, const Geometry& geometry) : out_(out), width_(geometry.width()), height_(geometry.height()) {}
    ~GifWriter() override {
        // Still open only if finish did not get to close it, as after a failed add.
        if (gif_) {
            int error = 0;
            (void)EGifCloseFile(gif_, &error);
        }
    }
    // A copy would close the same handle twice.
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    bool wants(std::uint64_t n) const override {
        // Frame 3 ends at 57.1 ms, before its 60 ms, so it is skipped; frame 4 runs from 57.1 to
        // 71.3 ms and is written. A frame is shorter than 20 ms, so none has to be shown twice.
        return gif_frame_at(n) * gif_frame_ticks < (n + 1) * timing::frame_ticks;
    }

    bool add(const Picture& picture, std::uint64_t) override {
        if (!gif_ && !start(picture.colours)) return false;
        // Several of the 16 values can share a colour and so an index; a switch between them then
        // counts as unchanged. The picture's values must be below 16 to index this.
        std::array<GifPixelType, 16> entry{};
        for (unsigned v = 0; v < 16; ++v) entry[v] = nearest(picture.colours[v]);
        current_.resize(picture.values.size());
        for (std::size_t i = 0; i < current_.size(); ++i) current_[i] = entry[picture.values[i]];
        if (!put_image(changed())) return false;
        // Only after a successful write; the old buffer is reused for the next picture.
        previous_.swap(current_);
        return true;
    }

    bool finish() override {
        if (!gif_) return false;
        int error = 0;
        const int closed = EGifCloseFile(gif_, &error);
        // Cleared whatever the result, so that the destructor does not close it again; the error
        // is therefore taken from the local variable.
        gif_ = nullptr;
        if (closed != GIF_OK) return fail(error);
        return true;
    }

private:
    struct Rect {
        std::size_t left, right, top, bottom;  // half-open
    };

    // Only the rectangle that changed, unchanged pixels in it
    // transparent: long runs of one code, which LZW packs well.
    Rect changed() const {
        const auto width = static_cast<std::size_t>(width_), height = static_cast<std::size_t>(height_);
        if (previous_.empty()) return {0, width, 0, height};
        // Starts inside out: the first differing row sets every side, and a top still at height
        // means that no row differed.
        Rect r{width, 0, height, 0};
        for (std::size_t y = 0; y < height; ++y) {
            const auto* a = current_.data() + y * width;
            const auto* b = previous_.data() + y * width;
            std::size_t x0 = 0;
            while (x0 < width && a[x0] == b[x0]) ++x0;
            if (x0 == width) continue;
            // The scan down needs no lower bound, since the row differs at x0. With changes at
            // columns 10 and 14, x0 is 10 and x1 ends at 15.
            std::size_t x1 = width;
            while (a[x1 - 1] == b[x1 - 1]) --x1;
            r.left = std::min(r.left, x0), r.right = std::max(r.right, x1);
            r.top = std::min(r.top, y), r.bottom = y + 1;
        }
        if (r.top == height) return {0, 1, 0, 1};  // nothing changed: one clear pixel
        return r;
    }

    // The current frame's pixels in the rectangle, those unchanged since the last transparent.
    bool put_image(const Rect& r) {
        GraphicsControlBlock gcb{};
        // The old image stays on screen, which is what lets transparent pixels stand for unchanged
        // ones.
        gcb.DisposalMode = DISPOSE_DO_NOT;
        gcb.DelayTime = static_cast<int>(gif_delay_centiseconds);
        gcb.TransparentColor = previous_.empty() ? NO_TRANSPARENT_COLOR : transparent_;
        std::array<GifByteType, 4> extension{};
        (void)EGifGCBToExtension(&gcb, extension.data());
        // The control extension applies to the image that follows it, so it goes first.
        if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, extension.data()) != GIF_OK ||
            EGifPutImageDesc(gif_, static_cast<int>(r.left), static_cast<int>(r.top),
                             static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top), false,
                             nullptr) != GIF_OK)
            return fail();
        const auto width = static_cast<std::size_t>(width_);
        line_.resize(r.right - r.left);
        for (std::size_t y = r.top; y < r.bottom; ++y) {
            const auto* a = current_.data() + y * width;
            const auto* b = previous_.data() + y * width;
            for (std::size_t x = r.left; x < r.right; ++x)
                line_[x - r.left] = previous_.empty() || a[x] != b[x] ? a[x] : static_cast<GifPixelType>(transparent_);
            if (EGifPutLine(gif_, line_.data(), static_cast<int>(line_.size())) != GIF_OK) return fail();
        }
        return true;
    }

    // The palette is the distinct colours of the first frame (the program
    // sets its palette once, before drawing) and one transparent entry.
    bool start(const Colours& colours) {
        for (const auto& c : colours) {
            const GifColorType g{c[0], c[1], c[2]};
            if (std::none_of(palette_.begin(), palette_.end(), [&](const GifColorType& p) {
                    return p.Red == g.Red && p.Green == g.Green && p.Blue == g.Blue;
                }))
                palette_.push_back(g);
        }
        transparent_ = static_cast<int>(palette_.size());
        // Colour tables hold a power of two entries: 4 greys and the transparent one make 5, so
        // size goes 2, 4, 8 and the spare entries stay black.
        int size = 2;
        while (size < transparent_ + 1) size *= 2;
        std::vector<GifColorType> table(static_cast<std::size_t>(size), GifColorType{0, 0, 0});
        std::copy(palette_.begin(), palette_.end(), table.begin());

        int error = 0;
        gif_ = EGifOpen(&out_, write_out, &error);
        if (!gif_) return fail(error);
        // Selects GIF89a, which the extensions need; it must precede the screen descriptor, which
        // writes the header.
        EGifSetGifVersion(gif_, true);
        ColorMapObject* map = GifMakeMapObject(size, table.data());
        if (!map) return fail(E_GIF_ERR_NOT_ENOUGH_MEM);
        const int screen = EGifPutScreenDesc(gif_, width_, height_, 8, nearest(colours[0]), map);
        // giflib keeps its own copy, and freeing before the check covers the failing path too.
        GifFreeMapObject(map);
        if (screen != GIF_OK) return fail();
        // Loop for ever.
        static constexpr GifByteType netscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        // Sub-block 1, then a 16-bit repeat count, low byte first, where 0 means no limit.
        static constexpr GifByteType loop[] = {1, 0, 0};
        if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
            EGifPutExtensionBlock(gif_, sizeof netscape, netscape) != GIF_OK ||
            EGifPutExtensionBlock(gif_, sizeof loop, loop) != GIF_OK || EGifPutExtensionTrailer(gif_) != GIF_OK)
            return fail();
        return true;
    }

    GifPixelType nearest(const std::array<std::uint8_t, 3>& c) const {
        // Above the largest possible distance, 3 * 255 * 255 = 195075, so the first entry is taken
        // at once; a later one must be strictly closer.
        int best = 0, best_distance = 1 << 30;
        for (std::size_t i = 0; i < palette_.size(); ++i) {
            const int dr = c[0] - palette_[i].Red, dg = c[1] - palette_[i].Green, db = c[2] - palette_[i].Blue;
            const int d = dr * dr + dg * dg + db * db;
            if (d < best_distance) best = static_cast<int>(i), best_distance = d;
        }
        return static_cast<GifPixelType>(best);
    }

    bool fail() { return fail(gif_ ? gif_->Error : 0); }
    bool fail(int error) {
        // Null for a code giflib has no text for, such as the 0 passed when there is no handle.
        const char* why = GifErrorString(error);
        error_ = std::string{"cannot encode gif: "} + (why ? why : "unknown error");
        return false;
    }

    OutputFile& out_;
    int width_, height_;
    GifFileType* gif_ = nullptr;
    std::vector<GifColorType> palette_;
    // The index just past the real colours, so nearest does not return it.
    int transparent_ = 0;
    std::vector<GifPixelType> previous_, current_, line_;
};

}  // namespace

std::unique_ptr<FrameWriter> make_gif_writer(OutputFile& out, const Geometry& geometry) {
    return std::make_unique<GifWriter>(out, geometry);
}

}  // namespace rosette::record
