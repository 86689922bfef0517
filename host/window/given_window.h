#pragma once
// A window that is not rosette's own: a screen saver's, or the screen's root.
// Watched on a connection of its own, so that its end is seen however SDL
// meets it, and so that SDL's event mask on it stays SDL's.

#include <cstdint>
#include <memory>
#include <string>

namespace rosette::window {

class GivenWindow {
public:
    // The window `id` on DISPLAY, or (id 0) the default screen's root window;
    // nullptr and why when there is no such window, or no Xlib in this build.
    static std::unique_ptr<GivenWindow> open(std::uint32_t id, std::string& why);
    virtual ~GivenWindow() = default;

    virtual std::uint32_t id() const = 0;
    // Reads what came about the window; false once it has been destroyed.
    // (Its size is SDL's to follow: see follow_given_window.)
    virtual bool still_there() = 0;
};

// From now on an X protocol error (SDL's, on a window destroyed under it, or
// on one whose events another client already takes) is not the end of the
// process, as Xlib's own handler makes it: the window's watcher says what
// became of it. Does nothing in a build without Xlib.
void survive_x_errors();

}  // namespace rosette::window
