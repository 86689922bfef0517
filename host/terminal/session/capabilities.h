#pragma once
// What the terminal can show, from the environment first and then from its
// answers to the start-up queries.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/terminal/encoders/colours.h"
#include "host/terminal/session/terminal_mode.h"

namespace rosette::terminal {

enum class Graphics : std::uint8_t { kitty, sixel, braille, ascii, blocks };

// A terminal inside another: its own answers count, never the variables it
// inherited from the terminal it runs in.
enum class Multiplexer : std::uint8_t { none, tmux, screen };

struct Capabilities {
    bool dumb = false;  // TERM unset or dumb: no escape codes at all
    bool kitty = false;
    bool sixel = false;
    bool utf8 = false;
    bool braille_font = true;      // the Linux console's fonts have no braille: half blocks there,
    bool half_block_font = true;   // where the font has them, else ASCII
    bool may_query = true;         // the terminal parses string sequences and CSI t without showing them
    bool alternate_screen = true;  // GNU screen has none by default: the picture goes on the main screen
    Multiplexer multiplexer = Multiplexer::none;
    ColourDepth depth = ColourDepth::palette16;
    std::optional<TerminalMode> forced;  // a mode chosen by the person
};

using Getenv = std::function<const char*(const char*)>;

// What the environment says, and the mode the person chose, if any.
Capabilities from_environment(const Getenv& getenv, std::optional<TerminalMode> forced = {});

// What the one start-up round asks, besides the attributes (DA1) that end it.
struct StartupQueries {
    bool kitty = false;      // a kitty graphics query image (APC)
    bool cell_size = false;  // CSI 16 t, and CSI 14 t for the text area where that is not answered
    bool truecolor = false;  // a 24-bit colour set and read back (DECRQSS)
    bool cursor = false;     // CSI 6 n: where the shell's text ends, to draw below it
};
StartupQueries startup_queries(const Capabilities& caps);

// The mode to draw in, given what fits: a kitty picture needs a useful cell
// area, a sixel one 320 x 240 pixels above the last row.
Graphics choose_graphics(const Capabilities& caps, bool kitty_fits, bool sixel_fits);

}  // namespace rosette::terminal
