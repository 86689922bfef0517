#include "host/terminal/sparse_deflate.h"

#include <array>
#include <bit>
#include <cstring>

namespace rosette::terminal {

namespace {

constexpr std::uint64_t adler_base = 65521;

// Bits go out least significant first; Huffman codes most significant first,
// so those are reversed before they are put.
class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    void put(std::uint32_t bits, unsigned count) {
        pending_ |= std::uint64_t{bits} << used_;
        used_ += count;
        while (used_ >= 8) {
            out_.push_back(static_cast<std::uint8_t>(pending_));
            pending_ >>= 8;
            used_ -= 8;
        }
    }
    void flush() {
        if (used_ > 0) put(0, 8 - used_);
    }

private:
    std::vector<std::uint8_t>& out_;
    std::uint64_t pending_ = 0;
    unsigned used_ = 0;
};

// The fixed literal/length code: 0-143 in 8 bits from 30h, 144-255 in 9 from
// 190h, 256-279 in 7 from 0, 280-287 in 8 from C0h.
struct Code {
    std::uint16_t reversed;
    std::uint8_t length;
};
constexpr Code fixed_code(unsigned symbol) {
    std::uint32_t code = 0;
    unsigned length = 0;
    if (symbol < 144) { code = 0x30 + symbol; length = 8; }
    else if (symbol < 256) { code = 0x190 + symbol - 144; length = 9; }
    else if (symbol < 280) { code = symbol - 256; length = 7; }
    else { code = 0xC0 + symbol - 280; length = 8; }
    std::uint32_t reversed = 0;
    for (unsigned i = 0; i < length; ++i) reversed |= ((code >> i) & 1u) << (length - 1 - i);
    return {static_cast<std::uint16_t>(reversed), static_cast<std::uint8_t>(length)};
}
constexpr auto fixed_codes = [] {
    std::array<Code, 288> table{};
    for (unsigned s = 0; s < table.size(); ++s) table[s] = fixed_code(s);
    return table;
}();

constexpr std::array<std::uint16_t, 29> length_base{3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> length_extra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

class Encoder {
public:
    explicit Encoder(std::vector<std::uint8_t>& out) : bits_(out) {
        bits_.put(1, 1);  // the last block
        bits_.put(1, 2);  // fixed Huffman codes
    }
    void literal(std::uint8_t v) {
        const Code c = fixed_codes[v];
        bits_.put(c.reversed, c.length);
        a_ += v;
        b_ += a_;
        if (++unreduced_ == 4096) reduce();  // far below where the sums could overflow
    }
    // n zero bytes: the first as a literal, the rest as copies of the byte before.
    void zeros(std::size_t n) {
        if (n == 0) return;
        reduce();
        b_ = (b_ + n % adler_base * a_) % adler_base;
        put_literal_only(0);
        --n;
        while (n >= 3) {
            unsigned m = n >= 258 ? 258u : static_cast<unsigned>(n);
            if (n - m > 0 && n - m < 3) m -= static_cast<unsigned>(3 - (n - m));  // leave a whole match behind
            match(m);
            n -= m;
        }
        for (; n > 0; --n) put_literal_only(0);
    }
    void finish() {
        bits_.put(fixed_codes[256].reversed, fixed_codes[256].length);
        bits_.flush();
    }
    std::uint32_t adler() {
        reduce();
        return static_cast<std::uint32_t>(b_ << 16 | a_);
    }

private:
    void put_literal_only(std::uint8_t v) { bits_.put(fixed_codes[v].reversed, fixed_codes[v].length); }
    void match(unsigned length) {  // at distance 1: the byte before, repeated
        unsigned i = 0;
        while (i + 1 < length_base.size() && length_base[i + 1] <= length) ++i;
        const Code c = fixed_codes[257 + i];
        bits_.put(c.reversed, c.length);
        bits_.put(length - length_base[i], length_extra[i]);
        bits_.put(0, 5);  // distance code 0: distance 1
    }
    void reduce() {
        a_ %= adler_base;
        b_ %= adler_base;
        unreduced_ = 0;
    }
    BitWriter bits_;
    std::uint64_t a_ = 1, b_ = 0;  // the Adler-32 sums, reduced now and then
    unsigned unreduced_ = 0;
};

}  // namespace

void deflate_sparse(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) {
    out.clear();
    out.reserve(data.size() / 8 + 64);
    out.push_back(0x78);  // deflate, 32 KiB window
    out.push_back(0x01);  // no dictionary, and the check bits
    Encoder e(out);
    const std::size_t n = data.size();
    const std::uint8_t* p = data.data();
    std::size_t at = 0;
    while (at < n) {
        if (p[at] != 0) {
            e.literal(p[at++]);
            continue;
        }
        const std::size_t start = at;
        while (at + 64 <= n) {  // a black run is found 64 bytes at a time, then 8, then 1
            std::array<std::uint64_t, 8> words;
            std::memcpy(words.data(), p + at, 64);
            std::uint64_t any = 0;
            for (const std::uint64_t w : words) any |= w;
            if (any != 0) break;
            at += 64;
        }
        while (at + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + at, 8);
            if (word != 0) {  // up to its first non-zero byte
                at += static_cast<std::size_t>(std::endian::native == std::endian::little ? std::countr_zero(word)
                                                                                         : std::countl_zero(word)) / 8;
                break;
            }
            at += 8;
        }
        while (at < n && p[at] == 0) ++at;  // the last few bytes
        e.zeros(at - start);
    }
    e.finish();
    const std::uint32_t check = e.adler();
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(check >> shift));
}

}  // namespace rosette::terminal
