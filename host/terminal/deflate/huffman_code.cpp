#include "host/terminal/deflate/huffman_code.h"

#include <algorithm>

namespace rosette::terminal {

namespace {

constexpr std::size_t max_symbols = 288;

// Too deep: the leaves cut to max_bits overfill the tree by some of its
// deepest places; each step frees one by moving a shallower leaf down.
void limit_lengths(std::array<unsigned, 64>& with_length, unsigned max_bits) {
    std::uint64_t filled = 0;
    for (unsigned l = 1; l <= max_bits; ++l) filled += std::uint64_t{with_length[l]} << (max_bits - l);
    for (; filled > std::uint64_t{1} << max_bits; --filled) {
        --with_length[max_bits];
        for (unsigned l = max_bits - 1; l > 0; --l) {
            if (with_length[l] > 0) {
                --with_length[l];
                with_length[l + 1] += 2;
                break;
            }
        }
    }
}

}  // namespace

void huffman_lengths(std::span<const std::uint32_t> frequency, unsigned max_bits, std::span<std::uint8_t> lengths) {
    struct Leaf {
        std::uint32_t frequency;
        std::uint16_t symbol;
    };
    std::array<Leaf, max_symbols> leaves;
    std::size_t count = 0;
    for (std::size_t s = 0; s < frequency.size(); ++s) {
        lengths[s] = 0;
        if (frequency[s] > 0) leaves[count++] = {frequency[s], static_cast<std::uint16_t>(s)};
    }
    for (std::size_t s = 0; count < 2; ++s) {
        if (frequency[s] == 0) leaves[count++] = {0, static_cast<std::uint16_t>(s)};
    }
    std::sort(leaves.begin(), leaves.begin() + static_cast<std::ptrdiff_t>(count), [](const Leaf& a, const Leaf& b) {
        return a.frequency != b.frequency ? a.frequency < b.frequency : a.symbol < b.symbol;
    });

    // Huffman's tree from two queues, the leaves in order and the joined nodes
    // as they are made (which come in order too); a parent follows its children.
    std::array<std::uint64_t, 2 * max_symbols> weight;
    std::array<std::uint16_t, 2 * max_symbols> parent;
    for (std::size_t i = 0; i < count; ++i) weight[i] = leaves[i].frequency;
    std::size_t leaf = 0, node = count;
    const std::size_t root = 2 * count - 2;
    for (std::size_t next = count; next <= root; ++next) {
        std::array<std::size_t, 2> pick;
        for (std::size_t& k : pick) k = leaf < count && (node == next || weight[leaf] <= weight[node]) ? leaf++ : node++;
        weight[next] = weight[pick[0]] + weight[pick[1]];
        parent[pick[0]] = parent[pick[1]] = static_cast<std::uint16_t>(next);
    }
    std::array<unsigned, 2 * max_symbols> depth;
    depth[root] = 0;
    std::array<unsigned, 64> with_length{};
    for (std::size_t i = root; i-- > 0;) {
        depth[i] = depth[parent[i]] + 1;
        if (i < count) ++with_length[std::min(depth[i], max_bits)];
    }

    limit_lengths(with_length, max_bits);
    // The longest codes to the rarest symbols.
    std::size_t i = 0;
    for (unsigned l = max_bits; l > 0; --l) {
        for (unsigned k = 0; k < with_length[l]; ++k) lengths[leaves[i++].symbol] = static_cast<std::uint8_t>(l);
    }
}

}  // namespace rosette::terminal
