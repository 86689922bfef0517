// Headers from every host in one translation unit: each host names its own
// picture, and the window's display sits beside Xlib's, so none may clash.

#include <type_traits>

#include "display/planes.h"
#include "host/common/display.h"
#include "host/record/options.h"
#include "host/record/picture.h"
#include "host/record/record.h"
#include "host/terminal/rgb_picture.h"
#include "host/terminal/terminal_display.h"
#include "host/window/window_display.h"

#ifdef ROSETTE_HAS_XLIB
#include <X11/Xlib.h>
#endif

static_assert(!std::is_same_v<rosette::record::Picture, rosette::terminal::RgbPicture>);
#ifdef ROSETTE_HAS_XLIB
static_assert(!std::is_same_v<::Display, rosette::Display>);
#endif

// Each host's way to open its display, of one shape and still two names.
static_assert(std::is_same_v<decltype(&rosette::terminal::open_terminal_display),
                             decltype(&rosette::window::open_window_display)>);

int main() { return 0; }
