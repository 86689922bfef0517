#pragma once
// The signals the terminal display answers. Handlers only record what came;
// the program's thread acts on it at its next retrace or key check, at most a
// frame later. Any other signal that ends the program cannot wait: the
// terminal's borrow gives it back from its handler (host/common/tty_borrow.h),
// then it dies by the same signal. Signals ignored at start stay ignored.

#include <cstddef>

namespace rosette::terminal {

enum class Signal : std::size_t { interrupt, terminate, hang_up, stop, resume, resize };

// Catches every Signal; uninstall puts back the program's own handling of them.
void install_terminal_signals();
void uninstall_terminal_signals();

bool take_signal(Signal s);     // whether it came since the last take; clears it
bool signal_waiting(Signal s);  // the same, without clearing
void mark_signal(Signal s);     // as if it had come
bool break_waiting();           // an interrupt, a terminate or a hang-up, not yet taken
int signal_number(Signal s);

}  // namespace rosette::terminal
