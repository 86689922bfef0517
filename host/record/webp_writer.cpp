// Animated lossless WebP, through libwebp's animation encoder.

#include <webp/encode.h>
#include <webp/mux.h>

#include "host/record/frame_writer.h"
#include "machine/timing.h"

namespace {

// When recorded frame n starts, in whole milliseconds, rounded from the
// exact time: each frame lasts 14 or 15 ms and the whole never drifts.
int timestamp_ms(std::uint64_t n) {
    const std::uint64_t num = n * timing::frame_ticks * 1000;
    return static_cast<int>((num + timing::ticks_per_second / 2) / timing::ticks_per_second);
}

class WebpWriter final : public FrameWriter {
public:
    WebpWriter(OutputFile& out, const Geometry& geometry) : out_(out) {
        WebPAnimEncoderOptions options;
        if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config_) || !WebPPictureInit(&picture_)) return;
        options.anim_params.loop_count = 0;  // for ever
        options.anim_params.bgcolor = 0xFF000000;
        options.allow_mixed = 0;
        // Each frame is coded against the one before; a key frame every 2 to
        // 4 seconds lets a player seek without decoding from the start
        // (kmin must be at least kmax / 2 + 1).
        options.kmin = 141;
        options.kmax = 280;
        config_.lossless = 1;
        // The fastest lossless effort: ten seconds come out a third larger
        // than at the default effort (1.40 MB against 1.06 MB) in a quarter
        // of the time, which keeps recording well above ten times real time.
        config_.method = 0;
        config_.quality = 0;
        picture_.use_argb = 1;
        picture_.width = geometry.width();
        picture_.height = geometry.height();
        encoder_ = WebPAnimEncoderNew(geometry.width(), geometry.height(), &options);
        if (!encoder_ || !WebPPictureAlloc(&picture_)) error_ = "cannot start the webp encoder: out of memory";
    }
    ~WebpWriter() override {
        WebPPictureFree(&picture_);
        if (encoder_) WebPAnimEncoderDelete(encoder_);
    }
    WebpWriter(const WebpWriter&) = delete;
    WebpWriter& operator=(const WebpWriter&) = delete;

    bool wants(std::uint64_t) const override { return true; }
    bool add(const Picture& picture, std::uint64_t n) override {
        if (!encoder_) return false;
        std::array<std::uint32_t, 16> argb{};
        for (unsigned v = 0; v < 16; ++v) {
            const auto& c = picture.colours[v];
            argb[v] = 0xFF000000u | std::uint32_t{c[0]} << 16 | std::uint32_t{c[1]} << 8 | c[2];
        }
        const auto width = static_cast<std::size_t>(picture.width);
        for (std::size_t y = 0; y < static_cast<std::size_t>(picture.height); ++y) {
            const std::uint8_t* in = picture.values.data() + y * width;
            std::uint32_t* o = picture_.argb + y * static_cast<std::size_t>(picture_.argb_stride);
            for (std::size_t x = 0; x < width; ++x) o[x] = argb[in[x]];
        }
        if (!WebPAnimEncoderAdd(encoder_, &picture_, timestamp_ms(n), &config_)) return fail();
        frames_ = n + 1;
        return true;
    }
    bool finish() override {
        if (!encoder_) return false;
        if (!WebPAnimEncoderAdd(encoder_, nullptr, timestamp_ms(frames_), nullptr)) return fail();
        WebPData data;
        WebPDataInit(&data);
        if (!WebPAnimEncoderAssemble(encoder_, &data)) return fail();
        const bool ok = out_.write(data.bytes, data.size);
        WebPDataClear(&data);
        return ok;
    }

private:
    bool fail() {
        error_ = std::string{"cannot encode webp: "} + WebPAnimEncoderGetError(encoder_);
        return false;
    }

    OutputFile& out_;
    WebPAnimEncoder* encoder_ = nullptr;
    WebPConfig config_{};
    WebPPicture picture_{};
    std::uint64_t frames_ = 0;
};

}  // namespace

std::unique_ptr<FrameWriter> make_webp_writer(OutputFile& out, const Geometry& geometry) {
    return std::make_unique<WebpWriter>(out, geometry);
}
