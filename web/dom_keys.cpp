#include "web/dom_keys.h"

#include <array>

#include "host/common/scan_codes.h"

namespace {

struct NamedKey {
    std::string_view name;
    Keystroke keystroke;
};

// Keys that DOM names rather than types; ascii 0 marks an extended key.
constexpr auto named_keys = std::to_array<NamedKey>({
    {"Enter", {0x0D, 0x1C}},     {"Escape", {0x1B, 0x01}},   {"Backspace", {0x08, 0x0E}},
    {"Tab", {0x09, 0x0F}},       {"ArrowUp", {0, 0x48}},     {"ArrowDown", {0, 0x50}},
    {"ArrowLeft", {0, 0x4B}},    {"ArrowRight", {0, 0x4D}},  {"Home", {0, 0x47}},
    {"End", {0, 0x4F}},          {"PageUp", {0, 0x49}},      {"PageDown", {0, 0x51}},
    {"Insert", {0, 0x52}},       {"Delete", {0, 0x53}},      {"F1", {0, 0x3B}},
    {"F2", {0, 0x3C}},           {"F3", {0, 0x3D}},          {"F4", {0, 0x3E}},
    {"F5", {0, 0x3F}},           {"F6", {0, 0x40}},          {"F7", {0, 0x41}},
    {"F8", {0, 0x42}},           {"F9", {0, 0x43}},          {"F10", {0, 0x44}},
    {"F11", {0, 0x85}},          {"F12", {0, 0x86}},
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

std::optional<Keystroke> typed(char c, const DomKey& key) {
    const auto ascii = static_cast<std::uint8_t>(c);
    const std::uint8_t scan_code = scan_code_for_ascii(ascii);
    if (is_letter(c) && key.alt) return Keystroke{0, scan_code};  // Alt and a letter: extended
    if (is_letter(c) && key.ctrl) return Keystroke{static_cast<std::uint8_t>(ascii & 0x1F), scan_code};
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
