#include "host/terminal/session/terminal_link.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <span>

#include "host/common/wall_clock.h"
#include "host/terminal/session/terminal_signals.h"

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

TerminalLink::~TerminalLink() { ::close(fd_); }

winsize TerminalLink::window_size() const {
    winsize ws{};
    if (ioctl(fd_, TIOCGWINSZ, &ws) != 0) ws = winsize{};
    return ws;
}

void TerminalLink::replace(std::string bytes) {
    out_ = std::move(bytes);
    done_ = 0;
    asks_ = false;
}

void TerminalLink::clear() {
    out_.clear();  // its room kept for the next frame
    done_ = 0;
    asks_ = false;
}

bool TerminalLink::flush() {
    while (done_ < out_.size()) {
        const ssize_t n = ::write(fd_, out_.data() + done_, out_.size() - done_);
        if (n > 0) {
            done_ += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        gone_ = true;  // EIO: the terminal hung up; no busy loop on it
        return false;
    }
    if (asks_) listener_.report_sent(monotonic_ns());
    clear();
    return true;
}

bool TerminalLink::drain(std::int64_t deadline_ns) {
    while (!flush()) {
        if (gone_) return false;
        // Waiting as long as it takes ends with a break: that waits a bound.
        if (deadline_ns == forever && break_waiting()) deadline_ns = monotonic_ns() + restore_wait_ns;
        const std::int64_t left = deadline_ns - monotonic_ns();
        if (left <= 0) return false;
        // Answers and keys are read meanwhile, so that none is left for the shell.
        pollfd p{fd_, POLLOUT | POLLIN, 0};
        const int timeout = deadline_ns == forever ? -1 : static_cast<int>(std::min<std::int64_t>(left / ms + 1, INT32_MAX));
        if (::poll(&p, 1, timeout) > 0 && (p.revents & POLLIN) != 0) read();
    }
    return true;
}

bool TerminalLink::await_input(std::int64_t deadline_ns) {
    if (gone_) return false;
    const std::int64_t left = deadline_ns - monotonic_ns();
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left / ms) + 1);
    if (n < 0 && errno != EINTR) return false;
    if (break_waiting()) return false;
    read();
    return true;
}

void TerminalLink::read() {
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
    const std::int64_t wait = !input_.key_pending()    ? sequence_wait_ns
                              : listener_.answer_due() ? escape_wait_answer_due_ns
                                                       : escape_wait_ns;
    if (input_.pending() && now - last_input_ns_ > wait) input_.finish(events_);  // a lone Esc, or a sequence cut off for good
    for (const TerminalEvent& e : events_) {
        if (e.kind != TerminalEvent::Kind::key) {
            listener_.answer(e);
        } else if (keys_.size() < max_queued_keys) {
            keys_.push_back(e.keystroke);
        }
    }
    events_.clear();
}

}  // namespace rosette::terminal
