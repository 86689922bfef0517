#pragma once
// One output format: handed the recorded frames it wants, in order, then
// finished. Each writes to an OutputFile and says why when it cannot.

#include <cstdint>
#include <memory>
#include <string>

#include "host/record/options.h"
#include "host/record/output_file.h"
#include "host/record/picture.h"

namespace rosette::record {

class FrameWriter {
public:
    virtual ~FrameWriter() = default;
    // Whether recorded frame n (0 = the first recorded) is written at all;
    // the others are not even captured.
    virtual bool wants(std::uint64_t n) const = 0;
    [[nodiscard]] virtual bool add(const Picture& picture, std::uint64_t n) = 0;
    [[nodiscard]] virtual bool finish() = 0;  // everything is in the OutputFile, not yet committed
    const std::string& error() const { return error_; }

protected:
    std::string error_;  // set when add or finish fails for a reason of the format's own
};

// The modelled frame rate as an exact fraction: 25 175 000 / 359 200 Hz.
constexpr std::uint64_t rate_numerator = 3'146'875, rate_denominator = 44'900;

std::unique_ptr<FrameWriter> make_rgb_writer(OutputFile& out);
std::unique_ptr<FrameWriter> make_y4m_writer(OutputFile& out, const Geometry& geometry);
std::unique_ptr<FrameWriter> make_png_writer(OutputFile& out, std::uint64_t still, bool square_pixels);
std::unique_ptr<FrameWriter> make_webp_writer(OutputFile& out, const Geometry& geometry);
std::unique_ptr<FrameWriter> make_gif_writer(OutputFile& out, const Geometry& geometry);

}  // namespace rosette::record
