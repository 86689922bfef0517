#pragma once

#include <string>

namespace rosette {

// One rosette at a time on a terminal. Two started together in one process
// group (`sh -c 'rosette & rosette'`) are both in the foreground; whichever
// takes the terminal first claims it, and the other waits, as a background
// job waits for the foreground, until it is given back. The claim is an
// advisory lock on the terminal's device, so it goes with the process, even
// when killed.

class TerminalClaim {
public:
    TerminalClaim() = default;
    ~TerminalClaim();
    TerminalClaim(const TerminalClaim&) = delete;
    TerminalClaim& operator=(const TerminalClaim&) = delete;

    // Whether the terminal open on tty_fd is now this program's: true when
    // claimed (or when its device cannot be found, so nothing can tell),
    // false while another holds it. Cheap to ask again.
    bool claim(int tty_fd);
    void release();  // after the terminal's modes are given back
    bool held() const { return held_; }

    // While claim() fails: who holds the terminal, in a few words ("flock,
    // PID 4242"), or empty when that is another rosette, whose picture the
    // terminal shows. Read from /proc/locks; "another program" where it does
    // not tell.
    std::string holder() const;
    const std::string& device() const { return node_; }

private:
    std::string node_;  // the device's path, once looked for
    int lock_fd_ = -1;  // the device node, opened once
    bool looked_ = false;
    bool held_ = false;
};

}  // namespace rosette
