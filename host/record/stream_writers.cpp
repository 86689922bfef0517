// The stream formats, written a frame at a time: raw rgb24 and YUV4MPEG2.

#include <cmath>
#include <cstring>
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
        const Colours& c = picture.colours;
        std::array<std::uint8_t, 24> background{};
        for (std::size_t k = 0; k < background.size(); ++k) background[k] = c[0][k % 3];
        for_each_value(
            picture, [&](std::size_t i) { std::memcpy(o + i * 3, background.data(), background.size()); },
            [&](std::size_t i, std::uint8_t v) { std::memcpy(o + i * 3, c[v].data(), 3); });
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
        std::array<std::array<std::uint8_t, 16>, 3> table{};  // by component, then value
        for (unsigned v = 0; v < 16; ++v) {
            const auto c = to_ycbcr(picture.colours[v]);
            for (std::size_t k = 0; k < 3; ++k) table[k][v] = c[k];
        }
        static constexpr std::string_view marker = "FRAME\n";
        frame_.resize(marker.size() + 3 * n);
        std::copy(marker.begin(), marker.end(), frame_.begin());
        std::uint8_t* y = frame_.data() + marker.size();
        std::uint8_t* cb = y + n;
        std::uint8_t* cr = cb + n;
        for_each_value(
            picture,
            [&](std::size_t i) {
                std::memset(y + i, table[0][0], 8);
                std::memset(cb + i, table[1][0], 8);
                std::memset(cr + i, table[2][0], 8);
            },
            [&](std::size_t i, std::uint8_t v) {
                y[i] = table[0][v];
                cb[i] = table[1][v];
                cr[i] = table[2][v];
            });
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
