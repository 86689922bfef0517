// The terminal display's bytes each way: the output that goes out as the
// terminal takes it, and the input read meanwhile, keys and answers.

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <span>

#include "host/common/wall_clock.h"
#include "host/terminal/session/terminal_display_state.h"

namespace rosette::terminal {

namespace {

// A lone Esc is the key once nothing has followed it for this long; longer
// while an answer is due, whose Esc may come apart from the rest (a serial
// line, a slow link, a busy multiplexer). A sequence begun is no key: it is
// given up only once nothing at all has come for a long while.
constexpr std::int64_t escape_wait_ns = 30 * ms;
constexpr std::int64_t escape_wait_answer_due_ns = 150 * ms;
constexpr std::int64_t sequence_wait_ns = 1000 * ms;
constexpr std::size_t max_queued_keys = 64;

}  // namespace

void TerminalDisplay::wait_for_answers(std::int64_t wait_ns) {
    const std::int64_t deadline = monotonic_ns() + wait_ns;
    while ((answers_pending() || pacing_.answers_out()) && !gone_) {
        const std::int64_t left = deadline - monotonic_ns();
        if (left <= 0) return;
        pollfd p{fd_, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left / ms) + 1);
        if (n < 0 && errno != EINTR) return;
        if (break_waiting()) return;
        read_input();
    }
}

void TerminalDisplay::replace_output(std::string bytes) {
    out_ = std::move(bytes);
    out_done_ = 0;
    frame_asks_ = false;
}

void TerminalDisplay::clear_output() {
    out_.clear();  // its room kept for the next frame
    out_done_ = 0;
    frame_asks_ = false;
}

bool TerminalDisplay::flush() {
    while (out_done_ < out_.size()) {
        const ssize_t n = ::write(fd_, out_.data() + out_done_, out_.size() - out_done_);
        if (n > 0) {
            out_done_ += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        gone_ = true;  // EIO: the terminal hung up; no busy loop on it
        return false;
    }
    if (frame_asks_) pacing_.sent(monotonic_ns());
    clear_output();
    return true;
}

bool TerminalDisplay::drain(std::int64_t deadline_ns) {
    while (!flush()) {
        if (gone_) return false;
        // Waiting as long as it takes ends with a break: that waits a bound.
        if (deadline_ns == forever && break_waiting()) deadline_ns = monotonic_ns() + restore_wait_ns;
        const std::int64_t left = deadline_ns - monotonic_ns();
        if (left <= 0) return false;
        // Answers and keys are read meanwhile, so that none is left for the shell.
        pollfd p{fd_, POLLOUT | POLLIN, 0};
        const int timeout = deadline_ns == forever ? -1 : static_cast<int>(std::min<std::int64_t>(left / ms + 1, INT32_MAX));
        if (::poll(&p, 1, timeout) > 0 && (p.revents & POLLIN) != 0) read_input();
    }
    return true;
}

void TerminalDisplay::read_input() {
    std::array<std::uint8_t, 4096> buffer{};
    bool came = false;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n > 0) {
            came = true;
            input_.feed(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)), events_);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            pollfd p{fd_, POLLIN, 0};
            if (n < 0 || (::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0)) gone_ = true;
        }
        break;
    }
    // The wait runs from the last byte that came, not from the first read that ended inside a sequence.
    const std::int64_t now = monotonic_ns();
    if (came) last_input_ns_ = now;
    const bool answer_due = answers_pending() || pacing_.answer_due();
    const std::int64_t wait = !input_.key_pending() ? sequence_wait_ns : answer_due ? escape_wait_answer_due_ns : escape_wait_ns;
    if (input_.pending() && now - last_input_ns_ > wait) input_.finish(events_);  // a lone Esc, or a sequence cut off for good
    for (const TerminalEvent& e : events_) {
        if (e.kind != TerminalEvent::Kind::key) {
            take_answer(e);
        } else if (keys_.size() < max_queued_keys) {
            keys_.push_back(e.keystroke);
        }
    }
    events_.clear();
}

void TerminalDisplay::take_answer(const TerminalEvent& e) {
    // An answer that changes what can be shown may come late: the layout follows it.
    switch (e.kind) {
    case TerminalEvent::Kind::key: break;
    case TerminalEvent::Kind::attributes:
        answers_ = Answers::answered;
        pacing_.all_answered();  // it comes after every report asked before it
        if (caps_.may_query) pacing_.start();
        if (e.sixel && !caps_.sixel) {
            caps_.sixel = true;
            need(Repaint::relayout);
        }
        break;
    case TerminalEvent::Kind::cell_pixels:
        if (e.width > 0 && e.height > 0) set_shape(answered_cell_px_, CellShape{e.width, e.height});
        break;
    case TerminalEvent::Kind::text_area_pixels: {
        // The cell is the area over the cells it holds now, not at the next layout.
        const winsize ws = window_size();
        if (ws.ws_col > 0 && ws.ws_row > 0 && e.width >= ws.ws_col && e.height >= ws.ws_row) {
            set_shape(area_cell_px_, CellShape{e.width / ws.ws_col, e.height / ws.ws_row});
        }
        break;
    }
    case TerminalEvent::Kind::kitty_ok:
        if (!caps_.kitty) {
            caps_.kitty = true;
            need(Repaint::relayout);
        }
        break;
    case TerminalEvent::Kind::truecolor_ok:
        if (caps_.forced.empty() && caps_.depth != ColourDepth::truecolor) {
            caps_.depth = ColourDepth::truecolor;
            need(Repaint::relayout);
        }
        break;
    case TerminalEvent::Kind::status_ok: pacing_.answered(); break;
    case TerminalEvent::Kind::cursor_position:
        if (answers_pending() && e.row > 0 && e.column > 0) cursor_ = CursorPosition{e.row - 1, e.column - 1};
        break;
    }
}

void TerminalDisplay::set_shape(std::optional<CellShape>& known, CellShape shape) {
    if (known && known->width == shape.width && known->height == shape.height) return;
    known = shape;
    need(Repaint::relayout);
}

}  // namespace rosette::terminal
