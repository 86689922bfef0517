// A window a screen saver gives: rosette draws in a window it did not make
// (--window-id, --root, XSCREENSAVER_WINDOW), follows its size, leaves its
// keys to the saver and ends with it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "window_fixture.h"
#include "x_session.h"

using namespace rosette;
using namespace rosette::window;

namespace {

// A bare window made by a client of its own (x_window), as a saver makes
// one for its hack: resized and destroyed on the test's word.
class GivenWindow {
public:
    // w x h with its top left at x, y on the screen; 0 x 0 names the root window.
    GivenWindow(const std::string& display, int w, int h, int x = 0, int y = 0) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            (void)setenv("DISPLAY", display.c_str(), 1);
            execl(ROSETTE_X_WINDOW, ROSETTE_X_WINDOW, std::to_string(w).c_str(), std::to_string(h).c_str(),
                  std::to_string(x).c_str(), std::to_string(y).c_str(), nullptr);
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
        const std::string line = read_line();
        if (!line.empty()) id_ = std::stoul(line, nullptr, 16);
    }
    ~GivenWindow() {
        if (to_ >= 0) close(to_);
        if (from_ >= 0) close(from_);
        if (pid_ > 0) {
            (void)kill(pid_, SIGKILL);
            (void)waitpid(pid_, nullptr, 0);
        }
    }
    GivenWindow(const GivenWindow&) = delete;
    GivenWindow& operator=(const GivenWindow&) = delete;

    unsigned long id() const { return id_; }
    std::string hex() const {
        char s[32];
        std::snprintf(s, sizeof s, "0x%lx", id_);
        return s;
    }
    // Done once the server has done it.
    bool resize(int w, int h) { return command("size " + std::to_string(w) + " " + std::to_string(h)); }
    bool destroy() { return command("destroy"); }

private:
    bool command(const std::string& c) {
        const std::string line = c + "\n";
        return write(to_, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && read_line() == "ok";
    }
    // One line of its output, within the bound; empty if none came.
    std::string read_line() {
        std::string line;
        const auto end = std::chrono::steady_clock::now() + fault_bound;
        for (char c = 0; c != '\n';) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{from_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0 || read(from_, &c, 1) != 1) {
                ADD_FAILURE() << "x_window said nothing within " << fault_bound.count() << " s";
                return {};
            }
            if (c != '\n') line += c;
        }
        return line;
    }
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    unsigned long id_ = 0;
};

}  // namespace

TEST_F(Window, GivenWindowFollowsItsSizeTakesNoKeysAndEndsWithIt) {
#ifndef ROSETTE_X_WINDOW
    GTEST_SKIP() << "needs Xlib (Debian libx11-dev) for the tests' own window";
#else
    GivenWindow given(display(), 800, 600);
    ASSERT_NE(given.id(), 0u);
    Rosette r(display(), {}, false, {"--window-id", given.hex()});
    check_sharp_picture(display(), given.id(), 120, "the given window at 800 x 600");
    check_moving(display(), given.id());
    // Keys are the saver's: neither the window's nor standard input's end it.
    EXPECT_TRUE(send_key(display(), given.id(), "q"));
    EXPECT_TRUE(r.write_stdin("q"));
    // 240 x 180: about the size of the saver settings' preview.
    for (const auto& [w, h] : std::to_array<std::pair<int, int>>({{1200, 500}, {500, 900}, {240, 180}, {1920, 1080}})) {
        ASSERT_TRUE(given.resize(w, h));
        check_sharp_picture(display(), given.id(), 60, "resized to " + std::to_string(w) + " x " + std::to_string(h));
    }
    ASSERT_TRUE(r.running()) << describe(r);
    ASSERT_TRUE(given.destroy());
    EXPECT_EQ(r.wait_exit(), 0) << describe(r);
    EXPECT_EQ(r.stderr_text(), "rosette: the window " + given.hex() + " went away\n");
    EXPECT_EQ(r.stdout_text(), "") << "no sign-off";
#endif
}

TEST_F(Window, GivenWindowsSideBySideEachEndedBySigterm) {
#ifndef ROSETTE_X_WINDOW
    GTEST_SKIP() << "needs Xlib (Debian libx11-dev) for the tests' own window";
#else
    // One by id in decimal, one through the saver's variable with --root, as the saver starts one a screen.
    // Apart: a window under another has no pixels of its own to capture.
    GivenWindow left(display(), 640, 480), right(display(), 960, 600, 700, 0);
    ASSERT_NE(left.id(), 0u);
    ASSERT_NE(right.id(), 0u);
    // The first on a terminal of the test's: the saver's keys are not the terminal's, so it is left alone.
    Rosette a(display(), {}, true, {"--window-id=" + std::to_string(left.id())});
    // The second on SDL's software renderer, as where the saver's window takes no GL.
    Rosette b(display(), {"XSCREENSAVER_WINDOW=" + right.hex(), "SDL_RENDER_DRIVER=software"}, false, {"--root"});
    for (const unsigned long w : {left.id(), right.id()}) {
        SCOPED_TRACE(w);
        const Seen seen = watch(
            display(), w, [](const Seen& s) { return lit_pixels(s.sampled) > 300; }, "a figure of 300 pixels");
        check_three_greys(seen);
        check_moving(display(), w);
    }
    EXPECT_TRUE(a.write_stdin("q"));
    for (Rosette* r : {&a, &b}) {
        ASSERT_TRUE(r->running()) << describe(*r);
        (void)kill(r->pid(), SIGTERM);
        EXPECT_EQ(r->wait_exit(), 128 + SIGTERM) << describe(*r);
        EXPECT_EQ(r->stdout_text(), "") << "no sign-off";
        EXPECT_EQ(r->stderr_text(), "");
    }
    // Only the terminal's own echo of the key: still in its cooked mode, and nothing of rosette's written.
    EXPECT_EQ(a.terminal_output(), "q");
    // The windows are the saver's: still there once their hacks have gone.
    EXPECT_TRUE(window_exists(display(), left.id()));
    EXPECT_TRUE(window_exists(display(), right.id()));
#endif
}

TEST(WindowGiven, NoSuchWindowIsRefused) {
#ifndef ROSETTE_HAS_WINDOW
    GTEST_SKIP() << "rosette was built without SDL2 (Debian package libsdl2-dev): it has no window";
#endif
    std::string why;
    std::optional<XServer> server = XServer::start(640, 480, why);
    if (!server) GTEST_SKIP() << "needs its own Xvfb: " << why;
    Rosette r(server->display(), {}, false, {"--window-id=0x7ffff1"});
    EXPECT_EQ(r.wait_exit(), 1);
    EXPECT_EQ(r.stderr_text(), "rosette: no display: there is no window 0x7ffff1 on the display\n");
    Rosette bad(server->display(), {"XSCREENSAVER_WINDOW=window"}, false, {"--root"});
    EXPECT_EQ(bad.wait_exit(), 2);
    EXPECT_NE(bad.stderr_text().find("XSCREENSAVER_WINDOW='window' is not a window id"), std::string::npos) << bad.stderr_text();
}

TEST(WindowGiven, TheRootWindowUntilTheServerGoes) {
#if !defined(ROSETTE_HAS_WINDOW) || !defined(ROSETTE_X_WINDOW)
    GTEST_SKIP() << "needs SDL2 and Xlib (Debian packages libsdl2-dev, libx11-dev)";
#else
    if (const std::string missing = missing_x_tools(); !missing.empty()) GTEST_SKIP() << "needs the X tools " << missing;
    std::string why;
    std::optional<XServer> server = XServer::start(1024, 768, why);
    if (!server) GTEST_SKIP() << "needs its own Xvfb: " << why;
    (void)model_frames();
    const unsigned long root = GivenWindow(server->display(), 0, 0).id();  // a size of 0: the root's id
    ASSERT_NE(root, 0u);
    // --root where no saver named a window: the screen's own.
    Rosette r(server->display(), {"XSCREENSAVER_WINDOW="}, false, {"--root"});
    check_sharp_picture(server->display(), root, 100, "the root window at 1024 x 768");
    server->stop();
    EXPECT_EQ(r.wait_exit(), 0) << describe(r);
    EXPECT_EQ(r.stderr_text(), "rosette: the window system went away\n");
    EXPECT_EQ(r.stdout_text(), "") << "no sign-off";
#endif
}
