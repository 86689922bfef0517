// Built without SDL2: there is never a window, and nothing to tell about it.

#include "host/window/window_display.h"

namespace rosette::window {

std::unique_ptr<Display> open_window_display(const WindowOptions&, std::string& why_not) {
    why_not.clear();
    return nullptr;
}

}  // namespace rosette::window
