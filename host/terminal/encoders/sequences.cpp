#include "host/terminal/encoders/sequences.h"

namespace rosette::terminal {

constexpr std::array<DecimalDigits, decimal_tabled> decimal_digits = [] {
    std::array<DecimalDigits, decimal_tabled> t{};
    for (unsigned n = 0; n < decimal_tabled; ++n) {
        std::uint8_t size = 1;
        for (unsigned v = n; v >= 10; v /= 10) ++size;
        t[n].size = size;
        for (unsigned v = n, i = size; i-- > 0; v /= 10) t[n].text[i] = static_cast<char>('0' + v % 10);
    }
    return t;
}();

}  // namespace rosette::terminal
