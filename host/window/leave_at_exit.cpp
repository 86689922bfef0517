#include "host/window/leave_at_exit.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace rosette::window {

namespace {

void leave_now(int status, void*) {
    (void)std::fflush(nullptr);
    _exit(status);
}

}  // namespace

void leave_without_finalisers_at_exit() {
    // Registered last, so it runs first: before any finaliser registered earlier.
    static std::once_flag once;
    std::call_once(once, [] { (void)on_exit(leave_now, nullptr); });
}

}  // namespace rosette::window
