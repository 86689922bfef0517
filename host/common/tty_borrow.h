#pragma once
// A terminal's modes, borrowed: claimed (one rosette at a time), read once,
// changed for the program only while it is in the foreground, and given
// back at a stop, at the end, and from any signal that ends the program
// (async-signal-safe, with the bytes that give the screen back first).
// Standard input's keys and the terminal display borrow alike.

#include <termios.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "host/common/terminal_claim.h"

namespace rosette {

class TtyBorrow {
public:
    // What the program changes: keys only (no echo, no line buffering), or
    // for a screen as well (no flow control, no input or output processing).
    enum class Raw : std::uint8_t { keys, screen };
    // Said on a dying signal, after the leave bytes and before the modes:
    // async-signal-safe, on the terminal's descriptor.
    using BeforeModes = void (*)(int fd);

    TtyBorrow(int fd, Raw raw, BeforeModes before_modes = nullptr);
    ~TtyBorrow();
    TtyBorrow(const TtyBorrow&) = delete;
    TtyBorrow& operator=(const TtyBorrow&) = delete;

    bool foreground() const;

    enum class Take : std::uint8_t {
        taken,    // our modes now, and our claim
        waiting,  // another program holds the terminal
        refused,  // in the background, or the modes could not be set
        gone,     // the terminal's modes cannot be read: it is no terminal any more
    };
    // Claims the terminal, reads its modes the first time (once claimed:
    // before, they may be another rosette's) and sets the program's. A dying
    // signal gives back `leave` (at most 512 bytes kept) and the modes.
    Take take(std::string_view leave = {});
    bool taken() const { return taken_; }
    // What a dying signal writes before the modes, while taken.
    void set_leave(std::string_view leave);

    enum class Restore : std::uint8_t {
        after_output,    // once what was written has gone out; input kept for the shell
        dropping_input,  // once it has gone out; input not read yet dropped
        at_once,         // input dropped and the modes set now, the output not waited for
        untouched,       // the modes left as they are (in the background, or gone): the claim alone
    };
    void give_back(Restore how);
    // Continued after a stop not seen coming: the modes may be anyone's now.
    // The claim is kept; the next take sets them again.
    void lost();

    TerminalClaim& claim() { return claim_; }

private:
    void arm(std::string_view leave);

    int fd_;
    Raw raw_;
    int slot_;  // its place among the restores a dying signal runs (two, as many as a program borrows)
    bool taken_ = false;
    std::optional<termios> saved_;
    TerminalClaim claim_;
};

}  // namespace rosette
