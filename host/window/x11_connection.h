#pragma once
// The socket to the X server behind an SDL window (apart, because X's own
// headers declare a type named Display).

#include <SDL_video.h>

// -1 when the window is not on X11.
int x11_connection_fd(SDL_Window* window);
