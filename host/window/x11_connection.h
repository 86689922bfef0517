#pragma once
// The X server behind an SDL window, watched for its end.

#include <SDL_video.h>

namespace rosette::window {

// Xlib meets a lost server inside whichever call reads or writes next, and
// would end the process there, even while the window is still opening.
// From now on `on_gone(context)` is called on that thread instead, which then
// stays parked: Xlib's state is past use. Does nothing in a build without Xlib.
void on_x11_connection_lost(void (*on_gone)(void*), void* context);

// The X server's socket behind the window, or -1 when it is not on X11.
int x11_connection_fd(SDL_Window* window);

}  // namespace rosette::window
