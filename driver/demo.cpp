#include "driver/demo.h"

#include "display/vga.h"
#include "figure/plot.h"

// The line ends in its own newline; one more makes a blank line follow it.
const std::string_view sign_off =
    "Rosette: a thousand points on a rosette path, three planes deep. By the rosette developers.\n\n";

int Demo::run() {
    start_up();
    while (!key_waiting()) frame();
    return shut_down();
}

void Demo::start_up() {
    sin_table_ = build_sin_table();
    points_.fill(Point{});
    set_video_mode(pc_, video_mode::planar_320x200);
    palette_ = make_palette(63, 63, 63);
    map_attributes_identity(pc_);
    load_palette(pc_, palette_);
    spin_ = Spin{};
    plane_select_ = first_plane_select;
}

bool Demo::key_waiting() { return pc_.dos_key_waiting(); }

void Demo::frame() {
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

int Demo::shut_down() {
    (void)pc_.dos_read_key();  // exactly one character; an extended key's second stays
    set_video_mode(pc_, video_mode::text_80x25);
    // DOS ends the program with the result of the write: 10 (the newline's
    // code) when it was written in full, -1 otherwise, seen as status 255.
    return pc_.dos_write(sign_off) == static_cast<int>(sign_off.size()) ? '\n' : -1;
}
