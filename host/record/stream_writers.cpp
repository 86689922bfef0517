// The stream formats, written a frame at a time: raw rgb24 and YUV4MPEG2.

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/record/frame_writer.h"

namespace rosette::record {

namespace {

// Each frame goes out whole, but only its changed runs are expanded again: rgb_ still holds the
// rest from the frame before.
class RgbWriter final : public FrameWriter {
public:
    explicit RgbWriter(OutputFile& out) : out_(out) {}
    bool wants(std::uint64_t) const override { return true; }
    bool add(const Picture& picture, std::uint64_t) override {
        rgb_.resize(picture.values.size() * 3);
        std::uint8_t* o = rgb_.data();
        // ChangedPixels redoes the whole frame on a colour change too, so no run made from the old
        // table stays.
        if (!pairs_made_ || picture.colours != pair_colours_) make_pairs(picture.colours);
        changed_.update(
            picture, [&](std::size_t i) { std::memcpy(o + i * 3, background_.data(), background_.size()); },
            [&](std::size_t i, const std::uint8_t* values) {
                // The stores begin at bytes 0, 6, 12 and 18, each ending in 2 spare bytes that the
                // next one fills. The last reaches byte 25, beyond the run's 24, so storing
                // straight into rgb_ could spoil the next run or pass the end.
                std::array<std::uint8_t, 26> run{};  // two pixels a store of 8 bytes, the last 2 overwritten
                for (std::size_t k = 0; k < 8; k += 2)
                    std::memcpy(run.data() + 3 * k, pairs_[values[k] | values[k + 1] << 4].data(), 8);
                std::memcpy(o + i * 3, run.data(), 24);
            });
        return out_.write(rgb_.data(), rgb_.size());
    }
    bool finish() override { return true; }

private:
    // Two neighbouring pixels at once, by their two values.
    void make_pairs(const Colours& c) {
        // The first pixel is the low four bits: values 3 and 5 look up 0x53, whose bytes are the
        // colour of 3, then that of 5.
        for (std::size_t pair = 0; pair < 256; ++pair) {
            const auto& a = c[pair & 15];
            const auto& b = c[pair >> 4];
            pairs_[pair] = {a[0], a[1], a[2], b[0], b[1], b[2], 0, 0};
        }
        // Eight pixels of value 0, copied as one run where all 8 are 0.
        for (std::size_t k = 0; k < background_.size(); ++k) background_[k] = c[0][k % 3];
        pair_colours_ = c;
        pairs_made_ = true;
    }

    OutputFile& out_;
    std::vector<std::uint8_t> rgb_;  // the last frame, changed where the picture did
    ChangedPixels changed_;
    bool pairs_made_ = false;
    Colours pair_colours_{};
    std::array<std::array<std::uint8_t, 8>, 256> pairs_{};
    std::array<std::uint8_t, 24> background_{};
};

// Studio-range BT.601, the matrix players assume for a picture this size
// when the stream does not say: greys stay exact (Cb = Cr = 128).
std::array<std::uint8_t, 3> to_ycbcr(const std::array<std::uint8_t, 3>& rgb) {
    const double r = rgb[0] / 255.0, g = rgb[1] / 255.0, b = rgb[2] / 255.0;
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    // The divisors, 2 * (1 - 0.114) and 2 * (1 - 0.299), bring both differences within -0.5 to
    // 0.5, so Cb and Cr stay in 16 to 240 and Y in 16 to 235. Red, 255, 0, 0, has y = 0.299 and
    // gives 81, 90, 240.
    const double cb = (b - y) / 1.772, cr = (r - y) / 1.402;
    const auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(v)); };
    return {byte(16 + 219 * y), byte(128 + 224 * cb), byte(128 + 224 * cr)};
}

// A frame is the marker and then the full Y, Cb and Cr planes, n bytes each: for 320 x 200, Cb
// starts at byte 64006 and Cr at 128006.
class Y4mWriter final : public FrameWriter {
public:
    Y4mWriter(OutputFile& out, const Geometry& geometry) : out_(out), geometry_(geometry) {}
    bool wants(std::uint64_t) const override { return true; }
    bool add(const Picture& picture, std::uint64_t) override {
        if (!header_written_ && !write_header()) return false;
        const std::size_t n = picture.values.size();
        // The flag matters for an all-black palette, which equals the initial table_colours_ while
        // the tables still hold zeros and not 16, 128, 128.
        if (!tables_made_ || picture.colours != table_colours_) make_tables(picture.colours);
        static constexpr std::string_view marker = "FRAME\n";
        // The marker stays in front from frame to frame, as the updates touch only the planes
        // behind it.
        if (frame_.size() != marker.size() + 3 * n) {
            frame_.resize(marker.size() + 3 * n);
            std::copy(marker.begin(), marker.end(), frame_.begin());
        }
        std::array<std::uint8_t*, 3> plane{frame_.data() + marker.size(), nullptr, nullptr};
        plane[1] = plane[0] + n;
        plane[2] = plane[1] + n;
        changed_.update(
            picture,
            [&](std::size_t i) {
                for (std::size_t p = 0; p < 3; ++p) std::memset(plane[p] + i, background_[p], 8);
            },
            [&](std::size_t i, const std::uint8_t* values) {
                for (std::size_t p = 0; p < 3; ++p)
                    for (std::size_t k = 0; k < 8; k += 2)
                        std::memcpy(plane[p] + i + k, pairs_[p][values[k] | values[k + 1] << 4].data(), 2);
            });
        return out_.write(frame_.data(), frame_.size());
    }
    // With no frame added, the output still gets its header.
    bool finish() override { return header_written_ || write_header(); }

private:
    bool write_header() {
        // Set before the write, so the header is tried once; if that fails, add returns false and
        // the recording stops there.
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
    // Each component of two neighbouring pixels at once, by their two values.
    void make_tables(const Colours& colours) {
        std::array<std::array<std::uint8_t, 3>, 16> ycbcr{};
        for (std::size_t v = 0; v < 16; ++v) ycbcr[v] = to_ycbcr(colours[v]);
        for (std::size_t p = 0; p < 3; ++p) {
            background_[p] = ycbcr[0][p];
            for (std::size_t pair = 0; pair < 256; ++pair) pairs_[p][pair] = {ycbcr[pair & 15][p], ycbcr[pair >> 4][p]};
        }
        table_colours_ = colours;
        tables_made_ = true;
    }

    bool header_written_ = false;
    std::vector<std::uint8_t> frame_;  // the last frame, changed where the picture did
    ChangedPixels changed_;
    bool tables_made_ = false;
    Colours table_colours_{};
    std::array<std::array<std::array<std::uint8_t, 2>, 256>, 3> pairs_{};
    std::array<std::uint8_t, 3> background_{};
};

}  // namespace

// The writer keeps a reference, so out must outlive it.
std::unique_ptr<FrameWriter> make_rgb_writer(OutputFile& out) { return std::make_unique<RgbWriter>(out); }
std::unique_ptr<FrameWriter> make_y4m_writer(OutputFile& out, const Geometry& geometry) {
    return std::make_unique<Y4mWriter>(out, geometry);
}

}  // namespace rosette::record
