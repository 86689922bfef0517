#pragma once
// The terminal modes a person may ask for by name (--terminal=MODE, or
// ROSETTE_TERMINAL): a way of drawing, or a number of colours to draw with.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace rosette::terminal {

enum class TerminalMode : std::uint8_t { kitty, sixel, truecolor, palette256, palette16, ascii, blocks };

// The names, in the order of the values: the one list of them.
inline constexpr std::array<std::string_view, 7> terminal_mode_names{"kitty", "sixel", "truecolor", "256",
                                                                     "16",    "ascii", "blocks"};

constexpr std::string_view name_of(TerminalMode mode) { return terminal_mode_names[static_cast<std::size_t>(mode)]; }

// The mode of that name, in any case; nothing for any other text.
constexpr std::optional<TerminalMode> terminal_mode_named(std::string_view name) {
    const auto same = [name](std::string_view known) {
        return std::equal(name.begin(), name.end(), known.begin(), known.end(),
                          [](char a, char b) { return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b; });
    };
    for (std::size_t i = 0; i < terminal_mode_names.size(); ++i) {
        if (same(terminal_mode_names[i])) return static_cast<TerminalMode>(i);
    }
    return std::nullopt;
}

}  // namespace rosette::terminal
