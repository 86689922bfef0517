// The stream formats, written a frame at a time: raw rgb24 and YUV4MPEG2.

#include <cmath>
#include <string>
#include <vector>

#include "host/record/frame_writer.h"

namespace {

class RgbWriter final : public FrameWriter {
public:
    explicit RgbWriter(OutputFile& out) : out_(out) {}
    bool wants(std::uint64_t) const override { return true; }
    bool add(const Picture& picture, std::uint64_t) override {
        rgb_.resize(picture.values.size() * 3);
        std::uint8_t* o = rgb_.data();
        for (const std::uint8_t v : picture.values) {
            const auto& c = picture.colours[v];
            o[0] = c[0];
            o[1] = c[1];
            o[2] = c[2];
            o += 3;
        }
        return out_.write(rgb_.data(), rgb_.size());
    }
    bool finish() override { return true; }

private:
    OutputFile& out_;
    std::vector<std::uint8_t> rgb_;
};

// Studio-range BT.601, the matrix players assume for a picture this size
// when the stream does not say: greys stay exact (Cb = Cr = 128).
std::array<std::uint8_t, 3> to_ycbcr(const std::array<std::uint8_t, 3>& rgb) {
    const double r = rgb[0] / 255.0, g = rgb[1] / 255.0, b = rgb[2] / 255.0;
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    const double cb = (b - y) / 1.772, cr = (r - y) / 1.402;
    const auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(v)); };
    return {byte(16 + 219 * y), byte(128 + 224 * cb), byte(128 + 224 * cr)};
}

class Y4mWriter final : public FrameWriter {
public:
    Y4mWriter(OutputFile& out, const Geometry& geometry) : out_(out), geometry_(geometry) {}
    bool wants(std::uint64_t) const override { return true; }
    bool add(const Picture& picture, std::uint64_t) override {
        if (!header_written_ && !write_header()) return false;
        const std::size_t n = picture.values.size();
        std::array<std::array<std::uint8_t, 3>, 16> ycbcr{};
        for (unsigned v = 0; v < 16; ++v) ycbcr[v] = to_ycbcr(picture.colours[v]);
        static constexpr std::string_view marker = "FRAME\n";
        frame_.resize(marker.size() + 3 * n);
        std::copy(marker.begin(), marker.end(), frame_.begin());
        for (std::size_t component = 0; component < 3; ++component) {
            std::uint8_t* o = frame_.data() + marker.size() + component * n;
            for (std::size_t i = 0; i < n; ++i) o[i] = ycbcr[picture.values[i]][component];
        }
        return out_.write(frame_.data(), frame_.size());
    }
    bool finish() override { return header_written_ || write_header(); }

private:
    bool write_header() {
        header_written_ = true;
        // Without --aspect the pixels are 5:6, the shape they had on a 4:3 monitor.
        const std::string header = "YUV4MPEG2 W" + std::to_string(geometry_.width()) + " H" +
                                   std::to_string(geometry_.height()) + " F" + std::to_string(rate_numerator) + ":" +
                                   std::to_string(rate_denominator) + " Ip A" + (geometry_.aspect ? "1:1" : "5:6") +
                                   " C444 XCOLORRANGE=LIMITED\n";
        return out_.write(header.data(), header.size());
    }

    OutputFile& out_;
    Geometry geometry_;
    bool header_written_ = false;
    std::vector<std::uint8_t> frame_;
};

}  // namespace

std::unique_ptr<FrameWriter> make_rgb_writer(OutputFile& out) { return std::make_unique<RgbWriter>(out); }
std::unique_ptr<FrameWriter> make_y4m_writer(OutputFile& out, const Geometry& geometry) {
    return std::make_unique<Y4mWriter>(out, geometry);
}
