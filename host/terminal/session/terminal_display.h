#pragma once
// The modelled screen in the terminal the program was started from: drawn
// on /dev/tty (never standard output) in the alternate screen, keys read
// from it whole, and the terminal given back exactly as it was.

#include <memory>
#include <optional>
#include <string>

#include "host/common/display.h"
#include "host/terminal/session/terminal_mode.h"

namespace rosette::terminal {

// In the mode asked for, or the one the terminal can show best. nullptr and
// the reason when there is no controlling terminal or it cannot show
// pictures (TERM unset or dumb). Nothing is sent to the terminal and no mode
// changes until the first frame, and only in the foreground.
std::unique_ptr<Display> open_terminal_display(std::optional<TerminalMode> mode, std::string& why_not);

}  // namespace rosette::terminal
