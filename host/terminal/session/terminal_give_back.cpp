// Giving the terminal back: the frame on its way finished or ended, the
// screen restored, the answers still out waited for, then the modes.

#include <algorithm>

#include "host/common/wall_clock.h"
#include "host/terminal/encoders/sequences.h"
#include "host/terminal/session/terminal_session.h"

namespace rosette::terminal {

namespace {

constexpr std::int64_t late_answer_wait_ns = 500 * ms;     // at shut-down, if they are still out: at least this,
constexpr std::int64_t late_answer_bound_ns = 3000 * ms;   // and until this long after they were asked
constexpr std::int64_t status_answer_wait_ns = 1000 * ms;  // frames' reports at shut-down: for the next one,
constexpr std::int64_t status_answers_cap_ns = 3000 * ms;  // and for all, while they keep coming
constexpr std::int64_t last_answer_wait_ns = 5000 * ms;    // the attributes asked after them, by a terminal that answers
constexpr std::int64_t finish_wait_ns = 500 * ms;          // for the rest of a frame cut off at the end

}  // namespace

void TerminalDisplay::give_back(Patience patience) {
    if (hold_ != Hold::taken) return;
    hold_ = Hold::left_on_screen;
    if (link_.gone() || !borrow_.foreground()) {
        borrow_.give_back(TtyBorrow::Restore::untouched);
        return;
    }
    // A frame cut off is finished while the terminal takes it; if it does not
    // soon, its sequence is ended, so that the restore is not read as part of it.
    if (link_.cut_off()) (void)link_.drain(monotonic_ns() + finish_wait_ns);
    if (place_ && resized_ && !link_.cut_off()) place_for_leaving();
    // Ctrl+C and Ctrl+Z make the kernel drop the terminal's queues, which may
    // cut a frame's tail that was on its way: its sequence is ended too.
    std::string bytes(link_.cut_off() || patience == Patience::bounded ? seq::end_of_sequence : "");
    // With reports asked and not answered, a terminal that answers its queries is
    // asked its attributes once more: that answer comes after every report it will
    // still send, once it has read all before it. Frames may have stopped asking
    // because it stopped reading for a while; its reports come all the same once it
    // reads again. Those the kernel dropped with its queues never come: the wait
    // ends with the sentinel all the same.
    const bool asked_last = queries_.ask_last(pacing_.reports_unanswered(), bytes);
    bytes += leave_bytes();
    hold_ = Hold::released;
    place_.reset();
    link_.replace(std::move(bytes));
    const bool restored = link_.drain(patience == Patience::as_writing_would ? forever : monotonic_ns() + restore_wait_ns);
    if (restored) wait_for_late_answers(patience, asked_last);
    restore_modes(restored);
    queries_.end_last(asked_last);
    pacing_.forget();
    link_.clear();
}

// Resized since the last frame: the rows to clear are where the text has put them.
void TerminalDisplay::place_for_leaving() {
    place_ = place_after_resize(*place_, size().rows, picture_top_now());
    resized_ = false;
    // Nothing is drawn any more: the text need not scroll up for the picture's room.
    place_->top += place_->scroll;
    place_->resume.row += place_->scroll;
    place_->scroll = 0;
}

// Answers still out would reach the shell: wait for the start-up sentinel
// (until a bound after it was asked), and for frames' reports, which a
// terminal that reads (and has answered before) sends once it has read that far.
void TerminalDisplay::wait_for_late_answers(Patience patience, bool asked_last) {
    if (asked_last && patience == Patience::bounded) {
        wait_for_answers(status_answer_wait_ns);  // after a stop or a break, the sentinel once
    } else if (asked_last) {
        // A terminal that reads again answers the reports before the sentinel:
        // each one that comes is a reason to wait on (there are only a few).
        for (std::int64_t left = pacing_.answers_to_come() + 1; queries_.pending() || pacing_.answers_out();) {
            wait_for_answers(last_answer_wait_ns);
            const std::int64_t now_left = pacing_.answers_to_come() + (queries_.pending() ? 1 : 0);
            if (now_left >= left) break;  // none came: the terminal has stopped answering
            left = now_left;
        }
    } else {
        if (queries_.pending())
            wait_for_answers(std::max(late_answer_wait_ns, queries_.asked_ns() + late_answer_bound_ns - monotonic_ns()));
        const std::int64_t cap = monotonic_ns() + status_answers_cap_ns;
        for (std::int64_t left = pacing_.answers_to_come(); left > 0 && monotonic_ns() < cap;) {
            wait_for_answers(std::min(status_answer_wait_ns, cap - monotonic_ns()));
            if (pacing_.answers_to_come() == left) break;  // none came: the terminal has stopped answering
            left = pacing_.answers_to_come();
        }
    }
}

// Once every answer has come, what is left to read is the person's: keys
// typed after a stop are the shell's. Else unread input is dropped, answers
// included. Both wait for the output to be sent, which a terminal that is not
// reading never lets happen: then the input is dropped and the modes set at once.
void TerminalDisplay::restore_modes(bool restored) {
    const bool all_came = !queries_.pending() && !pacing_.reports_unanswered();
    borrow_.give_back(!restored  ? TtyBorrow::Restore::at_once
                      : all_came ? TtyBorrow::Restore::after_output
                                 : TtyBorrow::Restore::dropping_input);
}

}  // namespace rosette::terminal
