// The window's keys and its ending: any key the program takes ends it and
// its window, a key or modifier the window keeps for itself never reaches it,
// standard input's keys count as well, and closing the window is a key.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "driver/demo.h"
#include "window_fixture.h"
#include "x_session.h"

using namespace rosette;
using namespace rosette::window;

TEST_F(Window, AnyKeyClosesTheWindowThenSignsOff) {
    struct Case {
        const char* keys;  // as xdotool names them
    };
    for (const Case c : std::to_array<Case>({{"a"}, {"Left"}, {"shift+F1"}, {"ctrl+c"}, {"KP_Enter"}})) {
        SCOPED_TRACE(c.keys);
        const std::optional<XServer> x = own_server();
        ASSERT_TRUE(x);
        const std::string& on = x->display();
        Rosette r(on);
        const unsigned long w = r.find_window();
        ASSERT_NE(w, 0u) << describe(r);
        if (shows_frames(on, w).frame == 0)
            ADD_FAILURE() << "the window " << w << (window_exists(on, w) ? " is there" : " is gone") << ", rosette's now "
                          << r.find_window() << "; " << describe(r);
        ASSERT_TRUE(send_key(on, w, c.keys))
            << tool_failure() << "; the window " << (window_exists(on, w) ? "is there" : "is gone") << ", rosette's now "
            << r.find_window() << "; " << describe(r);
        EXPECT_EQ(r.wait_exit(), 10) << describe(r);
        EXPECT_FALSE(window_exists(on, w)) << "the window is gone";
        EXPECT_EQ(r.stdout_text(), sign_off);
        EXPECT_EQ(r.stderr_text(), "");
    }
}

TEST_F(Window, HostKeysNeverReachTheProgram) {
    Rosette r(display());
    const unsigned long w = r.find_window();
    ASSERT_NE(w, 0u) << describe(r);
    for (const char* keys : {"F11", "F11", "alt+Return", "alt+Return", "shift", "ctrl", "Caps_Lock", "Caps_Lock"})
        ASSERT_TRUE(send_key(display(), w, keys)) << keys << ": " << tool_failure();
    // The presenter takes events before each frame it draws, and the program
    // keys at each frame: five pictures drawn since, and any of these keys
    // would have ended it. (Without a window manager, fullscreen and back
    // leave SDL's idea of the window's size behind, so the pictures are
    // compared with each other, not with the model.)
    Image last = capture_window(display(), w);
    for (int i = 0; i < 5; ++i)
        (void)wait_until(
            [&] {
                Image shot = capture_window(display(), w);
                const bool changed = !shot.rgb.empty() && shot.rgb != last.rgb;
                if (changed) last = std::move(shot);
                return changed;
            },
            "picture " + std::to_string(i + 1) + " of 5 since the keys");
    EXPECT_TRUE(r.running()) << "a host or modifier key reached the program";
    EXPECT_TRUE(window_exists(display(), w));
    EXPECT_TRUE(send_key(display(), w, "x"));
    EXPECT_EQ(r.wait_exit(), 10) << describe(r);
    EXPECT_EQ(r.stdout_text(), sign_off);
}

TEST_F(Window, KeysOnStandardInputStillCount) {
    Rosette r(display());
    const unsigned long w = r.find_window();
    ASSERT_NE(w, 0u) << describe(r);
    (void)shows_frames(display(), w);
    ASSERT_TRUE(r.write_stdin("q"));
    EXPECT_EQ(r.wait_exit(), 10) << describe(r);
    EXPECT_FALSE(window_exists(display(), w));
    EXPECT_EQ(r.stdout_text(), sign_off);
}

TEST_F(Window, ClosingTheWindowEndsItAsAKeyWould) {
#ifndef ROSETTE_HAS_XLIB
    GTEST_SKIP() << "needs Xlib (Debian package libx11-dev) to ask the window to close";
#endif
    Rosette r(display());
    const unsigned long w = r.find_window();
    ASSERT_NE(w, 0u) << describe(r);
    (void)shows_frames(display(), w);
    ASSERT_TRUE(request_close(display(), w));
    EXPECT_EQ(r.wait_exit(), 10) << describe(r);
    EXPECT_FALSE(window_exists(display(), w));
    EXPECT_EQ(r.stdout_text(), sign_off);
}
