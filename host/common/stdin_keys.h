#pragma once
// Keys from standard input: a terminal is put in raw mode (no echo, no line
// buffering) while the program is in its foreground, and given back on a
// stop, on any signal that ends the program, and at the end; a pipe or file
// is read as it comes. A terminal another rosette has is left alone until
// given back. Every byte read becomes one keystroke in the DOS buffer.

#include <optional>

#include "host/common/tty_borrow.h"
#include "machine/host_view.h"

namespace rosette {

class StdinKeys {
public:
    StdinKeys();
    ~StdinKeys();
    StdinKeys(const StdinKeys&) = delete;
    StdinKeys& operator=(const StdinKeys&) = delete;

    void poll(Keyboard& keyboard);  // never blocks
    void restore();              // idempotent: gives the terminal its modes back, for good

private:
    bool at_end_ = false;
    std::optional<TtyBorrow> tty_;  // a terminal whose modes are ours to change
};

}  // namespace rosette
