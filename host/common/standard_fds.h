#pragma once

namespace rosette {

// Standard input, output and error keep their numbers for the whole run.

// Called first in main: each of fds 0, 1 and 2 that is closed is opened on
// /dev/null for reading only, so that nothing opened later (the terminal, a
// window system's socket) takes its number. Reading it gives end of file,
// never a key; writing to it fails, as writing to a closed descriptor would.
void reserve_standard_fds();

}  // namespace rosette
