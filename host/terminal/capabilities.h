#pragma once
// What the terminal can show, from the environment first and then from its
// answers to the start-up queries.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "host/terminal/colours.h"

enum class Graphics : std::uint8_t { kitty, sixel, braille, ascii };

struct Capabilities {
    bool dumb = false;        // TERM unset or dumb: no escape codes at all
    bool kitty = false;
    bool sixel = false;
    bool utf8 = false;
    bool may_query = true;    // the terminal parses APC and CSI t without showing them
    ColourDepth depth = ColourDepth::palette16;
    std::string forced;       // ROSETTE_TERMINAL: a mode chosen by the person, or empty
};

using Getenv = std::function<const char*(const char*)>;

Capabilities from_environment(const Getenv& getenv);

// The mode to draw in, given what fits: a kitty picture needs a useful cell
// area, a sixel one 320 x 240 pixels above the last row.
Graphics choose_graphics(const Capabilities& caps, bool kitty_fits, bool sixel_fits);

std::string_view graphics_name(Graphics g);
