#include "host/terminal/session/terminal_display.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "host/common/process_signals.h"
#include "host/common/wall_clock.h"
#include "host/terminal/encoders/sequences.h"
#include "host/terminal/session/console_font.h"
#include "host/terminal/session/terminal_session.h"
#include "host/terminal/session/terminal_signals.h"
#include "machine/timing.h"

namespace rosette::terminal {

namespace {

// A frame's rest goes out as the terminal takes it, until shortly before the next retrace.
constexpr std::int64_t frame_ns = timing::ticks_to_ns(timing::frame_ticks);
constexpr std::int64_t write_window_ns = frame_ns - 2 * ms;

// Reads (and drops) what the terminal sends until its attributes answer has
// come, at most about half a second: a dying signal's give-back, so that no
// answer still on its way reaches the shell. Async-signal-safe.
void await_attributes(int fd) {
    (void)!::write(fd, seq::attributes_query.data(), seq::attributes_query.size());
    seq::AttributesAnswerMatcher matcher;
    for (int waits = 0; waits < 50;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) {
            ++waits;
            continue;
        }
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i) {
            if (matcher.feed(buffer[i])) return;
        }
    }
}

}  // namespace

TerminalDisplay::TerminalDisplay(int fd, const Capabilities& caps)
    : link_(fd, *this), borrow_(fd, TtyBorrow::Raw::screen, await_attributes), queries_(caps) {
    install_terminal_signals();
}

void TerminalDisplay::show(const Frame& frame) {
    const std::int64_t write_until = monotonic_ns() + write_window_ns;
    handle_signals();
    if (hold_ == Hold::closed || link_.gone()) return;
    if (hold_ != Hold::taken && !take()) return;
    // A frame the terminal cannot take before the next retrace is skipped; the next one is the newest.
    if (!link_.drain(write_until)) {
        if (link_.gone()) die_of_signal(SIGHUP);
        return;
    }
    if (!pacing_.may_send(monotonic_ns())) return;
    if (repaint_ == Repaint::relayout) relayout();
    renderer_.take(frame);
    encode_frame();
    (void)link_.drain(write_until);
    if (link_.gone()) die_of_signal(SIGHUP);  // EIO: the terminal went away without a hang-up signal
}

void TerminalDisplay::poll(Keyboard& keyboard) {
    handle_signals();
    if (link_.gone() || hold_ != Hold::taken) return;  // a background job may not read the terminal
    link_.read();
    if (link_.gone()) die_of_signal(SIGHUP);
    for (const Keystroke& k : link_.keys()) type_keystroke(keyboard, k);
    link_.keys().clear();
}

void TerminalDisplay::close() {
    if (hold_ == Hold::closed) return;
    give_back(Patience::as_writing_would);
    hold_ = Hold::closed;
    uninstall_terminal_signals();
    // A break that came during the shut-down is still a break.
    for (const Signal s : {Signal::interrupt, Signal::terminate, Signal::hang_up}) {
        if (take_signal(s)) die_of_signal(signal_number(s));
    }
    // The terminal went away before it had the restore: no sign-off, as for a hang-up.
    if (link_.gone()) rosette::die_of_signal(SIGHUP);
}

TerminalSize TerminalDisplay::size() const {
    const winsize ws = link_.window_size();
    return usable_size(ws.ws_col, ws.ws_row);
}

void TerminalDisplay::handle_signals() {
    if (take_signal(Signal::interrupt)) die_of_signal(SIGINT);
    if (take_signal(Signal::terminate)) die_of_signal(SIGTERM);
    if (take_signal(Signal::hang_up)) {
        link_.set_gone();  // nothing can be given back to a terminal that is gone
        die_of_signal(SIGHUP);
    }
    if (take_signal(Signal::stop)) {
        give_back(Patience::bounded);
        raise_default(SIGTSTP);  // execution continues here on SIGCONT
        mark_signal(Signal::resume);
    }
    if (take_signal(Signal::resume)) {
        // Continued (after our own stop, or a SIGSTOP): the terminal may have
        // been used meanwhile. Take it again, repaint fully, re-base the clock.
        if (hold_ == Hold::taken) {
            hold_ = Hold::continued;
            borrow_.lost();
        }
        resumed_ = true;
        need(Repaint::relayout);
    }
    if (take_signal(Signal::resize)) {
        resized_ = true;
        need(Repaint::relayout);
    }
}

void TerminalDisplay::die_of_signal(int sig) {
    if (!link_.gone()) give_back(Patience::bounded);
    hold_ = Hold::closed;
    rosette::die_of_signal(sig);
}

void TerminalDisplay::answer(const TerminalEvent& e) {
    const QueryRound::Effect effect = queries_.take(e, link_.window_size());
    if (effect.sentinel) {
        pacing_.all_answered();  // it comes after every report asked before it
        if (queries_.caps().may_query) pacing_.start();
    }
    if (effect.status) pacing_.answered();
    if (effect.relayout) need(Repaint::relayout);
}

void TerminalDisplay::relayout() {
    repaint_ = Repaint::whole;
    const winsize ws = link_.window_size();
    const TerminalSize used = usable_size(ws.ws_col, ws.ws_row);
    if (place_) {
        const std::optional<int> top_now = resized_ ? picture_top_now() : std::nullopt;
        place_ = place_after_resize(*place_, used.rows, top_now);
    }
    resized_ = false;
    renderer_.lay_out(ws, used, place_ ? place_->rows : used.rows, queries_.caps(), queries_.answered_cell());
    if (hold_ == Hold::taken) arm_restore();
}

void TerminalDisplay::encode_frame() {
    const bool whole = repaint_ != Repaint::changes;
    link_.clear();
    if (!renderer_.encode(whole, place_, link_.out())) {
        link_.clear();  // a picture already there
        repaint_ = Repaint::changes;
        return;
    }
    if (pacing_.asking()) {
        link_.out() += seq::status_query;
        link_.asks_report();
    }
    repaint_ = Repaint::changes;
}

std::unique_ptr<Display> open_terminal_display(std::optional<TerminalMode> mode, std::string& why_not) {
    Capabilities caps = from_environment([](const char* name) { return std::getenv(name); }, mode);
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
