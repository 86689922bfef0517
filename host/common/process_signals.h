#pragma once
// How a program meets signals, in one place. A signal that was ignored when
// the program started stays ignored, as shells and curses programs leave it
// (nohup, `trap '' INT`, a job started without job control). Every other
// signal whose default action ends the process is caught: one the program
// names as a flag only records that it came, for the main loop to act on;
// the rest run the leave actions, then die of the same signal, so that the
// parent sees the status the signal would have given.

#include <span>

namespace rosette {

// Called first in main. Catches every terminating signal not ignored at start
// (to leave and die), and ignores those in `ignored` instead.
void install_process_signals(std::span<const int> ignored = {});

bool ignored_at_start(int sig);

// From now on `sig` only sets its flag. False, and nothing changes, when it
// was ignored at start and ends or stops the program by default. release_flag puts back what install chose (leave and
// die for a terminating signal, else the default action).
bool catch_as_flag(int sig);
void release_flag(int sig);
bool take_flag(int sig);     // whether it came since the last take; clears it
bool flag_waiting(int sig);  // the same, without clearing
void mark_flag(int sig);     // as if it had come

// What a dying signal does before it dies: undo what must not outlive the
// process (a terminal's modes, a half-written file). Each action must be
// async-signal-safe, and may run from a signal handler on any thread, once.
// Up to eight at a time; the latest added runs first.
using LeaveAction = void (*)();
bool add_leave_action(LeaveAction action);
void remove_leave_action(LeaveAction action);

// Takes the default action of `sig` now, as if nothing handled it: a stop
// returns once continued, with the program's own handling back in place; a
// terminating signal runs the leave actions, then ends the process by it.
void raise_default(int sig);
[[noreturn]] void die_of_signal(int sig);

}  // namespace rosette
