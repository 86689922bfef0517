#include "host/common/scan_codes.h"

#include <array>
#include <string_view>

namespace rosette {

namespace {

// Each row of the keyboard, unshifted and shifted, with the scan code of its first key.
struct KeyRow {
    std::uint8_t first_scan_code;
    std::string_view plain, shifted;
};
constexpr std::array<KeyRow, 5> rows{{
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {0x39, " ", " "},
}};

}  // namespace

std::uint8_t scan_code_for_ascii(std::uint8_t ascii) {
    switch (ascii) {
    case 0x1B: return 0x01;  // Esc
    case 0x08: return 0x0E;  // Backspace
    case 0x09: return 0x0F;  // Tab
    case 0x0D:
    case 0x0A: return 0x1C;  // Enter
    default: break;
    }
    for (const KeyRow& row : rows) {
        for (const std::string_view keys : {row.plain, row.shifted}) {
            const auto at = keys.find(static_cast<char>(ascii));
            if (at != std::string_view::npos) return static_cast<std::uint8_t>(row.first_scan_code + at);
        }
    }
    // Control characters come from Ctrl and a letter.
    if (ascii >= 1 && ascii <= 26) return scan_code_for_ascii(static_cast<std::uint8_t>('a' + ascii - 1));
    return 0;
}

}  // namespace rosette
