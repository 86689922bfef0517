#include "figure/pen.h"

namespace rosette {

namespace {

constexpr std::int32_t radius_limit = 1600;  // 100 pixels in 1/16 pixel

// 32-bit product is enough: |entry| <= 65535 and |radius| <= 1600.
Fixed scale(std::int32_t entry, std::int32_t radius) { return (entry * radius) >> 4; }

}  // namespace

void pen_step(Pen& pen, Points& points, const SinTable& sin_table, Random& random) {
    const auto a = static_cast<std::size_t>((pen.phase >> 3) & 255);
    points[pen.slot] = Point{scale(sin_table[a], pen.radius), scale(sin_table[a + 64], pen.radius)};

    if (++pen.slot == point_count) {
        // The draw order (phase step, acceleration, speed) is part of the figure.
        pen.slot = 0;
        pen.phase_step = random.next_random();
        pen.radius = 0;
        pen.radius_accel = random.next_random() & 3;
        pen.radius_speed = random.next_random() & 7;
    }

    // The radius moves by the speed from before this step's acceleration.
    pen.phase = wrapping_add(pen.phase, pen.phase_step);
    pen.radius += pen.radius_speed;
    pen.radius_speed += pen.radius_accel;

    // The limits are asymmetric on purpose: -40 below, 39 above.
    if (pen.radius_speed <= -40 || pen.radius_speed >= 39) pen.radius_accel = -pen.radius_accel;

    if (pen.radius > radius_limit) {
        pen.radius = radius_limit;
        pen.radius_speed = -pen.radius_speed;
    } else if (pen.radius < -radius_limit) {
        pen.radius = -radius_limit;
        pen.radius_speed = -pen.radius_speed;
    }
}

}  // namespace rosette
