#pragma once
// The program: start-up, the frame loop paced by vertical retrace, shut-down.
// All its state lives here for the whole run; run() is the whole program,
// the other steps are public so that a run can be followed frame by frame.
// It is written against any PcPort: the virtual Pc, or a back end bound at
// compile time so that its video accesses inline. The sine table is the
// figure's own unless a back end builds it another way for its hardware (a
// PC without a coprocessor), entry for entry the same.

#include <cstdint>
#include <string_view>

#include "display/planes.h"
#include "display/vga.h"
#include "driver/spin.h"
#include "figure/pen.h"
#include "figure/plot.h"
#include "figure/points.h"
#include "figure/random.h"
#include "figure/sin_table.h"
#include "pc/pc.h"

namespace rosette {

// Everything the program writes to standard output: the sign-off line and a blank line.
extern const std::string_view sign_off;

template <PcPort P, SinTable (*build_table)() = build_sin_table>
class Demo {
public:
    explicit Demo(P& pc) : pc_(pc) {}

    int run() {  // the exit status: what writing the sign-off returned
        start_up();
        while (!key_waiting()) frame();
        return shut_down();
    }

    void start_up() {
        sin_table_ = build_table();
        points_.fill(Point{});
        set_video_mode(pc_, video_mode::planar_320x200);
        palette_ = make_palette(63, 63, 63);
        map_attributes_identity(pc_);
        load_palette(pc_, palette_);
        spin_ = Spin{};
        plane_select_ = first_plane_select;
    }

    bool key_waiting() { return pc_.dos_key_waiting(); }

    void frame() {
        // Deliberately no wait for a retrace in progress to end first.
        while (!in_vertical_retrace(pc_)) {
        }
        next_plane(pc_, plane_select_);
        clear_plane(pc_);
        last_angle_ = frame_angle(spin_);
        draw_points(pc_, points_, sin_table_, last_angle_);
        spin_step(spin_, random_);
        for (int i = 0; i < 3; ++i) pen_step(pen_, points_, sin_table_, random_);
    }

    int shut_down() {
        (void)pc_.dos_read_key();  // exactly one character; an extended key's second stays
        set_video_mode(pc_, video_mode::text_80x25);
        // DOS ends the program with the result of the write: 10 (the newline's
        // code) when it was written in full, -1 otherwise, seen as status 255.
        return pc_.dos_write(sign_off) == static_cast<int>(sign_off.size()) ? '\n' : -1;
    }

    std::uint8_t last_angle() const { return last_angle_; }
    const Spin& spin() const { return spin_; }
    const Pen& pen() const { return pen_; }
    const Points& points() const { return points_; }
    const Random& random() const { return random_; }
    const SinTable& sin_table() const { return sin_table_; }

private:
    P& pc_;
    SinTable sin_table_{};
    Points points_{};
    Pen pen_{};
    DacPalette palette_{};
    Random random_{};
    Spin spin_{};
    std::uint16_t plane_select_ = first_plane_select;
    std::uint8_t last_angle_ = 0;
};

}  // namespace rosette
