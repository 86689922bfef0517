#pragma once
// The data as runs of a byte, each a literal and then copies of the byte
// before: a token is the byte, or 256 + the copy's length. The zeros are
// skipped 64 bytes at a time, and the other bytes found from a mask of them.

#include <array>
#include <cstdint>
#include <span>

#include "host/terminal/deflate/deflate_format.h"

namespace rosette::terminal::deflate_format {

using TokenCount = std::array<std::uint32_t, 256 + max_copy + 1>;  // of each token

// The tokens written from `to`, which has room for one a byte, each counted
// and the data's check taken; returns the end of the tokens.
std::uint16_t* tokenize(std::span<const std::uint8_t> data, std::uint16_t* to, TokenCount& count, Adler32& check);

}  // namespace rosette::terminal::deflate_format
