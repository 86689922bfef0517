#pragma once
// 256 steps make a turn; entry a + 64 is the cosine of a, hence 320 entries.

#include <array>
#include <cstdint>

namespace rosette {

using SinTable = std::array<std::int32_t, 320>;

SinTable build_sin_table();

}  // namespace rosette
