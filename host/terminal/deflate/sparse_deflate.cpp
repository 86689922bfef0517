#include "host/terminal/deflate/sparse_deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/terminal/deflate/huffman_code.h"

namespace rosette::terminal {

namespace {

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

// Bits go out least significant first. Each put stores eight bytes and moves
// on by the whole bytes it filled, so it needs 8 bytes of room past the end.
class BitWriter {
public:
    static constexpr std::size_t room_past_end = 8;
    explicit BitWriter(std::uint8_t* to) : to_(to) {}
    void put(std::uint32_t bits, unsigned count) {  // count <= 32
        pending_ |= std::uint64_t{bits} << used_;
        used_ += count;  // at most 7 + 32
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(to_, &pending_, 8);
        } else {
            for (unsigned i = 0; i < 8; ++i) to_[i] = static_cast<std::uint8_t>(pending_ >> (8 * i));
        }
        const unsigned whole = used_ / 8;  // at most 4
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
            reduce();
            const std::uint64_t triangle = n % 2 == 0 ? n / 2 % base * ((n + 1) % base) : n % base * ((n + 1) / 2 % base);
            b_ = (b_ + n % base * a_ + v * (triangle % base)) % base;
            a_ = (a_ + n % base * v) % base;
            return;
        }
        // v, n times: the first sum gains v each time, the second the first each time.
        b_ += n * a_ + std::uint64_t{v} * (n * (n + 1) / 2);
        a_ += n * v;
        unreduced_ += n;
        if (unreduced_ >= reduce_after) reduce();
    }
    void add_zeros(std::size_t n) {
        if (n >= reduce_after) {
            add_run(0, n);
            return;
        }
        b_ += n * a_;
        unreduced_ += n;
        if (unreduced_ >= reduce_after) reduce();
    }
    std::uint32_t value() {
        reduce();
        return static_cast<std::uint32_t>(b_ << 16 | a_);
    }

private:
    static constexpr std::uint64_t base = 65521;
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

#if defined(__SSE2__)
// Bit i set where p[i] is not 0, for 64 bytes.
std::uint64_t nonzero_bytes(const std::uint8_t* p) {
    const __m128i zero = _mm_setzero_si128();
    std::uint64_t zeros = 0;
    for (unsigned i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        zeros |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)))} << (16 * i);
    }
    return ~zeros;
}

bool all_zero(const std::uint8_t* p) {  // 64 bytes
    __m128i any = _mm_setzero_si128();
    for (unsigned i = 0; i < 4; ++i) any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
}
#else
// Eight bytes as a word, the first the lowest.
std::uint64_t load_little(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) {
        std::uint64_t swapped = 0;
        for (unsigned i = 0; i < 8; ++i) swapped |= (v >> (8 * i) & 0xFF) << (56 - 8 * i);
        v = swapped;
    }
    return v;
}

// Bit i set where p[i] is not 0, for 64 bytes: each byte's top bit is set
// when any of its bits is, then the eight top bits of a word are gathered.
std::uint64_t nonzero_bytes(const std::uint8_t* p) {
    constexpr std::uint64_t low7 = 0x7F7F'7F7F'7F7F'7F7FULL;
    std::uint64_t mask = 0;
    for (unsigned w = 0; w < 8; ++w) {
        const std::uint64_t v = load_little(p + 8 * w);
        const std::uint64_t top = (v | ((v & low7) + low7)) & ~low7;
        mask |= ((top >> 7) * 0x0102'0408'1020'4080ULL) >> 56 << (8 * w);
    }
    return mask;
}

bool all_zero(const std::uint8_t* p) {  // 64 bytes
    std::uint64_t any = 0;
    for (unsigned w = 0; w < 8; ++w) any |= load_little(p + 8 * w);
    return any == 0;
}
#endif

// The data as runs of a byte, each a literal and then copies of the byte
// before; a token is the byte, or 256 + the copy's length. The zeros are
// skipped 64 bytes at a time, and the other bytes found from a mask of them.
class Tokenizer {
public:
    Tokenizer(std::uint16_t* to, std::array<std::uint32_t, 256 + max_copy + 1>& count, Adler32& check)
        : to_(to), count_(count), check_(check) {}

    // Returns the end of the tokens.
    std::uint16_t* run(const std::uint8_t* p, std::size_t n) {
        std::size_t done = 0;  // the bytes taken into runs
        std::size_t at = 0;
        for (; at + 64 <= n; at += 64) {
            if (all_zero(p + at)) continue;
            std::uint64_t mask = nonzero_bytes(p + at);
            while (mask != 0) {  // a stretch of bytes that are not 0
                const unsigned start = static_cast<unsigned>(std::countr_zero(mask));
                const std::uint64_t from = mask >> start;
                const unsigned end = start + (~from == 0 ? 64 - start : static_cast<unsigned>(std::countr_zero(~from)));
                take(p, done, at + start, at + end);
                done = at + end;
                mask = end == 64 ? 0 : mask & (~std::uint64_t{0} << end);
            }
        }
        for (; at < n; ++at) {
            if (p[at] != 0) {
                take(p, done, at, at + 1);
                done = at + 1;
            }
        }
        end_run();
        if (done < n) zeros(n - done);
        return to_;
    }

private:
    // The zeros from done to start, then the bytes from start to end, which
    // are not 0. A run of them may go on into the next stretch.
    void take(const std::uint8_t* p, std::size_t done, std::size_t start, std::size_t end) {
        std::size_t i = start;
        if (start > done) {  // the run in hand has ended, and a new one starts
            end_run();
            zeros(start - done);
            value_ = p[i++];
            length_ = 1;
        }
        for (; i < end; ++i) {
            if (p[i] != value_) {
                end_run();
                value_ = p[i];
            }
            ++length_;
        }
    }
    void zeros(std::size_t n) {
        check_.add_zeros(n);
        repeat(0, n);
    }
    void end_run() {
        if (length_ == 0) return;
        check_.add_run(value_, length_);
        repeat(value_, length_);
        length_ = 0;
    }
    void repeat(std::uint8_t v, std::size_t n) {
        token(v);
        std::size_t rest = n - 1;
        if (rest >= min_copy && rest <= max_copy) {  // most runs of zeros: one copy
            token(static_cast<std::uint16_t>(256 + rest));
            return;
        }
        while (rest >= min_copy) {
            std::size_t m = std::min(rest, max_copy);
            if (rest - m > 0 && rest - m < min_copy) m -= min_copy - (rest - m);  // leave a whole copy behind
            token(static_cast<std::uint16_t>(256 + m));
            rest -= m;
        }
        for (; rest > 0; --rest) token(v);
    }
    void token(std::uint16_t t) {
        *to_++ = t;
        ++count_[t];
    }
    std::uint16_t* to_;
    std::array<std::uint32_t, 256 + max_copy + 1>& count_;  // of each token
    Adler32& check_;
    std::uint8_t value_ = 0;  // the run in hand, of bytes that are not 0
    std::size_t length_ = 0;
};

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

}  // namespace

void SparseDeflater::deflate(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) {
    // First the tokens and how often each symbol comes, then codes made for them.
    std::array<std::uint32_t, literal_symbols> frequency{};
    Adler32 check;
    const std::uint8_t* p = data.data();
    const std::size_t n = data.size();
    if (tokens_.size() < n) tokens_.resize(n);  // a byte makes at most one token
    std::array<std::uint32_t, 256 + max_copy + 1> token_count{};
    const std::uint16_t* const tokens_end = Tokenizer(tokens_.data(), token_count, check).run(p, n);
    std::copy_n(token_count.begin(), 256, frequency.begin());
    for (std::size_t m = min_copy; m <= max_copy; ++m) frequency[copy_lengths[m].symbol] += token_count[256 + m];
    ++frequency[end_of_block];

    std::array<std::uint8_t, literal_symbols> literal_lengths{};
    huffman_lengths(frequency, max_code_bits, literal_lengths);
    std::size_t coded = literal_symbols;
    while (literal_lengths[coded - 1] == 0) --coded;
    std::array<std::uint8_t, literal_symbols + distance_codes> all_lengths{};
    std::copy_n(literal_lengths.begin(), coded, all_lengths.begin());
    std::fill_n(all_lengths.begin() + static_cast<std::ptrdiff_t>(coded), distance_codes, std::uint8_t{1});
    std::array<LengthSymbol, 320> sent_lengths;
    const std::size_t sent = run_length_code(std::span(all_lengths).first(coded + distance_codes), sent_lengths);
    std::array<std::uint32_t, 19> length_frequency{};
    for (std::size_t i = 0; i < sent; ++i) ++length_frequency[sent_lengths[i].symbol];
    std::array<std::uint8_t, 19> length_code_lengths{};
    huffman_lengths(length_frequency, max_length_code_bits, length_code_lengths);
    std::size_t length_codes = length_code_order.size();
    while (length_codes > 4 && length_code_lengths[length_code_order[length_codes - 1]] == 0) --length_codes;

    const auto literal_code = canonical_codes<literal_symbols>(literal_lengths);
    const auto length_code = canonical_codes<19>(length_code_lengths);
    // A token's code and extra bits as one: a byte, or a copy's length, extra bits and distance.
    std::array<HuffmanCode, 256 + max_copy + 1> token_code{};
    std::copy_n(literal_code.begin(), 256, token_code.begin());
    std::uint64_t body_bits = literal_code[end_of_block].length;
    for (std::size_t s = 0; s < 256; ++s) body_bits += std::uint64_t{frequency[s]} * literal_code[s].length;
    for (std::size_t m = min_copy; m <= max_copy; ++m) {
        const CopyLength c = copy_lengths[m];
        const HuffmanCode code = literal_code[c.symbol];
        token_code[256 + m] = {code.bits | std::uint32_t{c.extra} << code.length | distance_one_bits << (code.length + c.extra_bits),
                               static_cast<std::uint8_t>(code.length + c.extra_bits + 1)};
    }
    for (std::size_t s = 257; s < literal_symbols; ++s) {
        body_bits += std::uint64_t{frequency[s]} * (literal_code[s].length + length_extra[s - 257] + 1u);
    }
    const std::uint64_t header_bits = 3 + 14 + 3 * length_codes + sent * (max_length_code_bits + 7);

    out.resize(2 + static_cast<std::size_t>((header_bits + body_bits) / 8) + 1 + 4 + BitWriter::room_past_end);
    out[0] = 0x78;  // deflate, 32 KiB window
    out[1] = 0x01;  // no dictionary, and the check bits
    BitWriter bits(out.data() + 2);
    bits.put(1, 1);  // the last block
    bits.put(2, 2);  // with codes of its own
    bits.put(static_cast<std::uint32_t>(coded - 257), 5);
    bits.put(static_cast<std::uint32_t>(distance_codes - 1), 5);
    bits.put(static_cast<std::uint32_t>(length_codes - 4), 4);
    for (std::size_t i = 0; i < length_codes; ++i) bits.put(length_code_lengths[length_code_order[i]], 3);
    for (std::size_t i = 0; i < sent; ++i) {
        const LengthSymbol s = sent_lengths[i];
        bits.put(length_code[s.symbol]);
        bits.put(s.extra, length_symbol_extra_bits[s.symbol]);
    }
    for (const std::uint16_t* t = tokens_.data(); t != tokens_end; ++t) bits.put(token_code[*t]);
    bits.put(literal_code[end_of_block]);
    std::uint8_t* end = bits.finish();
    const std::uint32_t adler = check.value();
    for (int shift = 24; shift >= 0; shift -= 8) *end++ = static_cast<std::uint8_t>(adler >> shift);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

}  // namespace rosette::terminal
