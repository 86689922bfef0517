// One still as an indexed-colour PNG, through libpng.

#include <png.h>

#include <csetjmp>
#include <vector>

#include "host/record/frame_writer.h"

namespace rosette::record {

namespace {

// Passed to libpng as both its error pointer and its output pointer, so that the callbacks can
// reach it. The PNG collects here whole, and the output gets no byte of one that failed to encode.
struct Encoding {
    std::vector<std::uint8_t> bytes;
    const char* error = nullptr;
};

void append(png_structp png, png_bytep data, png_size_t size) {
    auto* e = static_cast<Encoding*>(png_get_io_ptr(png));
    e->bytes.insert(e->bytes.end(), data, data + size);
}
// A null flush callback would make libpng use its own, which takes the output pointer for a FILE.
void no_flush(png_structp) {}
// libpng must not be returned to after an error: the jump lands at the setjmp in encode, which
// frees the structures and returns false.
[[noreturn]] void on_error(png_structp png, png_const_charp message) {
    auto* e = static_cast<Encoding*>(png_get_error_ptr(png));
    e->error = message;
    png_longjmp(png, 1);
}
// Keeps libpng from printing its warnings on standard error.
void on_warning(png_structp, png_const_charp) {}

// The distinct colours of a picture, in order of first pixel value, and the
// palette entry of each value.
struct Palette {
    std::vector<png_color> colours;
    std::array<std::uint8_t, 16> entry{};
};
// Values that share a colour share an entry: with the colours of --planes, value 9 maps to entry 1
// and 8 entries remain.
Palette palette_of(const Colours& colours) {
    Palette p;
    for (unsigned v = 0; v < 16; ++v) {
        const png_color c{colours[v][0], colours[v][1], colours[v][2]};
        std::size_t i = 0;
        while (i < p.colours.size() && !(p.colours[i].red == c.red && p.colours[i].green == c.green &&
                                         p.colours[i].blue == c.blue))
            ++i;
        if (i == p.colours.size()) p.colours.push_back(c);
        p.entry[v] = static_cast<std::uint8_t>(i);
    }
    return p;
}

// Kept free of objects with destructors: libpng leaves by longjmp on error.
// `rows` and `palette` outlive the call.
bool encode(Encoding& e, int width, int height, const std::vector<png_bytep>& rows, const Palette& palette,
            bool square_pixels) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e, on_error, on_warning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // setjmp returns 0 at first and 1 when on_error jumps back. Neither png nor info changes after
    // it, so both still hold their values for the clean-up.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &e, append, no_flush);
    const std::size_t n = palette.colours.size();
    // The smallest depth that holds the highest entry, n - 1: 2 colours take 1 bit, 3 take 2, and
    // 5 to 16 take 4.
    const int depth = n <= 2 ? 1 : n <= 4 ? 2 : 4;
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette.colours.data(), static_cast<int>(n));
    // A pixel 5 units wide and 6 tall, as on a 4:3 monitor: 6 pixels a unit across, 5 down.
    if (!square_pixels) png_set_pHYs(png, info, 6, 5, PNG_RESOLUTION_UNKNOWN);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    png_set_packing(png);  // one byte a pixel in, packed to `depth` bits out
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

class PngWriter final : public FrameWriter {
public:
    PngWriter(OutputFile& out, std::uint64_t still, bool square_pixels)
        : out_(out), still_(still), square_pixels_(square_pixels) {}
    // still_ counts from the first recorded frame: with from 100 and at 130 it is 30.
    bool wants(std::uint64_t n) const override { return n == still_; }
    bool add(const Picture& picture, std::uint64_t) override {
        const Palette palette = palette_of(picture.colours);
        // Works on a copy, since the next capture redoes only part of picture.values and needs
        // pixel values there, not palette entries. The rows point into it, so it must not be
        // resized until encode is done.
        values_ = picture.values;
        for (auto& v : values_) v = palette.entry[v];
        std::vector<png_bytep> rows(static_cast<std::size_t>(picture.height));
        for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = values_.data() + y * static_cast<std::size_t>(picture.width);
        Encoding e;
        if (!encode(e, picture.width, picture.height, rows, palette, square_pixels_)) {
            error_ = std::string{"cannot encode png: "} + (e.error ? e.error : "out of memory");
            return false;
        }
        written_ = true;
        return out_.write(e.bytes.data(), e.bytes.size());
    }
    // Writes nothing: it fails when the run ended before the still's frame came.
    bool finish() override {
        if (!written_) error_ = "no frame recorded for the still";
        return written_;
    }

private:
    OutputFile& out_;
    std::uint64_t still_;
    bool square_pixels_;
    bool written_ = false;
    std::vector<std::uint8_t> values_;
};

}  // namespace

std::unique_ptr<FrameWriter> make_png_writer(OutputFile& out, std::uint64_t still, bool square_pixels) {
    return std::make_unique<PngWriter>(out, still, square_pixels);
}

}  // namespace rosette::record
