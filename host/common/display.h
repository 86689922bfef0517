#pragma once
// A place where a person sees the modelled screen and types keys: a window
// or a terminal. The real-time host drives it from the machine's callbacks.

#include "machine/host_view.h"

namespace rosette {

class Display {
public:
    virtual ~Display() = default;
    // At each vertical retrace: the picture as it stands. A display that
    // cannot take it yet skips it; the newest picture wins.
    virtual void show(const Frame& frame) = 0;
    // At each key check: keys the person typed go into the DOS buffer.
    virtual void poll(Keyboard& keyboard) = 0;
    // The program set text mode: give the window or terminal back, before
    // the sign-off reaches standard output. Idempotent.
    virtual void close() = 0;
    // True once after the display was away from the person (the program was
    // stopped and continued, or waited for the terminal): the host re-bases
    // its clock so that no burst of catch-up frames follows. A window that is
    // never away keeps the default.
    virtual bool take_resumed() { return false; }
    // The display reads the keys typed on the controlling terminal itself, so
    // the host leaves a terminal on standard input alone (no second raw mode).
    virtual bool reads_terminal_keys() const { return false; }
};

}  // namespace rosette
