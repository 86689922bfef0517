#pragma once
// What the Linux console's font can show, from its Unicode map (GIO_UNIMAP),
// where the terminal is a console of this machine: the one terminal that can
// say whether its font has braille. Not one of Debian's console fonts has;
// about a third have the half blocks ▀ ▄, the kernel's own (code page 437)
// among them, and nearly all have █, but █ alone cannot show two rows.

#include <cstdint>
#include <optional>
#include <span>

namespace rosette::terminal {

struct ConsoleFont {
    bool braille = false;      // all of U+2800 to U+28FF
    bool half_blocks = false;  // ▀ ▄ █
    bool operator==(const ConsoleFont&) const = default;
};

// The font's glyphs from the code points its map names.
ConsoleFont font_from_map(std::span<const std::uint16_t> unicodes);

// The font of the console this descriptor is, or nothing where it is none
// (a pseudo-terminal, a serial line) or does not say.
std::optional<ConsoleFont> read_console_font(int fd);

}  // namespace rosette::terminal
