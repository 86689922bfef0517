#pragma once
// Foreground colours as SGR sequences for the colour depth the terminal has.
// A palette colour is chosen never dimmer than 90% of the pixel's own level,
// so the dim trail dots stay visible on a 256- or 16-colour terminal.

#include <cstdint>
#include <string>

namespace rosette::terminal {

enum class ColourDepth : std::uint8_t { truecolor, palette256, palette16 };

// The terminal's RGB for a palette index (xterm's default 16, the 6x6x6 cube, the grey ramp).
std::uint32_t palette_rgb(unsigned index);

// The palette index shown for this colour at this depth (0xFFFF for truecolor).
unsigned palette_index_for(std::uint32_t rgb, ColourDepth depth);

// Appends the SGR that sets the foreground (or background) to this colour.
void append_colour(std::string& out, std::uint32_t rgb, ColourDepth depth, bool background = false);

// Appends what paints every cell of a cols x rows screen black with explicit
// black-background spaces, row by row, for terminals that clear to their own
// default background (no background-colour erase). Ends with the SGR reset.
void append_black_screen(std::string& out, int cols, int rows, ColourDepth depth);
// The same for a block of cells from a 0-based corner.
void append_black_cells(std::string& out, int left, int top, int cols, int rows, ColourDepth depth);

}  // namespace rosette::terminal
