// Headers from every host in one translation unit: each host names its own
// picture, and the window's display sits beside Xlib's, so none may clash.

#include <string>
#include <type_traits>
#include <utility>

#include "display/planes.h"
#include "host/common/display.h"
#include "host/record/options.h"
#include "host/record/picture.h"
#include "host/record/record.h"
#include "host/terminal/encoders/rgb_picture.h"
#include "host/terminal/session/terminal_display.h"
#include "host/window/window_display.h"

#ifdef ROSETTE_HAS_XLIB
#include <X11/Xlib.h>
#endif

static_assert(!std::is_same_v<rosette::record::Picture, rosette::terminal::RgbPicture>);
#ifdef ROSETTE_HAS_XLIB
static_assert(!std::is_same_v<::Display, rosette::Display>);
#endif

// Each host's way to open its display gives the same seam, under two names.
static_assert(std::is_same_v<decltype(rosette::terminal::open_terminal_display({}, std::declval<std::string&>())),
                             decltype(rosette::window::open_window_display({}, std::declval<std::string&>()))>);

int main() { return 0; }
