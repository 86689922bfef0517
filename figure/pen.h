#pragma once
// The pen writes one point per call on a rosette path with a bouncing radius
// and restarts from the centre with new random parameters every 1000 points.

#include <cstdint>

#include "figure/points.h"
#include "figure/random.h"
#include "figure/sin_table.h"

namespace rosette {

struct Pen {
    std::uint16_t slot = 0;         // the entry of points the next call overwrites
    std::int32_t phase = 0;         // bits 3 to 10 are the angle
    std::int32_t phase_step = 254;
    std::int32_t radius = 0;        // 1/16 pixel; |radius| <= 1600 between calls
    std::int32_t radius_speed = 1;
    std::int32_t radius_accel = 1;
};

void pen_step(Pen& pen, Points& points, const SinTable& sin_table, Random& random);

}  // namespace rosette
