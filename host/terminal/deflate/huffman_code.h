#pragma once
// Deflate's prefix codes (RFC 1951 3.2.2): lengths for a block's symbol
// frequencies, no longer than a bound, and the canonical codes they name.

#include <array>
#include <cstdint>
#include <span>

namespace rosette::terminal {

struct HuffmanCode {
    std::uint32_t bits;  // bit-reversed, ready to be sent least significant first
    std::uint8_t length;
};

// Lengths of a Huffman code for the frequencies (0 for a symbol that never
// comes), none over max_bits. A code always has two symbols or more, so that
// it is a whole tree an inflater takes: if fewer come, unused ones are added.
void huffman_lengths(std::span<const std::uint32_t> frequency, unsigned max_bits, std::span<std::uint8_t> lengths);

// The canonical code of each length, shorter codes first, equal ones in symbol order.
template <std::size_t N>
std::array<HuffmanCode, N> canonical_codes(const std::array<std::uint8_t, N>& lengths) {
    std::array<std::uint32_t, 16> count{}, next{};
    for (const std::uint8_t l : lengths) ++count[l];
    count[0] = 0;
    std::uint32_t code = 0;
    for (std::size_t bits = 1; bits < next.size(); ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::array<HuffmanCode, N> codes{};
    for (std::size_t s = 0; s < N; ++s) {
        const std::uint8_t l = lengths[s];
        if (l == 0) continue;
        const std::uint32_t c = next[l]++;
        std::uint32_t reversed = 0;
        for (unsigned i = 0; i < l; ++i) reversed |= ((c >> i) & 1u) << (l - 1 - i);
        codes[s] = {reversed, l};
    }
    return codes;
}

}  // namespace rosette::terminal
