#pragma once
// The X server behind an SDL window, watched for its end.

#include <SDL_video.h>

namespace rosette::window {

// Xlib meets a lost server inside whichever call reads or writes next, and
// would end the process there, even while the window is still opening.
// From now on `on_gone(context)` is called on that thread instead, which then
// stays parked: Xlib's state is past use. Does nothing in a build without Xlib.
void on_x11_connection_lost(void (*on_gone)(void*), void* context);

// For a window SDL did not make: SDL is told of its size and exposure as of
// its own windows, by adding them to what SDL's connection takes from it
// (another client's choice, such as a saver's, is its own and stays).
// Does nothing where the window is not on X11, or in a build without Xlib.
void follow_given_window(SDL_Window* window);

// The X server's socket behind the window, or -1 when it is not on X11.
int x11_connection_fd(SDL_Window* window);

}  // namespace rosette::window
