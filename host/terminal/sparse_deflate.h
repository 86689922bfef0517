#pragma once
// A zlib stream (RFC 1950, one fixed-Huffman deflate block) made for pictures
// that are mostly zero bytes: runs of zeros become copies of the byte before,
// found eight bytes at a time, everything else goes as literals. An order of
// magnitude faster than zlib's fastest level on such a picture, for somewhat
// more bytes.

#include <cstdint>
#include <span>
#include <vector>

namespace rosette::terminal {

void deflate_sparse(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out);

}  // namespace rosette::terminal
