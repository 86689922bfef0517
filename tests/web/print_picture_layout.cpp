// The picture layout the native hosts use, for the browser test to hold the
// page to: for each "W H CHOICE" line on standard input, "x y w h px py smooth".

#include <iostream>
#include <string>

#include "host/common/picture_layout.h"

int main() {
    int w = 0, h = 0;
    std::string name;
    while (std::cin >> w >> h >> name) {
        const auto choice = rosette::pixel_choice_named(name);
        if (!choice) return 2;
        const rosette::picture_layout::Layout l = rosette::picture_layout::lay_out(w, h, *choice);
        std::cout << l.picture.x << ' ' << l.picture.y << ' ' << l.picture.w << ' ' << l.picture.h << ' '
                  << l.prescale_x << ' ' << l.prescale_y << ' ' << (l.smooth ? 1 : 0) << '\n';
    }
    return 0;
}
