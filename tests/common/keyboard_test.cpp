// The PC's US keyboard, as every host types on it: the key a character comes
// from, and what a key types with the modifiers held.

#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "host/common/scan_codes.h"

using namespace rosette;

namespace {

// The one table read both ways: the key found for a character types it,
// plain or shifted, with the same scan code.
TEST(PcKeyboard, EveryPrintableCharacterIsTypedByItsKey) {
    for (int c = 0x20; c < 0x7F; ++c) {
        SCOPED_TRACE(testing::Message() << "character " << static_cast<char>(c));
        const std::uint8_t scan_code = scan_code_for_ascii(static_cast<std::uint8_t>(c));
        ASSERT_NE(scan_code, 0);
        const Keystroke want{static_cast<std::uint8_t>(c), scan_code};
        EXPECT_TRUE(pc_keystroke({scan_code}, {}) == want || pc_keystroke({scan_code}, {.shift = true}) == want);
    }
}

TEST(PcKeyboard, ControlCharactersComeFromTheirKeys) {
    struct Case {
        std::uint8_t ascii, scan_code;
    };
    for (const Case c : std::to_array<Case>({
             {0x1B, 0x01},  // Esc
             {0x08, 0x0E},  // Backspace, not Ctrl+H
             {0x09, 0x0F},  // Tab, not Ctrl+I
             {0x0D, 0x1C},  // Enter, not Ctrl+M
             {0x0A, 0x1C},  // line feed: Ctrl+Enter
             {0x03, 0x2E},  // Ctrl+C
             {0x1A, 0x2C},  // Ctrl+Z
             {0x7F, 0},     // no key types DEL on its own
             {0x00, 0},
             {0x80, 0},
         })) {
        SCOPED_TRACE(int{c.ascii});
        EXPECT_EQ(scan_code_for_ascii(c.ascii), c.scan_code);
    }
}

TEST(PcKeyboard, GreyKeysNeverTypeTheKeypadsDigits) {
    const Modifiers num_lock{.num_lock = true};
    EXPECT_EQ(pc_keystroke({extended::home}, num_lock), (Keystroke{'7', extended::home}));
    EXPECT_EQ(pc_keystroke({extended::home, true}, num_lock), extended_key(extended::home));
    EXPECT_EQ(pc_keystroke({0x35}, {.shift = true}), (Keystroke{'?', 0x35}));
    EXPECT_EQ(pc_keystroke({0x35, true}, {.shift = true}), (Keystroke{'/', 0x35}));
    EXPECT_EQ(pc_keystroke({0x2A}, {.shift = true}), std::nullopt) << "Shift on its own";
}

}  // namespace
