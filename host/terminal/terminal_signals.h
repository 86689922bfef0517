#pragma once
// The signals the terminal display answers. Handlers only record what came;
// the program's thread acts on it at its next retrace or key check, at most a
// frame later. A crash cannot wait: its handler gives the terminal back
// itself (async-signal-safe calls only), then dies by the same signal.

#include <termios.h>

#include <cstddef>
#include <string_view>

enum class Signal : std::size_t { interrupt, terminate, hang_up, stop, resume, resize };

// Installs the handlers for every Signal and every crash signal; uninstall
// puts back what was there before (a sanitizer's, or the defaults).
void install_terminal_signals(int tty_fd);
void uninstall_terminal_signals();

bool take_signal(Signal s);     // whether it came since the last take; clears it
bool signal_waiting(Signal s);  // the same, without clearing
void mark_signal(Signal s);     // as if it had come

// What a crash handler restores: these modes after these bytes (which give
// the screen back), or nothing. The bytes are copied; at most 256 are kept.
// A terminal that answers may still owe answers to frames' reports: the
// handler then asks for its attributes and waits a little for that answer,
// which comes after all the others, so that none reaches the shell.
void set_crash_restore(const termios* saved, std::string_view leave = {}, bool answers = false);

// Stops as SIGTSTP's default would; returns once continued.
void stop_now();
// Dies by the signal as if it had never been handled.
[[noreturn]] void die_by_signal(int sig);
int signal_number(Signal s);

// Ends a string sequence (sixel DCS, kitty APC) or a CSI that a frame cut
// off left open, in every terminal (CAN is not honoured everywhere), and is
// nothing outside one.
inline constexpr std::string_view end_of_sequence = "\x1b\\";
