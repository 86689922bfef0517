#pragma once
// A progress bar on standard error, for a person waiting at a terminal: it
// appears only once the job has taken a second, and is wiped at the end.

#include <chrono>
#include <cstdint>

namespace rosette::record {

class Progress {
public:
    explicit Progress(std::uint64_t total_frames, bool enabled);
    ~Progress();  // wipes the bar if one was drawn
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(std::uint64_t frames_done);
    void done();  // wipes the bar, if one was drawn; no more are

private:
    using Clock = std::chrono::steady_clock;
    std::uint64_t total_;
    bool enabled_;
    bool drawn_ = false;
    Clock::time_point start_, next_draw_;
};

}  // namespace rosette::record
