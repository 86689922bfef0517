#pragma once
// What the deflate writer shares among its parts: deflate's symbols and
// copy lengths (RFC 1951 3.2.5), and the zlib stream's parts (RFC 1950),
// its bits least significant first and its check.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/terminal/deflate/huffman_code.h"

namespace rosette::terminal::deflate_format {

constexpr std::size_t literal_symbols = 286;  // the bytes, the end of the block, 29 copy lengths
constexpr std::uint16_t end_of_block = 256;
constexpr std::size_t min_copy = 3, max_copy = 258;
constexpr unsigned max_code_bits = 15, max_length_code_bits = 7;

// A copy's length as its symbol and the extra bits after it.
struct CopyLength {
    std::uint16_t symbol;
    std::uint8_t extra_bits;
    std::uint8_t extra;
};
constexpr std::array<std::uint16_t, 29> length_base{3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> length_extra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr auto copy_lengths = [] {
    std::array<CopyLength, max_copy + 1> table{};
    std::size_t i = 0;
    for (std::size_t length = min_copy; length <= max_copy; ++length) {
        while (i + 1 < length_base.size() && length_base[i + 1] <= length) ++i;
        table[length] = {static_cast<std::uint16_t>(257 + i), length_extra[i],
                         static_cast<std::uint8_t>(length - length_base[i])};
    }
    return table;
}();

// The copies' one distance, 1 (the byte before), is distance code 0; code 1
// is there unused so that the distance code is a whole tree of two 1-bit codes.
constexpr std::size_t distance_codes = 2;
constexpr std::uint32_t distance_one_bits = 0;

// The order the code-length code's lengths are sent in.
constexpr std::array<std::uint8_t, 19> length_code_order{16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Bits go out least significant first. Each flush stores eight bytes and
// moves on by the whole bytes it filled, so it needs 8 bytes of room past the
// end; between flushes up to 56 bits may be added.
class BitWriter {
public:
    static constexpr std::size_t room_past_end = 8;
    explicit BitWriter(std::uint8_t* to) : to_(to) {}
    void put(std::uint32_t bits, unsigned count) {  // count <= 32
        add(bits, count);
        flush();
    }
    // Bits without a flush: at most 56 since the last one, in all.
    void add(std::uint32_t bits, unsigned count) {
        pending_ |= std::uint64_t{bits} << used_;
        used_ += count;
    }
    void add(const HuffmanCode& c) { add(c.bits, c.length); }
    void flush() {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(to_, &pending_, 8);
        } else {
            for (unsigned i = 0; i < 8; ++i) to_[i] = static_cast<std::uint8_t>(pending_ >> (8 * i));
        }
        const unsigned whole = used_ / 8;  // at most 7
        to_ += whole;
        pending_ >>= 8 * whole;
        used_ %= 8;
    }
    void put(const HuffmanCode& c) { put(c.bits, c.length); }
    // The bits left, padded to a whole byte; returns the end of the bytes written.
    std::uint8_t* finish() { return to_ + (used_ > 0 ? 1 : 0); }

private:
    std::uint8_t* to_;
    std::uint64_t pending_ = 0;
    unsigned used_ = 0;
};

// The zlib check (RFC 1950), a run of one byte added in one step.
class Adler32 {
public:
    void add_run(std::uint8_t v, std::size_t n) {
        if (n >= reduce_after) {
            add_long_run(v, n);
            return;
        }
        // v, n times: the first sum gains v each time, the second the first each time.
        b_ += n * a_ + std::uint64_t{v} * (n * (n + 1) / 2);
        a_ += n * v;
        unreduced_ += n;
        if (unreduced_ >= reduce_after) reduce();
    }
    std::uint32_t value() {
        reduce();
        return static_cast<std::uint32_t>(b_ << 16 | a_);
    }

private:
    static constexpr std::uint64_t base = 65521;
    [[gnu::noinline]] void add_long_run(std::uint8_t v, std::size_t n) {
        reduce();
        const std::uint64_t triangle = n % 2 == 0 ? n / 2 % base * ((n + 1) % base) : n % base * ((n + 1) / 2 % base);
        b_ = (b_ + n % base * a_ + v * (triangle % base)) % base;
        a_ = (a_ + n % base * v) % base;
    }
    // Under 2^21 bytes between reductions the first sum stays under 2^30 and the second under 2^52.
    static constexpr std::size_t reduce_after = std::size_t{1} << 20;
    void reduce() {
        a_ %= base;
        b_ %= base;
        unreduced_ = 0;
    }
    std::uint64_t a_ = 1, b_ = 0;
    std::size_t unreduced_ = 0;
};

// The stream's first two bytes: deflate with a 32 KiB window, no
// dictionary, and the check bits that make them a multiple of 31.
constexpr std::uint8_t zlib_method = 0x78, zlib_flags = 0x01;

}  // namespace rosette::terminal::deflate_format
