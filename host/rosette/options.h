#pragma once
// What the host rosette is asked on its command line. The modelled program
// takes no arguments; these choose how a person sees it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "host/common/command_line.h"
#include "host/common/picture_layout.h"
#include "host/common/picture_look.h"
#include "host/terminal/session/terminal_mode.h"

namespace rosette {

enum class DisplayChoice { any, terminal, window };

struct HostOptions {
    DisplayChoice display = DisplayChoice::any;  // any: a window where one opens, else the terminal
    std::optional<terminal::TerminalMode> terminal_mode;  // --terminal=MODE, or nothing to let the terminal decide
    PixelChoice pixels = PixelChoice::sharp;     // --pixels=CHOICE: the window's
    Look look = Look::plain;                     // --look=LOOK: the window's
    // A screen saver's window to draw in, never reading keys: --window-id=ID,
    // or --root (the saver's XSCREENSAVER_WINDOW, else the screen's root).
    std::optional<std::uint32_t> window_id;
    bool root = false;
};

// The options, a request for help or the version, or a one-line complaint.
ParsedOptions<HostOptions> parse_host_options(int argc, const char* const* argv);

// An X window's id as a saver gives it: decimal, or hex after 0x; never 0.
std::optional<std::uint32_t> window_id_named(std::string_view text);

// The mode ROSETTE_TERMINAL names (nullptr or empty: none asked for), or
// nothing and a one-line warning where it names none.
std::optional<terminal::TerminalMode> terminal_variable_mode(const char* value, std::string& warning);
// The warning alone, or empty.
std::string terminal_variable_warning(const char* value);

// Text from outside (a variable's value, a message that quotes one) fit for
// one line: control characters shown as '?', and the middle of a long text
// cut out and said to be.
std::string one_line(std::string_view text, std::size_t max_bytes = 200);

extern const std::string_view host_usage;

}  // namespace rosette
