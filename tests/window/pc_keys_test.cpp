#include "host/window/pc_keys.h"

#include <gtest/gtest.h>

#include <array>

using namespace rosette;
using namespace rosette::window;

namespace {

struct Case {
    const char* what;
    SDL_Scancode key;
    // Carries lock states as well as held keys, and the two can cancel: Caps Lock with Shift gives
    // 'a' again, and Num Lock with Shift turns keypad 7 back into Home.
    std::uint16_t mods;
    WindowKey kind;
    // An ascii of 0 means the key has no character and the scan code tells it apart, as with Left
    // (0, 0x4B). The scan code can change with the modifiers too: F1 is 0x3B plain, 0x54 with
    // Shift and 0x5E with Ctrl.
    std::uint8_t ascii, scan_code;
};

}  // namespace

TEST(TranslateKey, AsTheBiosStoresThem) {
    constexpr auto k = WindowKey::keystroke;
    for (const Case& c : std::to_array<Case>({
             {"a", SDL_SCANCODE_A, KMOD_NONE, k, 'a', 0x1E},
             {"Shift+A", SDL_SCANCODE_A, KMOD_LSHIFT, k, 'A', 0x1E},
             {"Caps Lock a", SDL_SCANCODE_A, KMOD_CAPS, k, 'A', 0x1E},
             {"Caps Lock Shift+a", SDL_SCANCODE_A, KMOD_CAPS | KMOD_RSHIFT, k, 'a', 0x1E},
             {"z", SDL_SCANCODE_Z, KMOD_NONE, k, 'z', 0x2C},
             {"Ctrl+C", SDL_SCANCODE_C, KMOD_LCTRL, k, 0x03, 0x2E},
             {"Alt+X", SDL_SCANCODE_X, KMOD_LALT, k, 0, 0x2D},
             {"1", SDL_SCANCODE_1, KMOD_NONE, k, '1', 0x02},
             {"Shift+1", SDL_SCANCODE_1, KMOD_LSHIFT, k, '!', 0x02},
             {"Caps Lock 1 stays a digit", SDL_SCANCODE_1, KMOD_CAPS, k, '1', 0x02},
             {"Alt+1", SDL_SCANCODE_1, KMOD_LALT, k, 0, 0x78},
             {"Alt+=", SDL_SCANCODE_EQUALS, KMOD_LALT, k, 0, 0x83},
             {"Ctrl+2 is NUL", SDL_SCANCODE_2, KMOD_LCTRL, k, 0, 0x03},
             {"Ctrl+6", SDL_SCANCODE_6, KMOD_LCTRL, k, 0x1E, 0x07},
             {"space", SDL_SCANCODE_SPACE, KMOD_NONE, k, ' ', 0x39},
             {"Enter", SDL_SCANCODE_RETURN, KMOD_NONE, k, 0x0D, 0x1C},
             {"Ctrl+Enter", SDL_SCANCODE_RETURN, KMOD_LCTRL, k, 0x0A, 0x1C},
             {"Esc", SDL_SCANCODE_ESCAPE, KMOD_NONE, k, 0x1B, 0x01},
             {"Backspace", SDL_SCANCODE_BACKSPACE, KMOD_NONE, k, 0x08, 0x0E},
             {"Tab", SDL_SCANCODE_TAB, KMOD_NONE, k, 0x09, 0x0F},
             {"Shift+Tab", SDL_SCANCODE_TAB, KMOD_LSHIFT, k, 0, 0x0F},
             {"/", SDL_SCANCODE_SLASH, KMOD_NONE, k, '/', 0x35},
             {"Shift+'", SDL_SCANCODE_APOSTROPHE, KMOD_LSHIFT, k, '"', 0x28},
             {"F1", SDL_SCANCODE_F1, KMOD_NONE, k, 0, 0x3B},
             {"F10", SDL_SCANCODE_F10, KMOD_NONE, k, 0, 0x44},
             {"Shift+F1", SDL_SCANCODE_F1, KMOD_LSHIFT, k, 0, 0x54},
             {"Ctrl+F1", SDL_SCANCODE_F1, KMOD_LCTRL, k, 0, 0x5E},
             {"Alt+F10", SDL_SCANCODE_F10, KMOD_RALT, k, 0, 0x71},
             {"F12", SDL_SCANCODE_F12, KMOD_NONE, k, 0, 0x86},
             {"Alt+F12", SDL_SCANCODE_F12, KMOD_LALT, k, 0, 0x8C},
             {"Left", SDL_SCANCODE_LEFT, KMOD_NONE, k, 0, 0x4B},
             {"Ctrl+Left", SDL_SCANCODE_LEFT, KMOD_LCTRL, k, 0, 0x73},
             {"Up", SDL_SCANCODE_UP, KMOD_NONE, k, 0, 0x48},
             {"Ctrl+Up has no code of its own", SDL_SCANCODE_UP, KMOD_LCTRL, k, 0, 0x48},
             {"Page Down", SDL_SCANCODE_PAGEDOWN, KMOD_NONE, k, 0, 0x51},
             {"Delete", SDL_SCANCODE_DELETE, KMOD_NONE, k, 0, 0x53},
             {"keypad 7, Num Lock on", SDL_SCANCODE_KP_7, KMOD_NUM, k, '7', 0x47},
             {"keypad 7, Num Lock off: Home", SDL_SCANCODE_KP_7, KMOD_NONE, k, 0, 0x47},
             {"keypad 7, Num Lock on, Shift: Home", SDL_SCANCODE_KP_7, KMOD_NUM | KMOD_LSHIFT, k, 0, 0x47},
             {"keypad 5, Num Lock on", SDL_SCANCODE_KP_5, KMOD_NUM, k, '5', 0x4C},
             {"keypad .", SDL_SCANCODE_KP_PERIOD, KMOD_NUM, k, '.', 0x53},
             {"keypad Enter", SDL_SCANCODE_KP_ENTER, KMOD_NONE, k, 0x0D, 0x1C},
             {"keypad *", SDL_SCANCODE_KP_MULTIPLY, KMOD_NONE, k, '*', 0x37},
         })) {
        SCOPED_TRACE(c.what);
        const TranslatedKey t = translate_key(c.key, c.mods);
        EXPECT_EQ(t.kind, c.kind);
        // The parentheses are needed: the preprocessor would otherwise split the macro's arguments
        // at the comma inside the braces.
        EXPECT_EQ(t.keystroke, (Keystroke{c.ascii, c.scan_code}));
    }
}

// Enter toggles fullscreen only with Alt; the table above has it as a keystroke when plain or with
// Ctrl. Ctrl+3 gives no keystroke at all, unlike Ctrl+2, whose keystroke has ascii 0, so callers
// must test the kind and not the character.
TEST(TranslateKey, HostKeysAndKeysWithoutAKeystroke) {
    for (const Case& c : std::to_array<Case>({
             {"F11", SDL_SCANCODE_F11, KMOD_NONE, WindowKey::toggle_fullscreen, 0, 0},
             {"Shift+F11", SDL_SCANCODE_F11, KMOD_LSHIFT, WindowKey::toggle_fullscreen, 0, 0},
             {"Alt+Enter", SDL_SCANCODE_RETURN, KMOD_LALT, WindowKey::toggle_fullscreen, 0, 0},
             {"Alt+keypad Enter", SDL_SCANCODE_KP_ENTER, KMOD_RALT, WindowKey::toggle_fullscreen, 0, 0},
             {"Shift alone", SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, WindowKey::none, 0, 0},
             {"Ctrl alone", SDL_SCANCODE_RCTRL, KMOD_RCTRL, WindowKey::none, 0, 0},
             {"Alt alone", SDL_SCANCODE_LALT, KMOD_LALT, WindowKey::none, 0, 0},
             {"Caps Lock", SDL_SCANCODE_CAPSLOCK, KMOD_NONE, WindowKey::none, 0, 0},
             {"Num Lock", SDL_SCANCODE_NUMLOCKCLEAR, KMOD_NONE, WindowKey::none, 0, 0},
             {"a key the PC had not", SDL_SCANCODE_VOLUMEUP, KMOD_NONE, WindowKey::none, 0, 0},
             {"Ctrl+3: nothing in the BIOS buffer", SDL_SCANCODE_3, KMOD_LCTRL, WindowKey::none, 0, 0},
         })) {
        SCOPED_TRACE(c.what);
        // Only the kind is compared, so the zeros that end these rows are fillers and say nothing
        // about the keystroke field.
        EXPECT_EQ(translate_key(c.key, c.mods).kind, c.kind);
    }
}
