#include "host/window/given_window.h"

#include <poll.h>

#include <cstdio>

#if defined(ROSETTE_XLIB)
#include <X11/Xlib.h>
#endif

namespace rosette::window {

#if defined(ROSETTE_XLIB)
namespace {

int note_error(::Display*, XErrorEvent*) { return 0; }

// Connections the server closed, kept reachable for the process's end (a
// leak checker sees them held; volatile, so the store is not optimised away).
::Display* volatile left_behind = nullptr;

class XGivenWindow final : public GivenWindow {
public:
    XGivenWindow(::Display* display, Window window) : display_(display), window_(window) {}
    ~XGivenWindow() override {
        // Closing a connection the server has ended would meet that end again,
        // in the handler that never returns: such a one is left as it is.
        pollfd p{ConnectionNumber(display_), POLLRDHUP, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
            left_behind = display_;
            return;
        }
        XCloseDisplay(display_);
    }
    XGivenWindow(const XGivenWindow&) = delete;
    XGivenWindow& operator=(const XGivenWindow&) = delete;

    std::uint32_t id() const override { return static_cast<std::uint32_t>(window_); }

    bool still_there() override {
        while (!gone_ && XPending(display_) > 0) {
            XEvent e;
            XNextEvent(display_, &e);
            if (e.type == DestroyNotify && e.xdestroywindow.window == window_) gone_ = true;
        }
        return !gone_;
    }

private:
    ::Display* display_;
    Window window_;
    bool gone_ = false;
};

}  // namespace

void survive_x_errors() { (void)XSetErrorHandler(note_error); }

std::unique_ptr<GivenWindow> GivenWindow::open(std::uint32_t id, std::string& why) {
    ::Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        why = "cannot open the X display for the window";
        return nullptr;
    }
    survive_x_errors();
    const Window window = id != 0 ? Window{id} : DefaultRootWindow(display);
    XWindowAttributes a{};
    // Watched before it is looked at: destroyed in between, it is then either missing or seen to go.
    XSelectInput(display, window, StructureNotifyMask);
    if (XGetWindowAttributes(display, window, &a) == 0) {
        char name[32];
        std::snprintf(name, sizeof name, "0x%lx", static_cast<unsigned long>(window));
        why = std::string("there is no window ") + name + " on the display";
        XCloseDisplay(display);
        return nullptr;
    }
    return std::make_unique<XGivenWindow>(display, window);
}

#else

void survive_x_errors() {}

std::unique_ptr<GivenWindow> GivenWindow::open(std::uint32_t, std::string& why) {
    why = "this build draws in a given window only with Xlib (Debian libx11-dev)";
    return nullptr;
}

#endif

}  // namespace rosette::window
