/*
 * Turns recorded bytes back into plain RGB images, or planes for y4m, so that tests can compare
 * pixels and timing. PNG, WebP and GIF go through their libraries, and y4m is split up by hand.
 * The animation decoders return the whole canvas after each frame, not the changed part. Failures
 * are reported through the result's error string, and each library handle is released on the paths
 * that return after it was opened. The PNG path differs in control flow: libpng reports errors by
 * a long jump, so its reader is split in two, with the containers owned by the outer function.
 */
#include "tests/record/decoders.h"

#include <gif_lib.h>
#include <png.h>
#include <webp/demux.h>

#include <csetjmp>
#include <cstring>
#include <sstream>

namespace rosette::record {

namespace {

// One object serves as both libpng's input and its error pointer. It borrows the bytes, which must
// outlive the read; the position is that of the next unread byte, and the error stays null until
// png_fail sets it.
struct PngSource {
    const std::string* bytes;
    std::size_t at = 0;
    const char* error = nullptr;
};

void png_read_bytes(png_structp png, png_bytep data, png_size_t size) {
    auto* s = static_cast<PngSource*>(png_get_io_ptr(png));
    // libpng expects the full size or an error, never a short read. With 10 bytes left a request
    // for 12 stops here, and png_error does not return, so the copy below stays in range.
    if (s->at + size > s->bytes->size()) png_error(png, "truncated");
    std::memcpy(data, s->bytes->data() + s->at, size);
    s->at += size;
}
// libpng requires that an error handler not return. This one leaves the message in the PngSource
// and jumps back to the setjmp in read_png.
[[noreturn]] void png_fail(png_structp png, png_const_charp message) {
    static_cast<PngSource*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

// Kept free of objects with destructors: libpng leaves by longjmp.
bool read_png(PngSource& source, Png& result, std::vector<png_bytep>& rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, png_fail, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // setjmp gives 0 when first called and non-zero after png_fail jumps, so failed creation and
    // any later error share this cleanup. png_destroy_read_struct accepts pointers that are still
    // null.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, png_read_bytes);
    png_read_info(png, info);
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    // Returns 0 when the file has no pHYs chunk, and then has_phys stays false.
    if (png_get_pHYs(png, info, &x, &y, &unit) != 0) {
        result.has_phys = true;
        result.phys_x = x, result.phys_y = y, result.phys_unit = unit;
    }
    png_set_expand(png);  // palette to rgb, small depths to 8 bits
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    // Brings info up to date with the conversions asked for above; without it the row size below
    // would still describe the file's own layout.
    png_read_update_info(png, info);
    result.image.width = static_cast<int>(png_get_image_width(png, info));
    result.image.height = static_cast<int>(png_get_image_height(png, info));
    // The row pointers below assume three bytes a pixel, so a 320-pixel row must take 960 bytes.
    // Any other size would not fit the buffer.
    if (png_get_rowbytes(png, info) != static_cast<std::size_t>(result.image.width) * 3) png_error(png, "not rgb");
    result.image.rgb.resize(static_cast<std::size_t>(result.image.width) * static_cast<std::size_t>(result.image.height) * 3);
    rows.resize(static_cast<std::size_t>(result.image.height));
    // Taken only after the image buffer has its final size, since a resize could move it and leave
    // these pointers dangling.
    for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = result.image.rgb.data() + r * static_cast<std::size_t>(result.image.width) * 3;
    png_read_image(png, rows.data());
    // Reads on to the end chunk, so a file cut off after its pixels is still an error.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

Png decode_png(const std::string& bytes) {
    Png result;
    PngSource source{&bytes};
    std::vector<png_bytep> rows;
    if (!read_png(source, result, rows)) {
        // Drops whatever was filled in before the failure, so a caller sees either a whole image
        // or only an error.
        result = Png{};
        result.error = source.error ? source.error : "libpng failed";
    }
    return result;
}

Animation decode_webp(const std::string& bytes) {
    Animation a;
    WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) {
        a.error = "not an animated webp";
        return a;
    }
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(decoder, &info);
    a.width = static_cast<int>(info.canvas_width);
    a.height = static_cast<int>(info.canvas_height);
    a.loops_for_ever = info.loop_count == 0;
    const std::size_t pixels = std::size_t{info.canvas_width} * info.canvas_height;
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        // Points into the decoder's own canvas, which the next call reuses, so the pixels are
        // copied out below.
        std::uint8_t* rgba = nullptr;
        // Counts from the start to the end of this frame: two frames of 20 ms give 20 and then 40.
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder, &rgba, &timestamp)) {
            a.error = "a frame does not decode";
            break;
        }
        Image image{a.width, a.height, std::vector<std::uint8_t>(pixels * 3)};
        // Drops the alpha byte: pixel 2 goes from bytes 8 to 10 of the canvas to bytes 6 to 8 of
        // the image.
        for (std::size_t i = 0; i < pixels; ++i) std::memcpy(&image.rgb[i * 3], rgba + i * 4, 3);
        a.frames.push_back(std::move(image));
        a.end_ms.push_back(timestamp);
    }
    if (a.frames.size() != info.frame_count) a.error = "frame count differs from the header's";
    WebPAnimDecoderDelete(decoder);
    return a;
}

Animation decode_gif(const std::string& path) {
    Animation a;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) {
        a.error = GifErrorString(error);
        return a;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        a.error = GifErrorString(gif->Error);
        DGifCloseFile(gif, &error);
        return a;
    }
    a.width = gif->SWidth;
    a.height = gif->SHeight;
    const ColorMapObject* global = gif->SColorMap;
    a.palette_size = global ? global->ColorCount : 0;
    // One canvas lives through all the frames, since a GIF frame may cover only part of the
    // screen. It starts black, or in the background colour if the global table has that entry.
    Image canvas{a.width, a.height, std::vector<std::uint8_t>(static_cast<std::size_t>(a.width * a.height) * 3)};
    if (global && gif->SBackGroundColor < global->ColorCount) {
        const GifColorType bg = global->Colors[gif->SBackGroundColor];
        for (std::size_t i = 0; i < canvas.rgb.size(); i += 3) canvas.rgb[i] = bg.Red, canvas.rgb[i + 1] = bg.Green, canvas.rgb[i + 2] = bg.Blue;
    }
    // The loop block comes before the first image, so giflib keeps it with that image.
    const auto find_loop = [&](const ExtensionBlock* blocks, int count) {
        // An application block is followed by its data block, so they are read in pairs and the
        // last block can only be the second of a pair.
        for (int i = 0; i + 1 < count; ++i) {
            const ExtensionBlock& e = blocks[i];
            const ExtensionBlock& sub = blocks[i + 1];
            if (e.Function == APPLICATION_EXT_FUNC_CODE && e.ByteCount == 11 && std::memcmp(e.Bytes, "NETSCAPE2.0", 11) == 0)
                a.loops_for_ever = sub.ByteCount == 3 && sub.Bytes[0] == 1 && sub.Bytes[1] == 0 && sub.Bytes[2] == 0;
        }
    };
    find_loop(gif->ExtensionBlocks, gif->ExtensionBlockCount);
    if (gif->ImageCount > 0) find_loop(gif->SavedImages[0].ExtensionBlocks, gif->SavedImages[0].ExtensionBlockCount);
    for (int f = 0; f < gif->ImageCount; ++f) {
        const SavedImage& image = gif->SavedImages[f];
        GraphicsControlBlock gcb{};
        // These defaults hold for a frame without a control block. Left at zero, the field would
        // make colour 0 transparent.
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        (void)DGifSavedExtensionToGCB(gif, f, &gcb);
        // Frames are simply drawn over one another here, which is right only if each is left in
        // place afterwards.
        if (gcb.DisposalMode != DISPOSE_DO_NOT && gcb.DisposalMode != DISPOSAL_UNSPECIFIED) a.error = "unexpected disposal";
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : global;
        const GifImageDesc& d = image.ImageDesc;
        // Checked before drawing, as the loop below writes to the canvas without testing its
        // bounds.
        if (!map || d.Left < 0 || d.Top < 0 || d.Left + d.Width > a.width || d.Top + d.Height > a.height) {
            a.error = "frame outside the screen or without colours";
            break;
        }
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const int index = image.RasterBits[y * d.Width + x];
                // A transparent pixel keeps what earlier frames drew there.
                if (index == gcb.TransparentColor) continue;
                const GifColorType c = map->Colors[index];
                // On a canvas 320 wide, the first pixel of a frame at left 10, top 2 lands at (2 *
                // 320 + 10) * 3 = 1950.
                const auto at = (static_cast<std::size_t>(d.Top + y) * static_cast<std::size_t>(a.width) + static_cast<std::size_t>(d.Left + x)) * 3;
                canvas.rgb[at] = c.Red, canvas.rgb[at + 1] = c.Green, canvas.rgb[at + 2] = c.Blue;
            }
        a.frames.push_back(canvas);
        a.delay_cs.push_back(gcb.DelayTime);
    }
    DGifCloseFile(gif, &error);
    return a;
}

Y4m parse_y4m(const std::string& bytes) {
    Y4m y;
    const auto eol = bytes.find('\n');
    if (eol == std::string::npos || !bytes.starts_with("YUV4MPEG2 ")) {
        y.error = "no YUV4MPEG2 header";
        return y;
    }
    y.header = bytes.substr(0, eol);
    std::istringstream fields(y.header);
    std::string field;
    // The first word is the signature, which starts with neither W nor H and so passes by.
    while (fields >> field) {
        if (field[0] == 'W') y.width = std::stoi(field.substr(1));
        if (field[0] == 'H') y.height = std::stoi(field.substr(1));
    }
    // Three planes at full size, with no subsampled chroma: 4 by 2 pixels take 24 bytes.
    const std::size_t frame_bytes = static_cast<std::size_t>(y.width) * static_cast<std::size_t>(y.height) * 3;
    std::size_t at = eol + 1;
    while (at < bytes.size()) {
        // Fewer than six bytes left compare as unequal, so a stray tail is reported here. A header
        // with no frames after it is accepted.
        if (bytes.compare(at, 6, "FRAME\n") != 0) {
            y.error = "no FRAME marker at byte " + std::to_string(at);
            return y;
        }
        at += 6;
        if (at + frame_bytes > bytes.size()) {
            y.error = "truncated frame";
            return y;
        }
        y.frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + frame_bytes));
        at += frame_bytes;
    }
    return y;
}

}  // namespace rosette::record
