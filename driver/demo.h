#pragma once
// The program: start-up, the frame loop paced by vertical retrace, shut-down.
// All its state lives here for the whole run; run() is the whole program,
// the other steps are public so that a run can be followed frame by frame.

#include <cstdint>
#include <string_view>

#include "display/planes.h"
#include "driver/spin.h"
#include "figure/pen.h"
#include "figure/points.h"
#include "figure/random.h"
#include "figure/sin_table.h"
#include "pc/pc.h"

// Everything the program writes to standard output: the sign-off line and a blank line.
extern const std::string_view sign_off;

class Demo {
public:
    explicit Demo(Pc& pc) : pc_(pc) {}

    int run();  // the exit status: what writing the sign-off returned

    void start_up();
    bool key_waiting();
    void frame();
    int shut_down();

    std::uint8_t last_angle() const { return last_angle_; }
    const Spin& spin() const { return spin_; }
    const Pen& pen() const { return pen_; }
    const Points& points() const { return points_; }
    const Random& random() const { return random_; }
    const SinTable& sin_table() const { return sin_table_; }

private:
    Pc& pc_;
    SinTable sin_table_{};
    Points points_{};
    Pen pen_{};
    Palette palette_{};
    Random random_{};
    Spin spin_{};
    std::uint16_t plane_select_ = first_plane_select;
    std::uint8_t last_angle_ = 0;
};
