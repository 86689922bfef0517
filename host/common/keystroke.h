#pragma once
// A key as the PC's BIOS stores it, whichever host it was typed on: the scan
// code of the physical key with the character a US keyboard types, or
// character 0 for an extended key, which DOS hands out as 0 and then the
// scan code. The extended keys' codes are named here once, for every host.

#include <cstdint>

#include "machine/host_view.h"

namespace rosette {

struct Keystroke {
    std::uint8_t ascii = 0;  // 0: an extended key
    std::uint8_t scan_code = 0;
    friend bool operator==(const Keystroke&, const Keystroke&) = default;
};

constexpr Keystroke extended_key(std::uint8_t scan_code) { return Keystroke{0, scan_code}; }

// The one rule for every host, the PC's: a key the full 15-key buffer cannot
// take is dropped (the BIOS beeps), never held back for later.
inline void type_keystroke(Keyboard& keyboard, Keystroke k) { (void)keyboard.type_key(k.ascii, k.scan_code); }

namespace extended {

constexpr std::uint8_t shift_tab = 0x0F;
constexpr std::uint8_t ctrl_2 = 0x03;  // Ctrl+2 types NUL, which the BIOS keeps as an extended key
// The cursor block, and the keypad keys it shares them with.
constexpr std::uint8_t home = 0x47, up = 0x48, page_up = 0x49, left = 0x4B, keypad_5 = 0x4C, right = 0x4D,
                       end = 0x4F, down = 0x50, page_down = 0x51, insert = 0x52, del = 0x53;
constexpr std::uint8_t ctrl_left = 0x73, ctrl_right = 0x74, ctrl_end = 0x75, ctrl_page_down = 0x76,
                       ctrl_home = 0x77, ctrl_page_up = 0x84;
// Alt with the digit row 1 to = : 78h-83h.
constexpr std::uint8_t alt_1 = 0x78;

enum class Held : std::uint8_t { none, shift, ctrl, alt };  // the one that counts, Alt before Ctrl before Shift

// F1 to F12 (n = 1..12). F1-F10 run in fours of ten codes; F11 and F12 came
// with the 101-key keyboard and have pairs of their own from 85h.
constexpr std::uint8_t function_key(unsigned n, Held held = Held::none) {
    const auto h = static_cast<unsigned>(held);
    constexpr std::uint8_t f1[] = {0x3B, 0x54, 0x5E, 0x68};
    if (n <= 10) return static_cast<std::uint8_t>(f1[h] + n - 1);
    return static_cast<std::uint8_t>(0x85 + 2 * h + (n - 11));
}
static_assert(function_key(1) == 0x3B && function_key(10, Held::alt) == 0x71);
static_assert(function_key(11) == 0x85 && function_key(12, Held::alt) == 0x8C);

}  // namespace extended

}  // namespace rosette
