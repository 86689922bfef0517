#pragma once

namespace rosette::window {

// Leaving the process without the libraries' finalisers.

// From now on the process leaves at exit with the program's own exit status,
// its output flushed, but without the libraries' finalisers: a window thread
// given up on, or parked after its server's end, may hold Xlib's locks, and
// GL's finaliser would wait on them for ever. Safe to call from any thread, often.
void leave_without_finalisers_at_exit();

}  // namespace rosette::window
