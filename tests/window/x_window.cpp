// A plain X window for the saver tests, as a screen saver makes one for its
// hack: black, mapped, with no window manager to ask. Prints its id in hex,
// then takes commands on standard input, one a line, answering "ok" to each
// once the server has done it:
//   size W H     resize it
//   destroy      destroy it (the process stays, connected)
// It ends at the end of its input. A size of 0 x 0 makes no window: the
// screen's root window is the one named, and it takes no commands.
//
//   x_window W H [X Y]      (at 0, 0 unless told; the display from DISPLAY)

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        std::fputs("usage: x_window W H [X Y]\n", stderr);
        return 2;
    }
    ::Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("x_window: cannot open the display\n", stderr);
        return 1;
    }
    const int screen = DefaultScreen(display);
    if (std::atoi(argv[1]) == 0 && std::atoi(argv[2]) == 0) {
        std::printf("0x%lx\n", RootWindow(display, screen));
        XCloseDisplay(display);
        return 0;
    }
    XSetWindowAttributes a{};
    a.background_pixel = BlackPixel(display, screen);
    a.override_redirect = True;  // placed where it is asked, as a saver's window is
    const Window window = XCreateWindow(display, RootWindow(display, screen), argc == 5 ? std::atoi(argv[3]) : 0,
                                        argc == 5 ? std::atoi(argv[4]) : 0, static_cast<unsigned>(std::atoi(argv[1])),
                                        static_cast<unsigned>(std::atoi(argv[2])), 0, CopyFromParent, InputOutput, CopyFromParent,
                                        CWBackPixel | CWOverrideRedirect, &a);
    XSelectInput(display, window, StructureNotifyMask);
    XMapRaised(display, window);
    for (XEvent e;;) {
        XNextEvent(display, &e);
        if (e.type == MapNotify) break;
    }
    std::printf("0x%lx\n", window);
    std::fflush(stdout);
    char line[128];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        int w = 0, h = 0;
        if (std::sscanf(line, "size %d %d", &w, &h) == 2) {
            XResizeWindow(display, window, static_cast<unsigned>(w), static_cast<unsigned>(h));
        } else if (std::strncmp(line, "destroy", 7) == 0) {
            XDestroyWindow(display, window);
        } else {
            std::fprintf(stderr, "x_window: unknown command %s", line);
            continue;
        }
        XSync(display, False);
        std::puts("ok");
        std::fflush(stdout);
    }
    XCloseDisplay(display);
    return 0;
}
