#include "host/terminal/session/terminal_display.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include "host/common/fd_io.h"
#include "host/common/wall_clock.h"
#include "host/terminal/session/console_font.h"
#include "host/terminal/session/terminal_display_state.h"
#include "machine/timing.h"

namespace rosette::terminal {

namespace {

constexpr std::int64_t answer_wait_ns = 1000 * ms;   // the start-up queries, once
constexpr std::int64_t late_answer_wait_ns = 500 * ms;  // at shut-down, if they are still out: at least this,
constexpr std::int64_t late_answer_bound_ns = 3000 * ms;  // and until this long after they were asked
constexpr std::int64_t status_answer_wait_ns = 1000 * ms;  // frames' reports at shut-down: for the next one,
constexpr std::int64_t status_answers_cap_ns = 3000 * ms;   // and for all, while they keep coming
constexpr std::int64_t last_answer_wait_ns = 5000 * ms;  // the attributes asked after them, by a terminal that answers
constexpr std::int64_t drain_wait_ns = 1000 * ms;    // for the modes and queries
constexpr std::int64_t finish_wait_ns = 500 * ms;    // for the rest of a frame cut off at the end
constexpr std::int64_t claim_notice_ns = 1000 * ms;  // a terminal held by another program: then it is said why nothing shows
// A frame's rest goes out as the terminal takes it, until shortly before the next retrace.
constexpr std::int64_t frame_ns = timing::ticks_to_ns(timing::frame_ticks);
constexpr std::int64_t write_window_ns = frame_ns - 2 * ms;

}  // namespace

void TerminalDisplay::show(const Frame& frame) {
    const std::int64_t write_until = monotonic_ns() + write_window_ns;
    handle_signals();
    if (hold_ == Hold::closed || gone_) return;
    if (hold_ != Hold::taken && !take()) return;
    // A frame the terminal cannot take before the next retrace is skipped; the next one is the newest.
    if (!drain(write_until)) {
        if (gone_) die_by(SIGHUP);
        return;
    }
    if (!pacing_.may_send(monotonic_ns())) return;
    if (repaint_ == Repaint::relayout) relayout();
    // The cell modes read only the lit pixels, straight from the planes, and
    // nothing where the terminal is too small to show the picture.
    if (cells_) {
        if (!cells_->area().too_small) lit_.take(frame);
    } else {
        frame.scan_out(picture_);
    }
    encode_frame();
    (void)drain(write_until);
    if (gone_) die_by(SIGHUP);  // EIO: the terminal went away without a hang-up signal
}

void TerminalDisplay::poll(Keyboard& keyboard) {
    handle_signals();
    if (gone_ || hold_ != Hold::taken) return;  // a background job may not read the terminal
    read_input();
    if (gone_) die_by(SIGHUP);
    for (const Keystroke& k : keys_) type_keystroke(keyboard, k);
    keys_.clear();
}

void TerminalDisplay::close() {
    if (hold_ == Hold::closed) return;
    give_back(Patience::as_writing_would);
    hold_ = Hold::closed;
    uninstall_terminal_signals();
    // A break that came during the shut-down is still a break.
    for (const Signal s : {Signal::interrupt, Signal::terminate, Signal::hang_up}) {
        if (take_signal(s)) die_by(signal_number(s));
    }
    // The terminal went away before it had the restore: no sign-off, as for a hang-up.
    if (gone_) die_by_signal(SIGHUP);
}

winsize TerminalDisplay::window_size() const {
    winsize ws{};
    if (ioctl(fd_, TIOCGWINSZ, &ws) != 0) ws = winsize{};
    return ws;
}

TerminalSize TerminalDisplay::size() const {
    const winsize ws = window_size();
    return usable_size(ws.ws_col, ws.ws_row);
}

bool TerminalDisplay::break_waiting() const {
    return signal_waiting(Signal::interrupt) || signal_waiting(Signal::terminate) || signal_waiting(Signal::hang_up);
}

void TerminalDisplay::handle_signals() {
    if (take_signal(Signal::interrupt)) die_by(SIGINT);
    if (take_signal(Signal::terminate)) die_by(SIGTERM);
    if (take_signal(Signal::hang_up)) {
        gone_ = true;  // nothing can be given back to a terminal that is gone
        die_by(SIGHUP);
    }
    if (take_signal(Signal::stop)) {
        give_back(Patience::bounded);
        stop_now();  // execution continues here on SIGCONT
        mark_signal(Signal::resume);
    }
    if (take_signal(Signal::resume)) {
        // Continued (after our own stop, or a SIGSTOP): the terminal may have
        // been used meanwhile. Take it again, repaint fully, re-base the clock.
        if (hold_ == Hold::taken) {
            hold_ = Hold::continued;
            set_crash_restore(nullptr);
        }
        resumed_ = true;
        need(Repaint::relayout);
    }
    if (take_signal(Signal::resize)) {
        resized_ = true;
        need(Repaint::relayout);
    }
}

void TerminalDisplay::die_by(int sig) {
    if (!gone_) give_back(Patience::bounded);
    hold_ = Hold::closed;
    die_by_signal(sig);
}

bool TerminalDisplay::take() {
    if (!foreground()) return false;  // a background job never touches the terminal's modes
    if (!claim_.claim(fd_)) {
        tell_of_claim_wait();
        return false;
    }
    claim_waiting_since_ns_ = 0;
    if (!saved_) {
        termios modes{};
        if (tcgetattr(fd_, &modes) != 0) {
            gone_ = true;
            return false;
        }
        saved_ = modes;
    }
    termios raw = *saved_;
    // Signals stay on, so Ctrl+C and Ctrl+Z are still a break and a stop.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR));
    // Frames carry no line ends to translate (the one line feed, scrolling the
    // main screen, is at column 0): without output processing the kernel
    // passes them on whole instead of looking at every byte.
    raw.c_oflag &= static_cast<tcflag_t>(~OPOST);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    set_crash_restore(&*saved_, leave_bytes());
    if (tcsetattr(fd_, TCSANOW, &raw) != 0) {
        set_crash_restore(nullptr);
        return false;
    }
    // Continued after a stop we did not see coming (SIGSTOP): a frame may have
    // been cut off (and its rest written since, if the continue came mid-write),
    // and anything written meanwhile went into its sequence: it is ended.
    std::string bytes(cut_off() || hold_ == Hold::continued ? seq::end_of_sequence : "");
    const bool was_on_screen = on_screen();
    hold_ = Hold::taken;
    pacing_.forget();
    const bool place_anew = !caps_.alternate_screen && !was_on_screen;
    if (caps_.alternate_screen && !was_on_screen) bytes += seq::enter_alternate;
    bytes += seq::modes;
    const StartupQueries queries = startup_queries(caps_);
    const bool ask_all = answers_ == Answers::not_asked;
    const bool ask_cursor = queries.cursor && place_anew;  // the shell's text has moved on since the last time
    if (ask_all || ask_cursor) {
        answers_ = answers_queries() ? Answers::asked_again : Answers::asked;
        asked_ns_ = monotonic_ns();
        cursor_.reset();
        if (ask_all && queries.kitty) bytes += seq::kitty_query;
        if (ask_all && queries.cell_size) {
            bytes += seq::cell_size_query;
            bytes += seq::text_area_query;
        }
        if (ask_all && queries.truecolor) bytes += seq::truecolor_query;
        if (ask_cursor) bytes += seq::cursor_query;
        bytes += seq::attributes_query;
    }
    replace_output(std::move(bytes));
    if (drain(monotonic_ns() + drain_wait_ns) && answers_pending()) wait_for_answers(answer_wait_ns);
    if (place_anew) {
        const int rows = size().rows;
        place_ = place_on_main_screen(rows, cursor_);
        resized_ = false;
        std::string enter;
        append_enter_main_screen(enter, *place_, rows);
        out_ += enter;  // after whatever is still going out
    }
    set_crash_restore(&*saved_, leave_bytes());
    need(Repaint::relayout);
    resumed_ = true;
    return true;
}

void TerminalDisplay::tell_of_claim_wait() {
    const std::int64_t now = monotonic_ns();
    if (claim_waiting_since_ns_ == 0) claim_waiting_since_ns_ = now;
    if (told_of_claim_wait_ || now - claim_waiting_since_ns_ < claim_notice_ns) return;
    told_of_claim_wait_ = true;
    const std::string holder = claim_.holder();
    if (holder.empty()) return;  // another rosette, showing its picture there
    const std::string line = "rosette: waiting for the terminal: " + holder + " holds a lock on " +
                             (claim_.device().empty() ? std::string("it") : claim_.device()) +
                             ", which rosette takes to show one picture at a time there\n";
    (void)write_all(STDERR_FILENO, line);
}

// Each frame leaves the hidden cursor at the picture's top left; a terminal
// that moves the shell's text as it resizes moves the cursor with it, so the
// cursor's row now is where the picture's top went. (GNU screen, the terminal
// without an alternate screen, resets the scroll region as it resizes: the
// row it reports is the screen's own.)
std::optional<int> TerminalDisplay::picture_top_now() {
    if (!answers_queries()) return {};
    answers_ = Answers::asked_again;
    asked_ns_ = monotonic_ns();
    cursor_.reset();
    std::string bytes(seq::cursor_query);
    bytes += seq::attributes_query;
    replace_output(std::move(bytes));
    if (drain(monotonic_ns() + drain_wait_ns) && answers_pending()) wait_for_answers(answer_wait_ns);
    if (!cursor_) return {};
    return cursor_->row;
}

std::string TerminalDisplay::leave_bytes() const {
    std::string bytes;
    if (graphics_ == Graphics::kitty) KittyEncoder::append_delete(bytes);
    bytes += seq::leave_modes;
    if (caps_.alternate_screen) {
        bytes += seq::leave_alternate;
    } else if (place_) {
        append_leave_main_screen(bytes, *place_);
    }
    bytes += seq::show_cursor;
    return bytes;
}

void TerminalDisplay::give_back(Patience patience) {
    if (hold_ != Hold::taken) return;
    hold_ = Hold::left_on_screen;
    if (gone_ || !foreground()) {
        set_crash_restore(nullptr);
        claim_.release();
        return;
    }
    // A frame cut off is finished while the terminal takes it; if it does not
    // soon, its sequence is ended, so that the restore is not read as part of it.
    if (cut_off()) (void)drain(monotonic_ns() + finish_wait_ns);
    // Resized since the last frame: the rows to clear are where the text has put them.
    if (place_ && resized_ && !cut_off()) {
        place_ = place_after_resize(*place_, size().rows, picture_top_now());
        resized_ = false;
        // Nothing is drawn any more: the text need not scroll up for the picture's room.
        place_->top += place_->scroll;
        place_->resume.row += place_->scroll;
        place_->scroll = 0;
    }
    // Ctrl+C and Ctrl+Z make the kernel drop the terminal's queues, which may
    // cut a frame's tail that was on its way: its sequence is ended too.
    std::string bytes(cut_off() || patience == Patience::bounded ? seq::end_of_sequence : "");
    // With reports asked and not answered, a terminal that answers its queries is
    // asked its attributes once more: that answer comes after every report it will
    // still send, once it has read all before it. Frames may have stopped asking
    // because it stopped reading for a while; its reports come all the same once it
    // reads again. Those the kernel dropped with its queues never come: the wait
    // ends with the sentinel all the same.
    const bool ask_last = answers_ == Answers::answered && pacing_.reports_unanswered();
    if (ask_last) {
        bytes += seq::attributes_query;
        answers_ = Answers::asked_again;
    }
    bytes += leave_bytes();
    hold_ = Hold::released;
    place_.reset();
    replace_output(std::move(bytes));
    // Answers still out would reach the shell: wait for the start-up sentinel
    // (until a bound after it was asked), and for frames' reports, which a
    // terminal that reads (and has answered before) sends once it has read that far.
    const bool restored = drain(patience == Patience::as_writing_would ? forever : monotonic_ns() + restore_wait_ns);
    if (restored && ask_last && patience == Patience::bounded) {
        wait_for_answers(status_answer_wait_ns);  // after a stop or a break, the sentinel once
    } else if (restored && ask_last) {
        // A terminal that reads again answers the reports before the sentinel:
        // each one that comes is a reason to wait on (there are only a few).
        for (std::int64_t left = pacing_.answers_to_come() + 1; answers_pending() || pacing_.answers_out();) {
            wait_for_answers(last_answer_wait_ns);
            const std::int64_t now_left = pacing_.answers_to_come() + (answers_pending() ? 1 : 0);
            if (now_left >= left) break;  // none came: the terminal has stopped answering
            left = now_left;
        }
    } else if (restored) {
        if (answers_pending()) wait_for_answers(std::max(late_answer_wait_ns, asked_ns_ + late_answer_bound_ns - monotonic_ns()));
        const std::int64_t cap = monotonic_ns() + status_answers_cap_ns;
        for (std::int64_t left = pacing_.answers_to_come(); left > 0 && monotonic_ns() < cap;) {
            wait_for_answers(std::min(status_answer_wait_ns, cap - monotonic_ns()));
            if (pacing_.answers_to_come() == left) break;  // none came: the terminal has stopped answering
            left = pacing_.answers_to_come();
        }
    }
    // Once every answer has come, what is left to read is the person's: keys
    // typed after a stop are the shell's. Else TCSAFLUSH drops any input not
    // read yet, answers included. Both wait for the output to be sent, which a
    // terminal that is not reading never lets happen: then the input is
    // dropped and the modes set at once.
    const bool all_came = !answers_pending() && !pacing_.reports_unanswered();
    if (restored) {
        (void)tcsetattr(fd_, all_came ? TCSADRAIN : TCSAFLUSH, &*saved_);
    } else {
        (void)tcflush(fd_, TCIFLUSH);
        (void)tcsetattr(fd_, TCSANOW, &*saved_);
    }
    if (ask_last) answers_ = Answers::answered;  // what did not come was dropped
    set_crash_restore(nullptr);
    claim_.release();
    pacing_.forget();
    clear_output();
}

std::unique_ptr<Display> open_terminal_display(std::string& why_not) {
    Capabilities caps = from_environment([](const char* name) { return std::getenv(name); });
    if (caps.dumb) {
        why_not = "the terminal cannot show pictures (TERM is unset or dumb)";
        return nullptr;
    }
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why_not = "no controlling terminal";
        return nullptr;
    }
    // A console of this machine says what its font has, whatever TERM says.
    if (const std::optional<ConsoleFont> font = read_console_font(fd)) {
        caps.braille_font = font->braille;
        caps.half_block_font = font->half_blocks;
    }
    return std::make_unique<TerminalDisplay>(fd, caps);
}

}  // namespace rosette::terminal
