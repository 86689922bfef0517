#include "host/record/record.h"

#include <unistd.h>

#include "driver/demo.h"
#include "host/common/fd_io.h"
#include "host/record/frame_writer.h"
#include "host/record/progress.h"
#include "host/record/scaling.h"
#include "machine/machine.h"

namespace rosette::record {

namespace {

std::unique_ptr<FrameWriter> make_writer(const Options& o, OutputFile& out, const Geometry& geometry) {
    switch (o.format) {
    case Format::rgb: return make_rgb_writer(out);
    case Format::y4m: return make_y4m_writer(out, geometry);
    case Format::png: return make_png_writer(out, o.still_frame() - o.from, o.aspect);
    case Format::webp: return make_webp_writer(out, geometry);
    case Format::gif: return make_gif_writer(out, geometry);
    }
    return nullptr;
}

// Frame n is complete at the key check that follows it (every frame starts
// on a retrace of its own, and the program checks for a key between frames):
// that is when it is captured. Once the last wanted frame is, the space bar
// is pressed, so exactly from + frames frames are drawn.
class Recorder final : public MachineHost {
public:
    Recorder(const Options& o, const RecordSettings& settings, FrameWriter& writer)
        : from_(o.from),
          end_(o.from + o.frames),
          scaler_(geometry_of(o.scale, o.pixels), o.look),
          planes_(o.planes),
          writer_(writer),
          progress_(end_, settings.progress && isatty(STDERR_FILENO)) {}

    void key_check(KeyCheck& machine) override {
        if (!failed_ && next_ < end_ && machine.retraces() > next_) {
            if (next_ >= from_ && writer_.wants(next_ - from_)) {
                const Frame frame = machine.screen();
                scaler_.capture(frame, planes_ ? plane_colours() : frame.pixel_colours(), picture_);
                failed_ = !writer_.add(picture_, next_ - from_);
            }
            ++next_;
            progress_.update(next_);
        }
        if (next_ == end_ || failed_) (void)machine.type_key(' ', 0x39);
    }
    void screen_mode_set(ScreenMode mode) override {
        if (mode == ScreenMode::text) progress_.done();  // before the sign-off reaches the same terminal
    }
    int write_stdout(std::string_view text) override {
        program_output_ += text;
        return static_cast<int>(text.size());
    }
    bool failed() const { return failed_; }
    const std::string& program_output() const { return program_output_; }

private:
    std::uint64_t from_, end_;
    Scaler scaler_;
    bool planes_;
    std::string program_output_;  // shown once the recording is in place
    FrameWriter& writer_;
    Progress progress_;
    std::uint64_t next_ = 0;  // the first frame not yet handled
    bool failed_ = false;
    Picture picture_;
};

}  // namespace

Status record(const Options& options, const RecordSettings& settings) {
    OutputFile out;
    const bool opened = options.to_stdout() ? out.open_stdout() : out.open(options.out);
    if (!opened) return Status::failed(out.error());
    const std::unique_ptr<FrameWriter> writer = make_writer(options, out, geometry_of(options.scale, options.pixels));
    bool ok = false;
    {
        Recorder recorder(options, settings, *writer);
        Machine machine(recorder);
        Demo demo(machine);
        (void)demo.run();
        ok = !recorder.failed() && writer->finish() && out.commit();
        // Informative only: a reader gone by now loses nothing of the recording.
        if (ok && settings.program_output_fd >= 0) (void)write_all(settings.program_output_fd, recorder.program_output());
    }
    if (ok) return Status::done();
    // A failed write says why in the file's terms; otherwise the format does.
    return Status::failed(!out.error().empty() ? out.error() : writer->error());
}

}  // namespace rosette::record
