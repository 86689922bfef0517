#pragma once
// A zlib stream (RFC 1950, one deflate block with codes made for it) for
// RGB pictures that are mostly black, given by their lit pixels: each run of
// a byte becomes the byte and copies of the byte before, everything else goes
// as literals. Its cost follows the pixels, not the bytes: the zeros between
// them are not looked at, and their checksum is added in one step. On the
// program's frames about ten times faster than zlib's fastest level on their
// bytes, and a third smaller: as small as zlib's run-length strategy, which
// is no faster than its fastest level (BM_Deflate in bench/).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/terminal/deflate/deflate_format.h"
#include "host/terminal/deflate/run_tokens.h"

namespace rosette::terminal {

class SparseDeflater {
public:
    // Replaces out with the stream of an RGB picture of `size` bytes given by
    // its pixels that are not black, in order: each has `at`, its place in
    // pixels, and `rgb`, 0xRRGGBB. Nothing between them is looked at, so the
    // cost follows the pixels. A black pixel given as well, or a channel of 0,
    // joins the zeros around it: the stream is the picture's however it is given.
    template <class Pixels>
    void deflate_rgb(const Pixels& pixels, std::size_t size, std::vector<std::uint8_t>& out) {
        deflate_format::Adler32 check;
        deflate_format::TokenCount count{};
        deflate_format::RunTokens runs(tokens_for(size), count, check);
        std::size_t next = 0;  // the byte after the last pixel
        for (const auto& p : pixels) {
            const std::size_t at = std::size_t{p.at} * 3;
            runs.add(0, at - next);
            runs.add(static_cast<std::uint8_t>(p.rgb >> 16), 1);
            runs.add(static_cast<std::uint8_t>(p.rgb >> 8), 1);
            runs.add(static_cast<std::uint8_t>(p.rgb), 1);
            next = at + 3;
        }
        runs.add(0, size - next);
        write(runs.finish(), count, check, out);
    }

private:
    std::uint16_t* tokens_for(std::size_t size);  // room for a token a byte
    void write(const std::uint16_t* tokens_end, const deflate_format::TokenCount& count, deflate_format::Adler32& check,
               std::vector<std::uint8_t>& out);
    std::vector<std::uint16_t> tokens_;  // a literal byte, or 256 + a copy's length
};

}  // namespace rosette::terminal
