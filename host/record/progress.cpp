#include "host/record/progress.h"

#include <unistd.h>

#include <string>

#include "host/common/fd_io.h"

namespace rosette::record {

namespace {
constexpr auto first_draw_after = std::chrono::seconds(1);
constexpr auto redraw_every = std::chrono::milliseconds(100);
constexpr std::uint64_t bar_cells = 40;
}  // namespace

Progress::Progress(std::uint64_t total_frames, bool enabled)
    : total_(total_frames), enabled_(enabled && total_frames > 0), start_(Clock::now()), next_draw_(start_ + first_draw_after) {}

Progress::~Progress() { done(); }

void Progress::done() {
    enabled_ = false;
    if (!drawn_) return;
    drawn_ = false;
    static constexpr char wipe[] = "\r\x1b[K";
    (void)write_all(STDERR_FILENO, {wipe, sizeof wipe - 1});  // a bar that cannot be wiped is no failure
}

void Progress::update(std::uint64_t frames_done) {
    if (!enabled_) return;
    const auto now = Clock::now();
    if (now < next_draw_) return;
    next_draw_ = now + redraw_every;
    drawn_ = true;
    const std::uint64_t filled = frames_done * bar_cells / total_;
    std::string line = "\rrecording [";
    line.append(filled, '#');
    line.append(bar_cells - filled, '.');
    line += "] " + std::to_string(frames_done) + "/" + std::to_string(total_) + " frames";
    (void)write_all(STDERR_FILENO, line);
}

}  // namespace rosette::record
