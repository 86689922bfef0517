#pragma once
// A zlib stream (RFC 1950, one deflate block with codes made for it) for
// pictures that are mostly zero bytes: each run of a byte becomes the byte
// and copies of the byte before, everything else goes as literals. Its cost
// follows the runs, not the bytes: the zeros between them are skipped 64 at
// a time and their checksum is added in one step. On the program's frames
// about six times faster than zlib's fastest level, and a third smaller: as
// small as zlib's run-length strategy, which is no faster than its fastest
// level (BM_Deflate in bench/).

#include <cstdint>
#include <span>
#include <vector>

namespace rosette::terminal {

class SparseDeflater {
public:
    // Replaces out with the stream of data.
    void deflate(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out);

private:
    std::vector<std::uint16_t> tokens_;  // a literal byte, or 256 + a copy's length
};

}  // namespace rosette::terminal
