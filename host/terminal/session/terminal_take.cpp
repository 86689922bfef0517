// Taking the terminal: its modes and claim borrowed, the screen made ours,
// and the start-up queries asked.

#include <unistd.h>

#include "host/common/fd_io.h"
#include "host/common/wall_clock.h"
#include "host/terminal/encoders/sequences.h"
#include "host/terminal/session/terminal_session.h"

namespace rosette::terminal {

namespace {

constexpr std::int64_t answer_wait_ns = 1000 * ms;   // the start-up queries, once
constexpr std::int64_t drain_wait_ns = 1000 * ms;    // for the modes and queries
constexpr std::int64_t claim_notice_ns = 1000 * ms;  // a terminal held by another program: then it is said why nothing shows

}  // namespace

bool TerminalDisplay::take() {
    // A background job never touches the terminal's modes; another rosette's terminal is waited for.
    switch (borrow_.take(std::string(seq::end_of_sequence) + leave_bytes())) {
    case TtyBorrow::Take::taken: break;
    case TtyBorrow::Take::waiting: tell_of_claim_wait(); return false;
    case TtyBorrow::Take::gone: link_.set_gone(); return false;
    case TtyBorrow::Take::refused: return false;
    }
    claim_waiting_since_ns_ = 0;
    const bool was_on_screen = on_screen(), continued = hold_ == Hold::continued;
    hold_ = Hold::taken;
    pacing_.forget();
    enter(was_on_screen, continued);
    arm_restore();
    need(Repaint::relayout);
    resumed_ = true;
    return true;
}

void TerminalDisplay::enter(bool was_on_screen, bool continued) {
    // Continued after a stop we did not see coming (SIGSTOP): a frame may have
    // been cut off (and its rest written since, if the continue came mid-write),
    // and anything written meanwhile went into its sequence: it is ended.
    std::string bytes(link_.cut_off() || continued ? seq::end_of_sequence : "");
    const bool alternate = queries_.caps().alternate_screen;
    const bool place_anew = !alternate && !was_on_screen;
    if (alternate && !was_on_screen) bytes += seq::enter_alternate;
    bytes += seq::modes;
    queries_.ask_at_take(place_anew, bytes);
    link_.replace(std::move(bytes));
    if (link_.drain(monotonic_ns() + drain_wait_ns) && queries_.pending()) wait_for_answers(answer_wait_ns);
    if (!place_anew) return;
    const int rows = size().rows;
    place_ = place_on_main_screen(rows, queries_.cursor());
    resized_ = false;
    std::string enter;
    append_enter_main_screen(enter, *place_, rows);
    link_.out() += enter;  // after whatever is still going out
}

void TerminalDisplay::arm_restore() { borrow_.set_leave(std::string(seq::end_of_sequence) + leave_bytes()); }

std::string TerminalDisplay::leave_bytes() const {
    std::string bytes;
    if (renderer_.graphics() == Graphics::kitty) KittyEncoder::append_delete(bytes);
    bytes += seq::leave_modes;
    if (queries_.caps().alternate_screen) {
        bytes += seq::leave_alternate;
    } else if (place_) {
        append_leave_main_screen(bytes, *place_);
    }
    bytes += seq::show_cursor;
    return bytes;
}

void TerminalDisplay::tell_of_claim_wait() {
    const std::int64_t now = monotonic_ns();
    if (claim_waiting_since_ns_ == 0) claim_waiting_since_ns_ = now;
    if (told_of_claim_wait_ || now - claim_waiting_since_ns_ < claim_notice_ns) return;
    told_of_claim_wait_ = true;
    const TerminalClaim& claim = borrow_.claim();
    const std::string holder = claim.holder();
    if (holder.empty()) return;  // another rosette, showing its picture there
    const std::string line = "rosette: waiting for the terminal: " + holder + " holds a lock on " +
                             (claim.device().empty() ? std::string("it") : claim.device()) +
                             ", which rosette takes to show one picture at a time there\n";
    (void)write_all(STDERR_FILENO, line);
}

void TerminalDisplay::wait_for_answers(std::int64_t wait_ns) {
    const std::int64_t deadline = monotonic_ns() + wait_ns;
    while ((queries_.pending() || pacing_.answers_out()) && link_.await_input(deadline)) {
    }
}

// Each frame leaves the hidden cursor at the picture's top left; a terminal
// that moves the shell's text as it resizes moves the cursor with it, so the
// cursor's row now is where the picture's top went. (GNU screen, the terminal
// without an alternate screen, resets the scroll region as it resizes: the
// row it reports is the screen's own.)
std::optional<int> TerminalDisplay::picture_top_now() {
    std::string bytes;
    if (!queries_.ask_cursor(bytes)) return {};
    link_.replace(std::move(bytes));
    if (link_.drain(monotonic_ns() + drain_wait_ns) && queries_.pending()) wait_for_answers(answer_wait_ns);
    if (!queries_.cursor()) return {};
    return queries_.cursor()->row;
}

}  // namespace rosette::terminal
