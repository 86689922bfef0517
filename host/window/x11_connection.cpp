#include "host/window/x11_connection.h"

#include <SDL_syswm.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#if defined(SDL_VIDEO_DRIVER_X11) && defined(ROSETTE_XLIB)
namespace {

struct Watch {
    void (*on_gone)(void*) = nullptr;
    void* context = nullptr;
};
Watch watch;

int quiet_io_error(Display*) { return 0; }  // the display says it in one line of its own

// Past the server's end, Xlib's locks are left taken: the GL library's
// finaliser at exit would wait on them for ever. So the process leaves
// without the libraries' finalisers, with the program's own exit status.
void leave_now(int status, void*) {
    (void)std::fflush(nullptr);
    _exit(status);
}

[[noreturn]] void connection_ended(Display*, void*) {
    (void)on_exit(leave_now, nullptr);
    watch.on_gone(watch.context);
    for (;;) pause();
}

}  // namespace
#endif

int watch_x11_connection(SDL_Window* window, void (*on_gone)(void*), void* context) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(ROSETTE_XLIB)
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (SDL_GetWindowWMInfo(window, &wm) != SDL_TRUE || wm.subsystem != SDL_SYSWM_X11) return -1;
    Display* x = wm.info.x11.display;
    watch = Watch{on_gone, context};
    XSetIOErrorHandler(quiet_io_error);
    XSetIOErrorExitHandler(x, connection_ended, nullptr);
    return ConnectionNumber(x);
#else
    (void)window;
    (void)on_gone;
    (void)context;
    return -1;
#endif
}
