#include "host/window/pc_keys.h"

#include <array>

namespace rosette::window {

namespace {

// A typewriter key: its scan code and what it types plain, shifted and with
// Ctrl (0: the BIOS stores nothing for Ctrl with this key).
struct TypingKey {
    SDL_Scancode scancode;
    std::uint8_t scan_code;
    char plain, shifted, ctrl;
};

constexpr std::array typing_keys = std::to_array<TypingKey>({
    {SDL_SCANCODE_GRAVE, 0x29, '`', '~', 0},
    {SDL_SCANCODE_1, 0x02, '1', '!', 0},
    {SDL_SCANCODE_2, 0x03, '2', '@', 0},  // Ctrl+2 is NUL: an extended key, below
    {SDL_SCANCODE_3, 0x04, '3', '#', 0},
    {SDL_SCANCODE_4, 0x05, '4', '$', 0},
    {SDL_SCANCODE_5, 0x06, '5', '%', 0},
    {SDL_SCANCODE_6, 0x07, '6', '^', 0x1E},
    {SDL_SCANCODE_7, 0x08, '7', '&', 0},
    {SDL_SCANCODE_8, 0x09, '8', '*', 0},
    {SDL_SCANCODE_9, 0x0A, '9', '(', 0},
    {SDL_SCANCODE_0, 0x0B, '0', ')', 0},
    {SDL_SCANCODE_MINUS, 0x0C, '-', '_', 0x1F},
    {SDL_SCANCODE_EQUALS, 0x0D, '=', '+', 0},
    {SDL_SCANCODE_BACKSPACE, 0x0E, 0x08, 0x08, 0x7F},
    {SDL_SCANCODE_TAB, 0x0F, 0x09, 0, 0},  // Shift+Tab is an extended key, below
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, '[', '{', 0x1B},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, ']', '}', 0x1D},
    {SDL_SCANCODE_RETURN, 0x1C, 0x0D, 0x0D, 0x0A},
    {SDL_SCANCODE_SEMICOLON, 0x27, ';', ':', 0},
    {SDL_SCANCODE_APOSTROPHE, 0x28, '\'', '"', 0},
    {SDL_SCANCODE_BACKSLASH, 0x2B, '\\', '|', 0x1C},
    {SDL_SCANCODE_NONUSHASH, 0x2B, '\\', '|', 0x1C},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, '\\', '|', 0},
    {SDL_SCANCODE_COMMA, 0x33, ',', '<', 0},
    {SDL_SCANCODE_PERIOD, 0x34, '.', '>', 0},
    {SDL_SCANCODE_SLASH, 0x35, '/', '?', 0},
    {SDL_SCANCODE_SPACE, 0x39, ' ', ' ', ' '},
    {SDL_SCANCODE_ESCAPE, 0x01, 0x1B, 0x1B, 0x1B},
    {SDL_SCANCODE_KP_DIVIDE, 0x35, '/', '/', 0},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, '*', '*', 0},
    {SDL_SCANCODE_KP_MINUS, 0x4A, '-', '-', 0},
    {SDL_SCANCODE_KP_PLUS, 0x4E, '+', '+', 0},
    {SDL_SCANCODE_KP_ENTER, 0x1C, 0x0D, 0x0D, 0x0A},
});

// The letters' scan codes, A to Z, follow the rows of the keyboard.
constexpr std::array<std::uint8_t, 26> letter_scan_codes{
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// A key of the cursor block: extended plain, and with Ctrl where the BIOS has a code.
struct CursorKey {
    SDL_Scancode scancode, keypad;  // the grey key and the keypad key it shares
    std::uint8_t scan_code, ctrl_scan_code;
    char keypad_digit;  // what the keypad key types with Num Lock on
};

constexpr std::array cursor_keys = std::to_array<CursorKey>({
    {SDL_SCANCODE_HOME, SDL_SCANCODE_KP_7, extended::home, extended::ctrl_home, '7'},
    {SDL_SCANCODE_UP, SDL_SCANCODE_KP_8, extended::up, 0, '8'},
    {SDL_SCANCODE_PAGEUP, SDL_SCANCODE_KP_9, extended::page_up, extended::ctrl_page_up, '9'},
    {SDL_SCANCODE_LEFT, SDL_SCANCODE_KP_4, extended::left, extended::ctrl_left, '4'},
    {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_KP_5, extended::keypad_5, 0, '5'},
    {SDL_SCANCODE_RIGHT, SDL_SCANCODE_KP_6, extended::right, extended::ctrl_right, '6'},
    {SDL_SCANCODE_END, SDL_SCANCODE_KP_1, extended::end, extended::ctrl_end, '1'},
    {SDL_SCANCODE_DOWN, SDL_SCANCODE_KP_2, extended::down, 0, '2'},
    {SDL_SCANCODE_PAGEDOWN, SDL_SCANCODE_KP_3, extended::page_down, extended::ctrl_page_down, '3'},
    {SDL_SCANCODE_INSERT, SDL_SCANCODE_KP_0, extended::insert, 0, '0'},
    {SDL_SCANCODE_DELETE, SDL_SCANCODE_KP_PERIOD, extended::del, 0, '.'},
});

TranslatedKey typed(std::uint8_t ascii, std::uint8_t scan_code) {
    return {WindowKey::keystroke, Keystroke{ascii, scan_code}};
}
TranslatedKey typed_extended(std::uint8_t scan_code) { return typed(0, scan_code); }

// F1-F10 and F12: plain, Shift, Ctrl and Alt each have their own extended code.
std::optional<TranslatedKey> function_key(SDL_Scancode scancode, bool shift, bool ctrl, bool alt) {
    using extended::Held;
    const Held held = alt ? Held::alt : ctrl ? Held::ctrl : shift ? Held::shift : Held::none;
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10)
        return typed_extended(extended::function_key(static_cast<unsigned>(scancode - SDL_SCANCODE_F1) + 1, held));
    if (scancode == SDL_SCANCODE_F12) return typed_extended(extended::function_key(12, held));
    return std::nullopt;
}

}  // namespace

TranslatedKey translate_key(SDL_Scancode scancode, std::uint16_t mods) {
    const bool shift = (mods & KMOD_SHIFT) != 0, ctrl = (mods & KMOD_CTRL) != 0, alt = (mods & KMOD_ALT) != 0;
    const bool caps = (mods & KMOD_CAPS) != 0, num = (mods & KMOD_NUM) != 0;

    // The host's keys come first, whatever else is held.
    if (scancode == SDL_SCANCODE_F11) return {WindowKey::toggle_fullscreen, {}};
    if (alt && (scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER))
        return {WindowKey::toggle_fullscreen, {}};

    if (const auto f = function_key(scancode, shift, ctrl, alt)) return *f;

    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        const auto n = static_cast<std::size_t>(scancode - SDL_SCANCODE_A);
        const std::uint8_t scan = letter_scan_codes[n];
        if (alt) return typed_extended(scan);
        if (ctrl) return typed(static_cast<std::uint8_t>(n + 1), scan);
        const bool upper = shift != caps;  // Caps Lock inverts Shift for letters only
        return typed(static_cast<std::uint8_t>((upper ? 'A' : 'a') + n), scan);
    }

    for (const CursorKey& k : cursor_keys) {
        const bool keypad = scancode == k.keypad;
        if (scancode != k.scancode && !keypad) continue;
        // Num Lock makes the keypad type digits; Shift turns it back for the moment.
        if (keypad && num != shift && !ctrl && !alt) return typed(static_cast<std::uint8_t>(k.keypad_digit), k.scan_code);
        if (ctrl && k.ctrl_scan_code != 0) return typed_extended(k.ctrl_scan_code);
        return typed_extended(k.scan_code);
    }

    for (const TypingKey& k : typing_keys) {
        if (k.scancode != scancode) continue;
        if (alt) {
            // Alt with the digit row has codes of its own.
            if (k.scan_code >= 0x02 && k.scan_code <= 0x0D)
                return typed_extended(static_cast<std::uint8_t>(extended::alt_1 + (k.scan_code - 0x02)));
            return typed_extended(k.scan_code);
        }
        if (ctrl) {
            if (scancode == SDL_SCANCODE_2) return typed_extended(extended::ctrl_2);
            if (k.ctrl == 0) return {};
            return typed(static_cast<std::uint8_t>(k.ctrl), k.scan_code);
        }
        if (shift) {
            if (k.shifted == 0) return typed_extended(extended::shift_tab);
            return typed(static_cast<std::uint8_t>(k.shifted), k.scan_code);
        }
        return typed(static_cast<std::uint8_t>(k.plain), k.scan_code);
    }
    return {};  // modifiers, lock keys and keys the PC keyboard did not have
}

}  // namespace rosette::window
