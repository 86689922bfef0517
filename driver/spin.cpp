#include "driver/spin.h"

#include "figure/fixed.h"

namespace rosette {

void spin_step(Spin& spin, Random& random) {
    spin.spin_angle = wrapping_add16(spin.spin_angle, spin.spin_speed);
    spin.spin_speed = wrapping_add16(spin.spin_speed, spin.spin_accel);

    // A fresh limit every frame: near the limits the acceleration may flip
    // several times in a row. The second draw happens only when the first
    // test fails, so a frame takes one or two values from the stream.
    const int upper = (random.next_random() & 31) + 50;
    if (spin.spin_speed >= upper) {
        spin.spin_accel = static_cast<std::int16_t>(-spin.spin_accel);
        return;
    }
    const int lower = -50 - (random.next_random() & 31);
    if (spin.spin_speed <= lower) spin.spin_accel = static_cast<std::int16_t>(-spin.spin_accel);
}

}  // namespace rosette
