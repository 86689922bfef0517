#pragma once
// The PC's US keyboard, for every host: what the BIOS stores for a physical
// key with the modifiers held, and the key that types a character. The BIOS
// keeps a scan code with every character; DOS hands out only the character,
// except for extended keys (0, then the scan code).

#include <cstdint>
#include <optional>

#include "host/common/keystroke.h"

namespace rosette {

// A physical key by its scan code. The grey keys of the 101-key keyboard
// (the cursor block, keypad / and keypad Enter) share their codes with the
// keypad and main keys; they differ in never typing the keypad's digits.
struct PcKey {
    std::uint8_t scan_code = 0;
    bool grey = false;
};

struct Modifiers {
    bool shift = false, ctrl = false, alt = false, caps_lock = false, num_lock = false;
};

// What the BIOS stores for the key pressed with these modifiers; nothing for
// Shift, Ctrl, Alt and the lock keys on their own, nor for a combination the
// BIOS ignores (Ctrl and most of the typing keys).
std::optional<Keystroke> pc_keystroke(PcKey key, Modifiers held);

// Scan code of the key that types this ASCII character on a US keyboard
// (0 where none does).
std::uint8_t scan_code_for_ascii(std::uint8_t ascii);

namespace pc_key {

// The scan codes a host names on its own; the rest are the rows of the keyboard.
constexpr std::uint8_t escape = 0x01, backspace = 0x0E, tab = 0x0F, enter = 0x1C, space = 0x39;
constexpr std::uint8_t f1 = 0x3B, f10 = 0x44, f11 = 0x57, f12 = 0x58;

}  // namespace pc_key

}  // namespace rosette
