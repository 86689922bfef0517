#pragma once

#include <array>

#include "figure/fixed.h"

namespace rosette {

struct Point {
    Fixed x = 0;  // relative to the screen centre
    Fixed y = 0;  // grows downward
};

constexpr int point_count = 1000;
using Points = std::array<Point, point_count>;

}  // namespace rosette
