// The window system failing under the program: going away, stalling, refusing
// a window. rosette ends as closing would, goes on without waiting for it, or
// says why and uses the terminal.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver/demo.h"
#include "window_fixture.h"
#include "x_session.h"

using namespace rosette;
using namespace rosette::window;

using namespace std::chrono_literals;

TEST_F(Window, WindowSystemGoingAwayEndsItAsClosingWould) {
    std::string why;
    std::optional<XServer> server = XServer::start(1280, 1024, why);
    if (!server) GTEST_SKIP() << "needs its own Xvfb: " << why;
    Rosette r(server->display());
    const unsigned long w = r.find_window();
    ASSERT_NE(w, 0u) << describe(r);
    (void)shows_frames(server->display(), w);
    server->stop();
    EXPECT_EQ(r.wait_exit(), 10) << describe(r);
    EXPECT_EQ(r.stdout_text(), sign_off);
}

TEST_F(Window, StalledWindowSystemNeverHoldsTheProgramBack) {
    // Presenting waits on the window system (vsync, a busy server); the
    // program must not. The picture goes on after a stall, and a key ends the
    // program even while the server is stopped.
    std::string why;
    std::optional<XServer> server = XServer::start(1920, 1080, why);
    if (!server) GTEST_SKIP() << "needs its own Xvfb: " << why;
    Rosette r(server->display());
    const unsigned long w = r.find_window();
    ASSERT_NE(w, 0u) << describe(r);
    const std::uint64_t before = shows_frames(server->display(), w).frame;
    ASSERT_TRUE(server->freeze(true));
    std::this_thread::sleep_for(1500ms);  // the stall itself, not a wait for anything
    ASSERT_TRUE(server->freeze(false));
    const Seen after = watch(
        server->display(), w, [&](const Seen& s) { return s.frame > before; },
        "a frame after frame " + std::to_string(before) + " once the server continued");
    EXPECT_GT(after.frame, before) << "the picture stopped with the stall";

    ASSERT_TRUE(server->freeze(true));
    ASSERT_TRUE(r.write_stdin("q"));
    EXPECT_EQ(r.wait_exit(), 10) << "with the X server stopped; " << describe(r);
    EXPECT_EQ(r.stdout_text(), sign_off);
    ASSERT_TRUE(server->freeze(false));
}

// The X server stops while rosette opens its window, at the points a
// window system can stall: rosette gives up on the window within its bound,
// says so, and runs in the terminal; or, where its window stood already,
// it ends on a key without waiting for the server.
TEST(WindowStalled, WhileOpeningTheTerminalTakesOver) {
#ifndef ROSETTE_HAS_WINDOW
    GTEST_SKIP() << "rosette was built without SDL2 (Debian package libsdl2-dev): it has no window";
#endif
    if (const std::string missing = missing_x_tools(); !missing.empty()) GTEST_SKIP() << "needs the X tools " << missing;
    enum class Stop { before_start, on_connection, on_mapped_window };
    struct Case {
        const char* when;
        Stop stop;
    };
    for (const Case c : std::to_array<Case>({
             {"stopped before rosette starts", Stop::before_start},  // the connection's set-up never answers
             {"stopped once it accepted rosette's connection", Stop::on_connection},
             {"stopped once rosette's window is mapped", Stop::on_mapped_window},  // GL set-up, or presenting
         })) {
        SCOPED_TRACE(c.when);
        std::string why;
        std::optional<XServer> server = XServer::start(1280, 1024, why);
        if (!server) GTEST_SKIP() << "needs its own Xvfb: " << why;
        const std::size_t descriptors = server->open_descriptors();
        if (c.stop == Stop::before_start) {
            ASSERT_TRUE(server->freeze(true));
        }
        Rosette r(server->display(), {"TERM=xterm-256color", "LANG=C.UTF-8", "ROSETTE_TERMINAL=256"}, true);
        if (c.stop == Stop::on_connection) {
            ASSERT_TRUE(wait_until([&] { return server->open_descriptors() > descriptors || !r.running(); },
                                   "the X server to accept rosette's connection"));
            ASSERT_TRUE(server->freeze(true));
        } else if (c.stop == Stop::on_mapped_window) {
            ASSERT_NE(r.find_window(), 0u) << describe(r);
            ASSERT_TRUE(server->freeze(true));
        }
        const std::string notice =
            "rosette: the window system at DISPLAY=" + server->display() + " did not answer within 3 s; using the terminal\n";
        if (c.stop == Stop::before_start) {
            ASSERT_TRUE(wait_until([&] { return r.stderr_text() == notice || !r.running(); }, "the notice " + notice))
                << describe(r);
            // Frames in the terminal: braille cells (U+2800 on, E2 A0..A3 in UTF-8), more and more of them.
            const auto cells = [&] {
                const std::string& out = r.terminal_output();
                std::size_t n = 0;
                for (std::size_t i = 0; i + 1 < out.size(); ++i)
                    n += out[i] == '\xE2' && (static_cast<unsigned char>(out[i + 1]) & 0xFC) == 0xA0;
                return n;
            };
            ASSERT_TRUE(wait_until([&] { return cells() > 100 || !r.running(); }, "braille frames in the terminal"));
            const std::size_t seen = cells();
            EXPECT_TRUE(wait_until([&] { return cells() > seen + 100 || !r.running(); }, "more frames in the terminal"));
        }
        ASSERT_TRUE(r.write_stdin("q"));
        EXPECT_EQ(r.wait_exit(), 10) << describe(r);
        EXPECT_EQ(r.stdout_text(), sign_off);
        const std::string err = r.stderr_text();
        if (c.stop == Stop::before_start) {
            EXPECT_EQ(err, notice);
        } else {
            EXPECT_TRUE(err.empty() || err == notice) << err;
        }
        ASSERT_TRUE(server->freeze(false));
    }
}

TEST(WindowRefused, NoticeOnStandardErrorAndNoWindow) {
#ifndef ROSETTE_HAS_WINDOW
    GTEST_SKIP() << "rosette was built without SDL2 (Debian package libsdl2-dev): it has no window to refuse";
#endif
    struct Case {
        std::vector<std::string> env;
        const char* notice;
    };
    for (const Case& c : std::vector<Case>{
             {{"DISPLAY=:7913", "WAYLAND_DISPLAY="}, "cannot reach the window system"},  // named, but nobody answers
             {{"SDL_VIDEODRIVER=dummy"}, "shows no window"},
             {{"SDL_VIDEODRIVER=offscreen"}, "shows no window"},
         }) {
        SCOPED_TRACE(c.env.front());
        Rosette r(c.env.front().starts_with("DISPLAY=") ? c.env.front().substr(8) : ":7913", c.env);
        (void)r.write_stdin("k");
        (void)r.wait_exit();
        const std::string err = r.stderr_text();
        EXPECT_NE(err.find(c.notice), std::string::npos) << err;
        EXPECT_EQ(err.substr(0, err.find('\n')).find("rosette: "), 0u) << "one line that names the program: " << err;
    }
}
