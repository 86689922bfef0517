#pragma once
// Pacing by the terminal: each frame ends with a device status report
// (CSI 5 n), whose answer comes back only once the terminal has read the
// frame. With two frames unanswered the next waits, so a terminal that takes
// bytes faster than it draws them (or a slow link) never builds a backlog.
// An answer that does not come within a bound counts as lost; a few lost in a
// row and the terminal is not asked again, and frames go at the clock's pace.
// Until the terminal has answered one report, none is waited for: some
// terminals answer their attributes but no status report.

#include <array>
#include <cstdint>

namespace rosette::terminal {

class FramePacing {
public:
    static constexpr int max_in_flight = 2;
    static constexpr std::int64_t answer_bound_ns = 500'000'000;
    static constexpr int lost_to_give_up = 3;

    // The terminal answers queries (its attributes came back): frames ask from now on.
    void start() { asking_ = !given_up_; }
    bool asking() const { return asking_; }

    // Whether a frame may go now; an answer overdue is written off here.
    bool may_send(std::int64_t now_ns) {
        if (!asking_ || in_flight_ < max_in_flight) return true;
        if (now_ns - sent_ns_[oldest_] < answer_bound_ns) return !reported_;
        write_off_oldest();
        if (reported_ && ++lost_in_a_row_ >= lost_to_give_up) {
            asking_ = false;
            given_up_ = true;
            forget();
        }
        return true;
    }
    // The frame with its query has gone out whole.
    void sent(std::int64_t now_ns) {
        if (!asking_) return;
        if (in_flight_ == max_in_flight) write_off_oldest();
        sent_ns_[(oldest_ + static_cast<unsigned>(in_flight_)) % max_in_flight] = now_ns;
        ++in_flight_;
    }
    // Answers come in order: those written off, which are older, first.
    void answered() {
        reported_ = true;
        lost_in_a_row_ = 0;
        if (written_off_ > 0) {
            --written_off_;
        } else if (in_flight_ > 0) {
            forget_oldest();
        }
    }
    // An answer that comes after all the others (the attributes): none is still to come.
    void all_answered() {
        written_off_ = 0;
        lost_in_a_row_ = 0;
        in_flight_ = 0;
    }
    // The frames in flight are gone (the terminal was given back meanwhile);
    // their answers may still come, and are counted as outstanding.
    void forget() {
        written_off_ += in_flight_;
        in_flight_ = 0;
    }

    int in_flight() const { return in_flight_; }
    // An answer on its way from a terminal that answers reports.
    bool answer_due() const { return reported_ && in_flight_ > 0; }
    // Answers still to come, overdue ones included (a terminal that stopped
    // reading for a while answers them all once it reads again): they must
    // not reach the shell. A terminal that has answered none sends none.
    std::int64_t answers_to_come() const { return reported_ ? unanswered() : 0; }
    bool answers_out() const { return answers_to_come() > 0; }
    // Reports asked and not answered, whether or not the terminal answers them.
    bool reports_unanswered() const { return unanswered() > 0; }

private:
    std::int64_t unanswered() const { return written_off_ + in_flight_; }
    void forget_oldest() {
        oldest_ = (oldest_ + 1) % max_in_flight;
        --in_flight_;
    }
    void write_off_oldest() {
        forget_oldest();
        ++written_off_;
    }

    bool asking_ = false, given_up_ = false;
    bool reported_ = false;  // the terminal has answered a report in this run
    int in_flight_ = 0, lost_in_a_row_ = 0;
    unsigned oldest_ = 0;
    std::int64_t written_off_ = 0;  // asked before those in flight, not answered, not waited for
    std::array<std::int64_t, max_in_flight> sent_ns_{};
};

}  // namespace rosette::terminal
