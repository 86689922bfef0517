#include "host/terminal/deflate/sparse_deflate.h"

#include <algorithm>
#include <array>
#include <span>

#include "host/terminal/deflate/deflate_format.h"
#include "host/terminal/deflate/huffman_code.h"
#include "host/terminal/deflate/run_tokens.h"

namespace rosette::terminal {

namespace {

using namespace deflate_format;

// The code lengths in the form they are sent: runs of zeros as 17 and 18,
// repeats of the length before as 16, each with its count in extra bits.
struct LengthSymbol {
    std::uint8_t symbol, extra;
};
constexpr std::array<std::uint8_t, 19> length_symbol_extra_bits{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};

std::size_t run_length_code(std::span<const std::uint8_t> lengths, std::array<LengthSymbol, 320>& out) {
    std::size_t used = 0;
    auto emit = [&](unsigned symbol, std::size_t extra) {
        out[used++] = {static_cast<std::uint8_t>(symbol), static_cast<std::uint8_t>(extra)};
    };
    for (std::size_t i = 0; i < lengths.size();) {
        const std::uint8_t v = lengths[i];
        std::size_t run = 1;
        while (i + run < lengths.size() && lengths[i + run] == v) ++run;
        i += run;
        if (v == 0) {
            for (; run >= 11; run -= std::min<std::size_t>(run, 138)) emit(18, std::min<std::size_t>(run, 138) - 11);
            if (run >= 3) {
                emit(17, run - 3);
                run = 0;
            }
        } else {
            emit(v, 0);
            --run;
            for (; run >= 3; run -= std::min<std::size_t>(run, 6)) emit(16, std::min<std::size_t>(run, 6) - 3);
        }
        for (; run > 0; --run) emit(v, 0);
    }
    return used;
}

using Frequencies = std::array<std::uint32_t, literal_symbols>;

// How often each literal and length symbol comes, the end of the block once.
Frequencies frequencies(const TokenCount& token_count) {
    Frequencies frequency{};
    std::copy_n(token_count.begin(), 256, frequency.begin());
    for (std::size_t m = min_copy; m <= max_copy; ++m) frequency[copy_lengths[m].symbol] += token_count[256 + m];
    ++frequency[end_of_block];
    return frequency;
}

// The block's codes, made for its frequencies, and the bits it takes.
struct BlockCodes {
    std::array<std::uint8_t, literal_symbols> literal_lengths{};
    std::size_t coded = 0;  // literal and length symbols sent, up to the last one used
    std::array<LengthSymbol, 320> sent_lengths{};
    std::size_t sent = 0;
    std::array<std::uint8_t, 19> length_code_lengths{};
    std::size_t length_codes = 0;  // code-length code lengths sent, in their order
    std::array<HuffmanCode, literal_symbols> literal_code{};
    std::array<HuffmanCode, 19> length_code{};
    // A token's code and extra bits as one: a byte, or a copy's length, extra bits and distance.
    std::array<HuffmanCode, 256 + max_copy + 1> token_code{};
    std::uint64_t bits = 0;
};

// The code lengths, and the code that sends them.
void make_lengths(const Frequencies& frequency, BlockCodes& c) {
    huffman_lengths(frequency, max_code_bits, c.literal_lengths);
    c.coded = literal_symbols;
    while (c.literal_lengths[c.coded - 1] == 0) --c.coded;
    std::array<std::uint8_t, literal_symbols + distance_codes> all_lengths{};
    std::copy_n(c.literal_lengths.begin(), c.coded, all_lengths.begin());
    std::fill_n(all_lengths.begin() + static_cast<std::ptrdiff_t>(c.coded), distance_codes, std::uint8_t{1});
    c.sent = run_length_code(std::span(all_lengths).first(c.coded + distance_codes), c.sent_lengths);
    std::array<std::uint32_t, 19> length_frequency{};
    for (std::size_t i = 0; i < c.sent; ++i) ++length_frequency[c.sent_lengths[i].symbol];
    huffman_lengths(length_frequency, max_length_code_bits, c.length_code_lengths);
    c.length_codes = length_code_order.size();
    while (c.length_codes > 4 && c.length_code_lengths[length_code_order[c.length_codes - 1]] == 0) --c.length_codes;
}

BlockCodes make_codes(const Frequencies& frequency) {
    BlockCodes c;
    make_lengths(frequency, c);
    c.literal_code = canonical_codes<literal_symbols>(c.literal_lengths);
    c.length_code = canonical_codes<19>(c.length_code_lengths);
    std::copy_n(c.literal_code.begin(), 256, c.token_code.begin());
    std::uint64_t body_bits = c.literal_code[end_of_block].length;
    for (std::size_t s = 0; s < 256; ++s) body_bits += std::uint64_t{frequency[s]} * c.literal_code[s].length;
    for (std::size_t m = min_copy; m <= max_copy; ++m) {
        const CopyLength copy = copy_lengths[m];
        const HuffmanCode code = c.literal_code[copy.symbol];
        c.token_code[256 + m] = {
            code.bits | std::uint32_t{copy.extra} << code.length | distance_one_bits << (code.length + copy.extra_bits),
            static_cast<std::uint8_t>(code.length + copy.extra_bits + 1)};
    }
    for (std::size_t s = 257; s < literal_symbols; ++s) {
        body_bits += std::uint64_t{frequency[s]} * (c.literal_code[s].length + length_extra[s - 257] + 1u);
    }
    const std::uint64_t header_bits = 3 + 14 + 3 * c.length_codes + c.sent * (max_length_code_bits + 7);
    c.bits = header_bits + body_bits;
    return c;
}

// One last block with codes of its own: its header, its code lengths, the tokens.
void write_block(const BlockCodes& c, const std::uint16_t* tokens, const std::uint16_t* tokens_end, BitWriter& bits) {
    bits.put(1, 1);  // the last block
    bits.put(2, 2);  // with codes of its own
    bits.put(static_cast<std::uint32_t>(c.coded - 257), 5);
    bits.put(static_cast<std::uint32_t>(distance_codes - 1), 5);
    bits.put(static_cast<std::uint32_t>(c.length_codes - 4), 4);
    for (std::size_t i = 0; i < c.length_codes; ++i) bits.put(c.length_code_lengths[length_code_order[i]], 3);
    for (std::size_t i = 0; i < c.sent; ++i) {
        const LengthSymbol s = c.sent_lengths[i];
        bits.put(c.length_code[s.symbol]);
        bits.put(s.extra, length_symbol_extra_bits[s.symbol]);
    }
    // Two tokens a flush: a token is at most a 15-bit code, 5 extra bits and the distance bit.
    static_assert(2 * (max_code_bits + 5 + 1) <= 56);
    const std::uint16_t* t = tokens;
    for (; tokens_end - t >= 2; t += 2) {
        bits.add(c.token_code[t[0]]);
        bits.add(c.token_code[t[1]]);
        bits.flush();
    }
    if (t != tokens_end) bits.put(c.token_code[*t]);
    bits.put(c.literal_code[end_of_block]);
}

}  // namespace

std::uint16_t* SparseDeflater::tokens_for(std::size_t size) {
    if (tokens_.size() < size) tokens_.resize(size);  // a byte makes at most one token
    return tokens_.data();
}

// The tokens and how often each symbol comes are in hand: codes made for them, then the stream.
void SparseDeflater::write(const std::uint16_t* tokens_end, const TokenCount& token_count, Adler32& check,
                           std::vector<std::uint8_t>& out) {
    const BlockCodes codes = make_codes(frequencies(token_count));
    out.resize(2 + static_cast<std::size_t>(codes.bits / 8) + 1 + 4 + BitWriter::room_past_end);
    out[0] = zlib_method;
    out[1] = zlib_flags;
    BitWriter bits(out.data() + 2);
    write_block(codes, tokens_.data(), tokens_end, bits);
    std::uint8_t* end = bits.finish();
    const std::uint32_t adler = check.value();
    for (int shift = 24; shift >= 0; shift -= 8) *end++ = static_cast<std::uint8_t>(adler >> shift);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

}  // namespace rosette::terminal
