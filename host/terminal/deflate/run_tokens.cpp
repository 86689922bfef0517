#include "host/terminal/deflate/run_tokens.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rosette::terminal::deflate_format {

namespace {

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
    Tokenizer(std::uint16_t* to, TokenCount& count, Adler32& check) : runs_(to, count, check) {}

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
        return runs_.finish();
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
    void zeros(std::size_t n) { runs_.emit(0, n); }
    void end_run() {
        if (length_ == 0) return;
        runs_.emit(value_, length_);
        length_ = 0;
    }
    RunTokens runs_;
    std::uint8_t value_ = 0;  // the run in hand, of bytes that are not 0
    std::size_t length_ = 0;
};

}  // namespace

std::uint16_t* tokenize(std::span<const std::uint8_t> data, std::uint16_t* to, TokenCount& count, Adler32& check) {
    return Tokenizer(to, count, check).run(data.data(), data.size());
}

}  // namespace rosette::terminal::deflate_format
