#pragma once
// The modelled screen in a desktop window (SDL2).

#include <memory>
#include <string>

#include "host/common/display.h"
#include "host/common/picture_layout.h"
#include "host/common/picture_look.h"

namespace rosette::window {

struct WindowOptions {
    PixelChoice pixels = PixelChoice::sharp;
    Look look = Look::plain;
};

// A window on the desktop, or nullptr when there is none to be had. why_not
// then says why a window system that was there (or was named by DISPLAY or
// WAYLAND_DISPLAY) gave no window, for a one-line notice; it stays empty when
// there is simply no window system, or this build has no window support.
std::unique_ptr<Display> open_window_display(const WindowOptions& options, std::string& why_not);

}  // namespace rosette::window
