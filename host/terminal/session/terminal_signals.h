#pragma once
// The signals the terminal display answers. Handlers only record what came;
// the program's thread acts on it at its next retrace or key check, at most a
// frame later. Any other signal that ends the program cannot wait: the
// terminal is given back from its handler (async-signal-safe calls only),
// then it dies by the same signal. Signals ignored at start stay ignored.

#include <termios.h>

#include <cstddef>
#include <string_view>

namespace rosette::terminal {

enum class Signal : std::size_t { interrupt, terminate, hang_up, stop, resume, resize };

// Catches every Signal and registers the terminal's restore as a leave
// action; uninstall puts back the program's own handling of them.
void install_terminal_signals(int tty_fd);
void uninstall_terminal_signals();

bool take_signal(Signal s);     // whether it came since the last take; clears it
bool signal_waiting(Signal s);  // the same, without clearing
void mark_signal(Signal s);     // as if it had come

// What a dying signal restores: these modes after these bytes (which give
// the screen back), or nothing. The bytes are copied; at most 256 are kept.
// The terminal may still owe answers to the start-up queries or to frames'
// reports: the handler asks for its attributes and waits a little (at most
// half a second) for that answer, which comes after all the others, so that
// none reaches the shell.
void set_crash_restore(const termios* saved, std::string_view leave = {});

// Stops as SIGTSTP's default would; returns once continued.
void stop_now();
// Dies by the signal as if it had never been handled, after giving back
// what a crash would (the display's own give-back disarms that first).
[[noreturn]] void die_by_signal(int sig);
int signal_number(Signal s);

}  // namespace rosette::terminal
