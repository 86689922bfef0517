#include "host/window/x11_connection.h"

#include <SDL_syswm.h>

int x11_connection_fd(SDL_Window* window) {
#ifdef SDL_VIDEO_DRIVER_X11
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (SDL_GetWindowWMInfo(window, &wm) == SDL_TRUE && wm.subsystem == SDL_SYSWM_X11)
        return ConnectionNumber(wm.info.x11.display);
#else
    (void)window;
#endif
    return -1;
}
