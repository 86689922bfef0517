#pragma once
// The modelled screen in a desktop window (SDL2).

#include <cstdint>
#include <memory>
#include <string>

#include "host/common/display.h"
#include "host/common/picture_layout.h"
#include "host/common/picture_look.h"

namespace rosette::window {

struct WindowOptions {
    PixelChoice pixels = PixelChoice::sharp;
    Look look = Look::plain;
    // A screen saver's window instead of one of its own: the X window
    // `given_id`, or (given_root) the screen's root. Drawn in at the size it
    // has, never mapped, moved or read for keys.
    std::uint32_t given_id = 0;
    bool given_root = false;
    bool given() const { return given_id != 0 || given_root; }
};

// A window on the desktop, or nullptr when there is none to be had. why_not
// then says why a window system that was there (or was named by DISPLAY or
// WAYLAND_DISPLAY) gave no window, for a one-line notice; it stays empty when
// there is simply no window system, or this build has no window support.
std::unique_ptr<Display> open_window_display(const WindowOptions& options, std::string& why_not);

}  // namespace rosette::window
