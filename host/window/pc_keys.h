#pragma once
// A key pressed in the window, as the PC's BIOS would have stored it: the
// scan code of the physical key with the character a US keyboard types, or
// character 0 for an extended key (arrows, function keys, Alt combinations),
// which DOS hands out as 0 and then the scan code. Keys the BIOS stores
// nothing for (Shift, Ctrl, Alt, the lock keys on their own) type nothing.

#include <SDL_keyboard.h>

#include <cstdint>
#include <optional>

#include "host/common/keystroke.h"

namespace rosette::window {

enum class WindowKey {
    none,               // nothing for the program
    keystroke,          // a keystroke for the BIOS buffer
    toggle_fullscreen,  // the host's own key (F11, Alt+Enter): never reaches the program
};

struct TranslatedKey {
    WindowKey kind = WindowKey::none;
    Keystroke keystroke{};
};

// mods are SDL's modifier state (Shift, Ctrl, Alt, Caps Lock, Num Lock).
TranslatedKey translate_key(SDL_Scancode scancode, std::uint16_t mods);

}  // namespace rosette::window
