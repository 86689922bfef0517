#pragma once
// The BIOS keeps a scan code with every character; DOS hands out only the
// character, except for extended keys (0, then the scan code).

#include <cstdint>

namespace rosette {

// Scan code of the key that types this ASCII character on a US keyboard
// (0 where none does).
std::uint8_t scan_code_for_ascii(std::uint8_t ascii);

}  // namespace rosette
