#include "host/dos/soft_sin_table.h"

#include <cstdint>

namespace rosette::dos {

namespace {

// Numbers in [0, 4) with 62 fraction bits. The nearest entry to a whole
// number is 6e-8 away from it (entry 64, just under 65536), so these
// 2^-62 steps leave every truncation where the x87 puts it.
using Q62 = std::uint64_t;
constexpr Q62 one = Q62{1} << 62;

// (a * b) >> 62 from 32-bit halves: a 386 has no 128-bit product, and a
// library's would be out of reach.
constexpr Q62 mul(Q62 a, Q62 b) {
    const std::uint64_t al = a & 0xFFFF'FFFFu, ah = a >> 32, bl = b & 0xFFFF'FFFFu, bh = b >> 32;
    const std::uint64_t ll = al * bl, lh = al * bh, hl = ah * bl, hh = ah * bh;
    const std::uint64_t mid = (ll >> 32) + (lh & 0xFFFF'FFFFu) + (hl & 0xFFFF'FFFFu);
    const std::uint64_t high = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
    const std::uint64_t low = mid << 32 | (ll & 0xFFFF'FFFFu);
    return high << 2 | low >> 62;
}

// Pi / 2 with 60 fraction bits: the angles reach 7.85, beyond Q62's range.
constexpr std::uint64_t half_pi_q60 = 0x1921'FB54'442D'1846u;

// One table step, 3.14159 / 128 radians, with 60 fraction bits:
// 314159 * 2^48 / 3125, split so that no step overflows 64 bits.
constexpr std::uint64_t step_q60 = [] {
    constexpr std::uint64_t q = (std::uint64_t{1} << 48) / 3125, r = (std::uint64_t{1} << 48) % 3125;
    return 314159 * q + 314159 * r / 3125;
}();

// 1 / ((2k)(2k + 1)) for the nested form of the series, worked out by the
// compiler so that the 386 divides nothing.
constexpr int terms = 12;  // the first term left out is below 1e-20 on [0, pi/2]
constexpr auto reciprocals = [] {
    struct {
        Q62 of[terms + 1];
    } r{};
    for (int k = 1; k <= terms; ++k) r.of[k] = one / static_cast<std::uint64_t>(2 * k * (2 * k + 1));
    return r;
}();

// sin r for r in [0, pi/2]: r (1 - r^2/6 (1 - r^2/20 (1 - ...))).
Q62 sin_q62(Q62 r) {
    const Q62 r2 = mul(r, r);
    Q62 t = one;
    for (int k = terms; k >= 1; --k) t = one - mul(mul(r2, t), reciprocals.of[k]);
    return mul(r, t);
}

}  // namespace

SinTable soft_sin_table() {
    SinTable table{};
    for (std::uint32_t a = 0; a < table.size(); ++a) {
        // The angle's quadrant by subtraction, then the sine of what is left.
        std::uint64_t x = a * step_q60;
        unsigned quadrant = 0;
        while (x >= half_pi_q60) {
            x -= half_pi_q60;
            ++quadrant;
        }
        if (quadrant & 1u) x = half_pi_q60 - x;
        // Times 65536, truncated toward zero as a conversion to int does.
        const auto magnitude = static_cast<std::int32_t>(sin_q62(x << 2) >> 46);
        table[a] = quadrant & 2u ? -magnitude : magnitude;
    }
    return table;
}

}  // namespace rosette::dos
