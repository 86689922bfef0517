// rosette-record: the program on the modelled PC in virtual time, as fast as
// the host allows, writing the frames it draws to a file.

#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "driver/demo.h"
#include "host/common/fd_io.h"
#include "host/record/output_file.h"
#include "machine/machine.h"

namespace {

constexpr int exit_ok = 0;
constexpr int exit_cannot_write = 1;
constexpr int exit_usage = 2;

constexpr std::string_view usage =
    "usage: rosette-record --frames N [--format rgb] --out PATH\n"
    "  Runs the program on the modelled PC in virtual time and writes the first N\n"
    "  frames as raw 320x200 rgb24 images, one after another; image n is the\n"
    "  screen once frame n (from 0) is drawn. A key is pressed after frame N-1.\n"
    "  --format may be left out when PATH ends in .rgb.\n"
    "exit status: 0 recorded, 1 cannot write PATH, 2 bad arguments\n";

struct Options {
    std::uint64_t frames = 0;
    std::string out;
};

std::optional<std::uint64_t> parse_count(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// The options, or a one-line complaint.
std::variant<Options, std::string> parse(int argc, char** argv) {
    Options o;
    std::optional<std::uint64_t> frames;
    std::string format;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") return std::string{};
        if (arg != "--frames" && arg != "--format" && arg != "--out") return "unknown option " + std::string{arg};
        if (i + 1 == argc) return "missing value for " + std::string{arg};
        const std::string_view value = argv[++i];
        if (arg == "--frames") {
            frames = parse_count(value);
            if (!frames) return "--frames needs a whole number of frames, not '" + std::string{value} + "'";
        } else if (arg == "--format") {
            format = value;
        } else {
            o.out = value;
        }
    }
    if (!frames) return std::string{"--frames N is required"};
    if (o.out.empty()) return std::string{"--out PATH is required"};
    if (format.empty() && o.out.ends_with(".rgb")) format = "rgb";
    if (format.empty()) return "no --format given and none known for " + o.out;
    if (format != "rgb") return "unknown format " + format;
    o.frames = *frames;
    return o;
}

// Records image n at the key check that follows frame n, and presses the
// space bar at the check after the last one wanted.
class Recorder final : public MachineHost {
public:
    Recorder(std::uint64_t frames, OutputFile& out) : frames_(frames), out_(out) {}

    void key_check(Machine& m) override {
        if (failed_) return;
        const std::uint64_t drawn = m.retraces();  // every frame starts on a retrace of its own
        if (drawn > recorded_ && recorded_ < frames_) {
            m.vga().scan_out(image_);
            failed_ = !out_.write(image_.data(), image_.size());
            ++recorded_;
        }
        if (recorded_ == frames_ || failed_) (void)m.dos().type_key(' ', 0x39);
    }
    int write_stdout(std::string_view text) override { return write_all(STDOUT_FILENO, text); }
    bool failed() const { return failed_; }

private:
    std::uint64_t frames_;
    std::uint64_t recorded_ = 0;
    OutputFile& out_;
    bool failed_ = false;
    std::array<std::uint8_t, screen_rgb_bytes> image_{};
};

}  // namespace

int main(int argc, char** argv) {
    const auto parsed = parse(argc, argv);
    if (const auto* complaint = std::get_if<std::string>(&parsed)) {
        if (complaint->empty()) {
            std::fputs(usage.data(), stdout);
            return exit_ok;
        }
        std::fprintf(stderr, "rosette-record: %s (try --help)\n", complaint->c_str());
        return exit_usage;
    }
    const Options& options = std::get<Options>(parsed);

    OutputFile out;
    if (!out.open(options.out)) {
        std::fprintf(stderr, "rosette-record: %s\n", out.error().c_str());
        return exit_cannot_write;
    }
    Recorder recorder(options.frames, out);
    Machine machine(recorder);
    Demo demo(machine);
    (void)demo.run();
    if (recorder.failed() || !out.commit()) {
        std::fprintf(stderr, "rosette-record: %s\n", out.error().c_str());
        return exit_cannot_write;
    }
    return exit_ok;
}
