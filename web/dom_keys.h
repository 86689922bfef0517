#pragma once
// A key pressed on the page, as the PC's BIOS would have stored it: the
// character a US keyboard types with the scan code of its key, or character
// 0 for an extended key (arrows, function keys, Alt and a letter), which DOS
// hands out as 0 and then the scan code. Keys the BIOS stores nothing for
// (Shift, Ctrl, Alt, the lock keys on their own) type nothing.

#include <optional>
#include <string_view>

#include "host/common/keystroke.h"

namespace rosette::web {

struct DomKey {
    std::string_view key;   // KeyboardEvent.key: the character typed, or the key's name
    std::string_view code;  // KeyboardEvent.code: the physical key, as on a US keyboard
    bool ctrl = false;
    bool alt = false;
};

std::optional<Keystroke> translate_dom_key(const DomKey& key);

}  // namespace rosette::web
