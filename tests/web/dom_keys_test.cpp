// Keys from the page's keyboard events, as the BIOS would store them.

#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "web/dom_keys.h"

using namespace rosette;
using namespace rosette::web;

namespace {

TEST(DomKeys, TypesWhatAUsKeyboardWould) {
    struct Case {
        DomKey key;
        std::optional<Keystroke> want;
    };
    for (const auto& c : std::to_array<Case>({
             {{"x", "KeyX"}, Keystroke{'x', 0x2D}},
             {{"X", "KeyX"}, Keystroke{'X', 0x2D}},
             {{" ", "Space"}, Keystroke{' ', 0x39}},
             {{"7", "Digit7"}, Keystroke{'7', 0x08}},
             {{"&", "Digit7"}, Keystroke{'&', 0x08}},
             {{"~", "Backquote"}, Keystroke{'~', 0x29}},
             {{"Enter", "Enter"}, Keystroke{0x0D, 0x1C}},
             {{"Enter", "NumpadEnter"}, Keystroke{0x0D, 0x1C}},
             {{"Escape", "Escape"}, Keystroke{0x1B, 0x01}},
             {{"Backspace", "Backspace"}, Keystroke{0x08, 0x0E}},
             {{"Tab", "Tab"}, Keystroke{0x09, 0x0F}},
             // Extended keys: DOS hands out 0, then the scan code.
             {{"ArrowUp", "ArrowUp"}, Keystroke{0, 0x48}},
             {{"ArrowRight", "ArrowRight"}, Keystroke{0, 0x4D}},
             {{"Delete", "Delete"}, Keystroke{0, 0x53}},
             {{"F1", "F1"}, Keystroke{0, 0x3B}},
             {{"F10", "F10"}, Keystroke{0, 0x44}},
             {{"F12", "F12"}, Keystroke{0, 0x86}},
             // Ctrl and a letter is its control character; Alt and a letter is extended.
             {{"c", "KeyC", true, false}, Keystroke{0x03, 0x2E}},
             {{"Z", "KeyZ", true, false}, Keystroke{0x1A, 0x2C}},
             {{"q", "KeyQ", false, true}, Keystroke{0, 0x10}},
             // Another layout's character: the US key in its place.
             {{"\xC3\xA9", "Digit2"}, Keystroke{'2', 0x03}},
             {{"Dead", "BracketLeft"}, std::nullopt},
             {{"Dead", "KeyE"}, Keystroke{'e', 0x12}},
             // Keys the BIOS stores nothing for on their own.
             {{"Shift", "ShiftLeft"}, std::nullopt},
             {{"Control", "ControlRight"}, std::nullopt},
             {{"Alt", "AltLeft"}, std::nullopt},
             {{"AltGraph", "AltRight"}, std::nullopt},
             {{"Meta", "MetaLeft"}, std::nullopt},
             {{"CapsLock", "CapsLock"}, std::nullopt},
             {{"Unidentified", ""}, std::nullopt},
             {{"", ""}, std::nullopt},
         })) {
        SCOPED_TRACE(testing::Message() << '"' << c.key.key << "\" " << c.key.code << " ctrl " << c.key.ctrl
                                        << " alt " << c.key.alt);
        const std::optional<Keystroke> got = translate_dom_key(c.key);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            EXPECT_EQ(got->ascii, c.want->ascii);
            EXPECT_EQ(got->scan_code, c.want->scan_code);
        }
    }
}

}  // namespace
