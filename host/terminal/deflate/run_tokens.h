#pragma once
// The data as runs of a byte, each a literal and then copies of the byte
// before: a token is the byte, or 256 + the copy's length.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "host/terminal/deflate/deflate_format.h"

namespace rosette::terminal::deflate_format {

using TokenCount = std::array<std::uint32_t, 256 + max_copy + 1>;  // of each token

// Runs of a byte, given in order, as tokens written from `to` (which has room
// for one a byte), each counted and the check taken. Runs of one byte that
// follow each other are joined, so how the bytes are given changes nothing.
class RunTokens {
public:
    RunTokens(std::uint16_t* to, TokenCount& count, Adler32& check) : to_(to), count_(count), check_(check) {}
    void add(std::uint8_t v, std::size_t n) {
        if (n == 0) return;
        if (v == value_) {
            length_ += n;
            return;
        }
        end_run();
        value_ = v;
        length_ = n;
    }
    // Returns the end of the tokens.
    std::uint16_t* finish() {
        end_run();
        return to_;
    }

private:
    // A whole run, n >= 1, that joins no other: the byte, then copies of it.
    // Kept small enough to inline: a run longer than one copy goes out of line.
    void emit(std::uint8_t v, std::size_t n) {
        check_.add_run(v, n);
        token(v);
        const std::size_t rest = n - 1;
        if (rest >= min_copy && rest <= max_copy) {  // most runs of zeros: one copy
            token(static_cast<std::uint16_t>(256 + rest));
        } else if (rest < min_copy) {
            for (std::size_t i = 0; i < rest; ++i) token(v);
        } else {
            copies(v, rest);
        }
    }
    void end_run() {
        if (length_ == 0) return;
        emit(value_, length_);
        length_ = 0;
    }
    [[gnu::noinline]] void copies(std::uint8_t v, std::size_t rest) {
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
    TokenCount& count_;  // of each token
    Adler32& check_;
    std::uint8_t value_ = 0;  // the run in hand
    std::size_t length_ = 0;
};

}  // namespace rosette::terminal::deflate_format
