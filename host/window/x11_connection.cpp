#include "host/window/x11_connection.h"

#include <SDL_syswm.h>
#include <unistd.h>

#include "host/window/leave_at_exit.h"

namespace rosette::window {

#if defined(SDL_VIDEO_DRIVER_X11) && defined(ROSETTE_XLIB)
namespace {

struct Watch {
    void (*on_gone)(void*) = nullptr;
    void* context = nullptr;
};
Watch watch;

// Never returns: Xlib would end the process once it did. The display says
// it in a line of its own, and the process ends with the program.
[[noreturn]] int connection_ended(Display*) {
    leave_without_finalisers_at_exit();  // Xlib's locks stay taken
    watch.on_gone(watch.context);
    for (;;) pause();
}

}  // namespace
#endif

void on_x11_connection_lost(void (*on_gone)(void*), void* context) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(ROSETTE_XLIB)
    watch = Watch{on_gone, context};
    (void)XSetIOErrorHandler(connection_ended);
#else
    (void)on_gone;
    (void)context;
#endif
}

void follow_given_window(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(ROSETTE_XLIB)
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (SDL_GetWindowWMInfo(window, &wm) != SDL_TRUE || wm.subsystem != SDL_SYSWM_X11) return;
    XWindowAttributes a{};
    if (XGetWindowAttributes(wm.info.x11.display, wm.info.x11.window, &a) == 0) return;
    XSelectInput(wm.info.x11.display, wm.info.x11.window, a.your_event_mask | StructureNotifyMask | ExposureMask);
    XFlush(wm.info.x11.display);
#else
    (void)window;
#endif
}

int x11_connection_fd(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(ROSETTE_XLIB)
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (SDL_GetWindowWMInfo(window, &wm) != SDL_TRUE || wm.subsystem != SDL_SYSWM_X11) return -1;
    return ConnectionNumber(wm.info.x11.display);
#else
    (void)window;
    return -1;
#endif
}

}  // namespace rosette::window
