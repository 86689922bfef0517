#pragma once
// The terminal's bytes each way: the output that goes out as the terminal
// takes it, and the input read meanwhile, keys kept for the program and
// answers handed to whoever asked.

#include <sys/ioctl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/common/keystroke.h"
#include "host/terminal/session/terminal_input.h"

namespace rosette::terminal {

constexpr std::int64_t ms = 1'000'000;
constexpr std::int64_t forever = INT64_MAX;          // a wait with no bound but a break
constexpr std::int64_t restore_wait_ns = 2000 * ms;  // what a wait without bound becomes after a break

// What the link tells of the input it reads and the output it sends.
class LinkListener {
public:
    virtual bool answer_due() const = 0;  // an answer's Esc may come apart from the rest
    virtual void answer(const TerminalEvent& e) = 0;
    virtual void report_sent(std::int64_t now_ns) = 0;  // the output, with its status query, went out whole

protected:
    ~LinkListener() = default;
};

class TerminalLink {
public:
    TerminalLink(int fd, LinkListener& listener) : fd_(fd), listener_(listener) {}
    ~TerminalLink();
    TerminalLink(const TerminalLink&) = delete;
    TerminalLink& operator=(const TerminalLink&) = delete;

    int fd() const { return fd_; }
    // The terminal hung up: nothing more is written or read.
    bool gone() const { return gone_; }
    void set_gone() { gone_ = true; }
    winsize window_size() const;

    // The output: appended to, or replaced; a frame that ends with a status
    // query says so, for the pacing once it has gone out whole.
    std::string& out() { return out_; }
    void replace(std::string bytes);
    void clear();
    void asks_report() { asks_ = true; }
    bool cut_off() const { return done_ > 0 && done_ < out_.size(); }

    // Writes until the output has gone or the deadline (forever: until a
    // break, then a bound), reading what comes meanwhile; whether it went.
    bool drain(std::int64_t deadline_ns);
    // Waits for input until the deadline and reads it; false once the
    // deadline has passed, a break waits or the terminal fails.
    bool await_input(std::int64_t deadline_ns);
    // Reads what came, without waiting.
    void read();
    std::vector<Keystroke>& keys() { return keys_; }

private:
    bool flush();

    int fd_;
    LinkListener& listener_;
    bool gone_ = false;
    std::string out_;
    std::size_t done_ = 0;
    bool asks_ = false;
    TerminalInput input_;
    std::vector<TerminalEvent> events_;
    std::vector<Keystroke> keys_;     // read since the last key check
    std::int64_t last_input_ns_ = 0;  // when the last byte came
};

}  // namespace rosette::terminal
