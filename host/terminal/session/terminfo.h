#pragma once
// What the terminal's own terminfo entry says of its colours: direct (24-bit)
// colour where the entry has the extended capability RGB (ncurses) or Tc
// (tmux), as the compiled entries of term(5) hold them. The entry is found as
// ncurses finds it: TERMINFO, ~/.terminfo, TERMINFO_DIRS, then the system's.

#include <cstdint>
#include <span>
#include <string_view>

#include "host/terminal/session/capabilities.h"

namespace rosette::terminal {

bool terminfo_has_direct_colour(std::string_view term, const Getenv& getenv);

// The same of one compiled entry's bytes; outside input, any bytes at all.
bool compiled_entry_has_direct_colour(std::span<const std::uint8_t> entry);

}  // namespace rosette::terminal
