#pragma once
// The X server behind an SDL window, watched for its end (apart, because X's
// own headers declare a type named Display).

#include <SDL_video.h>

// Xlib meets a lost server inside whichever call reads or writes next, and
// would end the process there. Instead `on_gone(context)` is called on that
// thread, which then stays parked: Xlib's state is past use, and the process
// is about to end anyway. Returns the server's socket, or -1 when the window
// is not on X11 (nothing is watched then).
int watch_x11_connection(SDL_Window* window, void (*on_gone)(void*), void* context);
