#include "web/dom_keys.h"

#include <array>

#include "host/common/scan_codes.h"

namespace rosette::web {

namespace {

struct NamedKey {
    std::string_view name;
    Keystroke keystroke;
};

// Keys that DOM names rather than types.
constexpr auto named_keys = std::to_array<NamedKey>({
    {"Enter", {0x0D, 0x1C}},
    {"Escape", {0x1B, 0x01}},
    {"Backspace", {0x08, 0x0E}},
    {"Tab", {0x09, 0x0F}},
    {"ArrowUp", extended_key(extended::up)},
    {"ArrowDown", extended_key(extended::down)},
    {"ArrowLeft", extended_key(extended::left)},
    {"ArrowRight", extended_key(extended::right)},
    {"Home", extended_key(extended::home)},
    {"End", extended_key(extended::end)},
    {"PageUp", extended_key(extended::page_up)},
    {"PageDown", extended_key(extended::page_down)},
    {"Insert", extended_key(extended::insert)},
    {"Delete", extended_key(extended::del)},
    {"F1", extended_key(extended::function_key(1))},
    {"F2", extended_key(extended::function_key(2))},
    {"F3", extended_key(extended::function_key(3))},
    {"F4", extended_key(extended::function_key(4))},
    {"F5", extended_key(extended::function_key(5))},
    {"F6", extended_key(extended::function_key(6))},
    {"F7", extended_key(extended::function_key(7))},
    {"F8", extended_key(extended::function_key(8))},
    {"F9", extended_key(extended::function_key(9))},
    {"F10", extended_key(extended::function_key(10))},
    {"F11", extended_key(extended::function_key(11))},
    {"F12", extended_key(extended::function_key(12))},
});

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The character the physical key types on a US keyboard, unshifted: KeyQ is
// 'q', Digit1 is '1'. 0 for other keys.
char us_character(std::string_view code) {
    if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
        return static_cast<char>(code[3] - 'A' + 'a');
    if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') return code[5];
    if (code == "Space") return ' ';
    return 0;
}

// The browser has applied Shift and the layout already. With a letter, Ctrl
// and Alt take the keyboard's own rule; with any other key the page types
// the character the browser reports, as it always has.
std::optional<Keystroke> typed(char c, const DomKey& key) {
    const auto ascii = static_cast<std::uint8_t>(c);
    const std::uint8_t scan_code = scan_code_for_ascii(ascii);
    if (is_letter(c) && (key.ctrl || key.alt)) return pc_keystroke({scan_code}, {.ctrl = key.ctrl, .alt = key.alt});
    return Keystroke{ascii, scan_code};
}

}  // namespace

std::optional<Keystroke> translate_dom_key(const DomKey& key) {
    for (const NamedKey& named : named_keys)
        if (key.key == named.name) return named.keystroke;
    // One printable ASCII character: what the key typed.
    if (key.key.size() == 1 && key.key[0] >= 0x20 && key.key[0] < 0x7F) return typed(key.key[0], key);
    // A character outside ASCII, or a layout's dead key: the US key in its place.
    // Modifiers and lock keys on their own have no such character.
    const char c = us_character(key.code);
    if (c != 0) return typed(c, key);
    return std::nullopt;
}

}  // namespace rosette::web
