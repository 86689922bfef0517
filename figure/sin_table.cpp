#include "figure/sin_table.h"

#include <cmath>

namespace rosette {

SinTable build_sin_table() {
    // The six-digit constant and the truncation are part of the figure:
    // they keep every entry inside +-65535, which the plotter's lack of
    // clipping relies on.
    constexpr double pi_six_digits = 3.14159;
    SinTable sin_table{};
    for (int a = 0; a < static_cast<int>(sin_table.size()); ++a) {
        const double radians = a * pi_six_digits / 128.0;
        sin_table[static_cast<std::size_t>(a)] = static_cast<std::int32_t>(std::sin(radians) * 65536.0);
    }
    return sin_table;
}

}  // namespace rosette
