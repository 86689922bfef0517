#include "host/common/scan_codes.h"

#include <array>
#include <string_view>

namespace rosette {

namespace {

// A typing key other than a letter: what it types plain, shifted and with Ctrl
// (0: the BIOS stores nothing for Ctrl with this key; Shift+Tab is extended).
struct TypingKey {
    std::uint8_t scan_code;
    char plain, shifted, ctrl;
    bool keypad = false;  // the keypad's copy of a character the main keys type too
};

// One key a line.
// clang-format off
constexpr auto typing_keys = std::to_array<TypingKey>({
    {0x01, 0x1B, 0x1B, 0x1B},
    {0x02, '1', '!', 0},
    {0x03, '2', '@', 0},  // Ctrl+2 is NUL: an extended key
    {0x04, '3', '#', 0},
    {0x05, '4', '$', 0},
    {0x06, '5', '%', 0},
    {0x07, '6', '^', 0x1E},
    {0x08, '7', '&', 0},
    {0x09, '8', '*', 0},
    {0x0A, '9', '(', 0},
    {0x0B, '0', ')', 0},
    {0x0C, '-', '_', 0x1F},
    {0x0D, '=', '+', 0},
    {0x0E, 0x08, 0x08, 0x7F},
    {0x0F, 0x09, 0, 0},
    {0x1A, '[', '{', 0x1B},
    {0x1B, ']', '}', 0x1D},
    {0x1C, 0x0D, 0x0D, 0x0A},
    {0x27, ';', ':', 0},
    {0x28, '\'', '"', 0},
    {0x29, '`', '~', 0},
    {0x2B, '\\', '|', 0x1C},
    {0x33, ',', '<', 0},
    {0x34, '.', '>', 0},
    {0x35, '/', '?', 0},
    {0x37, '*', '*', 0, true},
    {0x39, ' ', ' ', ' '},
    {0x4A, '-', '-', 0, true},
    {0x4E, '+', '+', 0, true},
    {0x56, '\\', '|', 0},  // the 102-key keyboard's extra key, after the one that types these first
});
// clang-format on
// The grey keys that type: keypad / and keypad Enter.
constexpr TypingKey grey_slash{0x35, '/', '/', 0, true};
constexpr TypingKey grey_enter{0x1C, 0x0D, 0x0D, 0x0A, true};

// The letters' rows, with the scan code of each row's first key.
struct LetterRow {
    std::uint8_t first_scan_code;
    std::string_view letters;
};
constexpr std::array<LetterRow, 3> letter_rows{{{0x10, "qwertyuiop"}, {0x1E, "asdfghjkl"}, {0x2C, "zxcvbnm"}}};

std::uint8_t letter_scan_code(char letter) {
    for (const LetterRow& row : letter_rows) {
        const auto at = row.letters.find(letter);
        if (at != std::string_view::npos) return static_cast<std::uint8_t>(row.first_scan_code + at);
    }
    return 0;
}

char letter_of(std::uint8_t scan_code) {
    for (const LetterRow& row : letter_rows)
        if (scan_code >= row.first_scan_code && scan_code - row.first_scan_code < static_cast<int>(row.letters.size()))
            return row.letters[scan_code - row.first_scan_code];
    return 0;
}

// A key of the cursor block and the keypad key it shares its code with:
// the extended code with Ctrl, where the BIOS has one, and the keypad's digit.
struct CursorKey {
    std::uint8_t scan_code, ctrl_scan_code;
    char keypad_digit;
};

constexpr auto cursor_keys = std::to_array<CursorKey>({
    {extended::home, extended::ctrl_home, '7'},
    {extended::up, 0, '8'},
    {extended::page_up, extended::ctrl_page_up, '9'},
    {extended::left, extended::ctrl_left, '4'},
    {extended::keypad_5, 0, '5'},
    {extended::right, extended::ctrl_right, '6'},
    {extended::end, extended::ctrl_end, '1'},
    {extended::down, 0, '2'},
    {extended::page_down, extended::ctrl_page_down, '3'},
    {extended::insert, 0, '0'},
    {extended::del, 0, '.'},
});

Keystroke typed(char c, std::uint8_t scan_code) { return Keystroke{static_cast<std::uint8_t>(c), scan_code}; }

std::optional<Keystroke> function_key(std::uint8_t scan_code, Modifiers held) {
    using extended::Held;
    const Held h = held.alt ? Held::alt : held.ctrl ? Held::ctrl : held.shift ? Held::shift : Held::none;
    if (scan_code >= pc_key::f1 && scan_code <= pc_key::f10)
        return extended_key(extended::function_key(scan_code - pc_key::f1 + 1u, h));
    if (scan_code == pc_key::f11 || scan_code == pc_key::f12)
        return extended_key(extended::function_key(scan_code - pc_key::f11 + 11u, h));
    return std::nullopt;
}

std::optional<Keystroke> cursor_key(PcKey key, Modifiers held) {
    for (const CursorKey& k : cursor_keys) {
        if (k.scan_code != key.scan_code) continue;
        // Num Lock makes the keypad type digits; Shift turns it back for the moment.
        if (!key.grey && held.num_lock != held.shift && !held.ctrl && !held.alt) return typed(k.keypad_digit, k.scan_code);
        if (held.ctrl && k.ctrl_scan_code != 0) return extended_key(k.ctrl_scan_code);
        return extended_key(k.scan_code);
    }
    return std::nullopt;
}

std::optional<Keystroke> letter_key(std::uint8_t scan_code, Modifiers held) {
    const char letter = letter_of(scan_code);
    if (letter == 0) return std::nullopt;
    if (held.alt) return extended_key(scan_code);
    if (held.ctrl) return typed(static_cast<char>(letter - 'a' + 1), scan_code);
    const bool upper = held.shift != held.caps_lock;  // Caps Lock inverts Shift for letters only
    return typed(upper ? static_cast<char>(letter - 'a' + 'A') : letter, scan_code);
}

std::optional<Keystroke> typing_key(const TypingKey& k, Modifiers held) {
    if (held.alt) {
        // Alt with the digit row has codes of its own.
        if (k.scan_code >= 0x02 && k.scan_code <= 0x0D)
            return extended_key(static_cast<std::uint8_t>(extended::alt_1 + (k.scan_code - 0x02)));
        return extended_key(k.scan_code);
    }
    if (held.ctrl) {
        if (k.scan_code == 0x03) return extended_key(extended::ctrl_2);
        if (k.ctrl == 0) return std::nullopt;
        return typed(k.ctrl, k.scan_code);
    }
    if (held.shift) {
        if (k.shifted == 0) return extended_key(extended::shift_tab);
        return typed(k.shifted, k.scan_code);
    }
    return typed(k.plain, k.scan_code);
}

}  // namespace

std::optional<Keystroke> pc_keystroke(PcKey key, Modifiers held) {
    if (const auto f = function_key(key.scan_code, held)) return f;
    if (key.grey && key.scan_code == grey_slash.scan_code) return typing_key(grey_slash, held);
    if (key.grey && key.scan_code == grey_enter.scan_code) return typing_key(grey_enter, held);
    if (const auto c = cursor_key(key, held)) return c;
    if (const auto l = letter_key(key.scan_code, held)) return l;
    for (const TypingKey& k : typing_keys)
        if (k.scan_code == key.scan_code) return typing_key(k, held);
    return std::nullopt;  // modifiers, lock keys and keys the PC keyboard did not have
}

std::uint8_t scan_code_for_ascii(std::uint8_t ascii) {
    if (ascii == 0) return 0;  // NUL is only ever Ctrl+2's, an extended key
    const char c = static_cast<char>(ascii);
    if (c >= 'a' && c <= 'z') return letter_scan_code(c);
    if (c >= 'A' && c <= 'Z') return letter_scan_code(static_cast<char>(c - 'A' + 'a'));
    for (const bool shifted : {false, true}) {
        for (const TypingKey& k : typing_keys)
            if (!k.keypad && (shifted ? k.shifted : k.plain) == c) return k.scan_code;
    }
    if (ascii == 0x0A) return pc_key::enter;  // line feed: Ctrl+Enter, and a terminal's Enter
    // The other control characters come from Ctrl and a letter.
    if (ascii >= 1 && ascii <= 26) return letter_scan_code(static_cast<char>('a' + ascii - 1));
    return 0;
}

}  // namespace rosette
