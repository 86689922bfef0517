// rosette in a window on its own Xvfb, with a terminal on standard input (a
// pseudo-terminal of the test's) or with standard input closed.

#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/terminal/pty_session.h"
#include "tests/window/x_session.h"

using namespace rosette;
using namespace rosette::terminal;
using namespace rosette::window;

namespace {

using namespace std::chrono_literals;

constexpr int bound_ms = 30000;  // only a fault takes this long, even under a sanitizer

bool raw(const PtySession& s) { return (s.current_modes().c_lflag & ECHO) == 0; }

// An X server for the test, or the reason to skip.
std::optional<XServer> x_server(std::string& why) {
    why = missing_x_tools();
    if (!why.empty()) return std::nullopt;
    return XServer::start(1280, 1024, why);
}

// A private session bus, as a desktop has: SDL connects to it while the
// window opens, and that socket must not become standard input. Ended with
// the test; none where dbus-daemon is missing or does not start in time.
class SessionBus {
public:
    SessionBus() {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1", nullptr);
            _exit(127);
        }
        close(out[1]);
        pollfd p{out[0], POLLIN, 0};
        char line[512];
        ssize_t n = 0;
        if (pid_ > 0 && poll(&p, 1, bound_ms) > 0) n = read(out[0], line, sizeof line);
        close(out[0]);
        if (n > 0) address_.assign(line, static_cast<std::size_t>(n));
        while (!address_.empty() && address_.back() == '\n') address_.pop_back();
        if (address_.empty()) why_ = "dbus-daemon (Debian package dbus-daemon) gave no address within the bound";
    }
    ~SessionBus() {
        if (pid_ <= 0) return;
        (void)kill(pid_, SIGKILL);
        (void)waitpid(pid_, nullptr, 0);
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;
    const std::string& address() const { return address_; }
    const std::string& why_none() const { return why_; }

private:
    pid_t pid_ = -1;
    std::string address_, why_;
};

// rosette with its window on the server, standard input the session's terminal.
SessionOptions in_window(const XServer& x, bool shell = false) {
    SessionOptions o;
    o.env.push_back("DISPLAY=" + x.display());
    o.shell = shell;
    return o;
}

TEST(WindowWithTerminalInput, EverySignalThatEndsItGivesTheTerminalBack) {
    std::string why;
    const std::optional<XServer> server = x_server(why);
    if (!server) GTEST_SKIP() << "no X server for the window: " << why;
    for (const int sig : {SIGSEGV, SIGUSR1, SIGTERM, SIGHUP, SIGINT, SIGALRM}) {
        SCOPED_TRACE(strsignal(sig));
        PtySession s(in_window(*server));
        ASSERT_TRUE(s.pump_until([&] { return raw(s); }, bound_ms)) << "waited for standard input's terminal in raw mode";
        s.signal(sig);
        const auto status = s.wait_exit(bound_ms);
        ASSERT_TRUE(status.has_value()) << "waited for the program to end";
        if (WIFSIGNALED(*status)) {
            EXPECT_EQ(WTERMSIG(*status), sig);
        } else {
            // A sanitizer takes a crash after the program's own handler and exits instead.
            EXPECT_EQ(sig, SIGSEGV) << "exit status " << WEXITSTATUS(*status);
        }
        EXPECT_TRUE(same_modes(s.initial_modes(), s.current_modes())) << "the terminal's modes changed";
    }
}

TEST(WindowWithTerminalInput, AStopGivesTheTerminalBackAndContinuingTakesItAgain) {
    std::string why;
    const std::optional<XServer> server = x_server(why);
    if (!server) GTEST_SKIP() << "no X server for the window: " << why;
    PtySession s(in_window(*server, true));
    ASSERT_TRUE(s.pump_until([&] { return raw(s); }, bound_ms)) << "waited for standard input's terminal in raw mode";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(testing::Message() << "stop " << round + 1);
        s.send("\x1a");  // Ctrl+Z
        ASSERT_TRUE(s.wait_job_stopped(bound_ms)) << "waited for the job to stop";
        EXPECT_TRUE(same_modes(s.initial_modes(), s.current_modes())) << "stopped with the terminal raw";
        s.foreground_job();  // fg
        ASSERT_TRUE(s.pump_until([&] { return raw(s); }, bound_ms)) << "waited for raw mode again after fg";
    }
    s.send("q");  // a key on the terminal, read at once, not after Enter
    const auto status = s.wait_exit(bound_ms);
    ASSERT_TRUE(status.has_value()) << "waited for the key to end it";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 10) << s.stderr_text();
    EXPECT_TRUE(same_modes(s.initial_modes(), s.current_modes()));
}

TEST(WindowWithTerminalInput, InTheBackgroundItLeavesTheTerminalAloneUntilForeground) {
    std::string why;
    const std::optional<XServer> server = x_server(why);
    if (!server) GTEST_SKIP() << "no X server for the window: " << why;
    SessionOptions o = in_window(*server);
    o.background = true;
    PtySession s(o);
    // Changing the modes or reading from the background would stop it (SIGTTOU, SIGTTIN).
    EXPECT_FALSE(s.wait_job_stopped(3000)) << "stopped in the background";
    EXPECT_TRUE(same_modes(s.initial_modes(), s.current_modes())) << "changed the modes from the background";
    s.foreground_job();
    ASSERT_TRUE(s.pump_until([&] { return raw(s); }, bound_ms)) << "waited for raw mode once in the foreground";
    s.send("q");
    const auto status = s.wait_exit(bound_ms);
    ASSERT_TRUE(status.has_value()) << "waited for the key to end it";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 10) << s.stderr_text();
    EXPECT_TRUE(same_modes(s.initial_modes(), s.current_modes()));
}

TEST(WindowWithTerminalInput, TwoStartedTogetherTakeTheTerminalInTurn) {
    std::string why;
    const std::optional<XServer> server = x_server(why);
    if (!server) GTEST_SKIP() << "no X server for the window: " << why;
    // Both in the foreground, in one process group, as a shell without job control starts them.
    SessionOptions o = in_window(*server);
    o.env.push_back("LAUNCH_TWICE=1");
    PtySession s(o);
    std::string out;  // standard output: each one's sign-off as it ends
    const auto signed_off = [&] {
        out += s.stdout_text();
        std::size_t n = 0;
        for (std::size_t at = out.find("Rosette"); at != std::string::npos; at = out.find("Rosette", at + 1)) ++n;
        return n;
    };
    for (std::size_t shown = 1; shown <= 2; ++shown) {
        SCOPED_TRACE(testing::Message() << "rosette " << shown);
        ASSERT_TRUE(s.pump_until([&] { return raw(s); }, bound_ms)) << "waited for raw mode";
        s.send("q");
        ASSERT_TRUE(s.pump_until([&] { return signed_off() >= shown; }, bound_ms)) << "waited for its sign-off";
    }
    const auto status = s.wait_exit(bound_ms);
    ASSERT_TRUE(status.has_value()) << "waited for both to end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 10) << s.stderr_text();
    EXPECT_TRUE(same_modes(s.initial_modes(), s.current_modes())) << "the terminal's modes changed";
}

TEST(WindowWithStdinClosed, RunsUntilAKey) {
    std::string why;
    const std::optional<XServer> server = x_server(why);
    if (!server) GTEST_SKIP() << "no X server for the window: " << why;
    const SessionBus bus;
    std::vector<std::string> env{"LAUNCH_CLOSE=0"};
    if (!bus.address().empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
    SCOPED_TRACE(bus.address().empty() ? "without a session bus: " + bus.why_none() : "with a session bus");
    Rosette r(server->display(), env);
    const unsigned long window = r.find_window();
    ASSERT_NE(window, 0u) << r.stderr_text();
    // Nothing comes on standard input: a window system's socket there would
    // have been read as keys within moments.
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(r.running()) << "ended by itself: " << r.stderr_text();
    ASSERT_TRUE(send_key(server->display(), window, "q")) << tool_failure();
    EXPECT_EQ(r.wait_exit(), 10) << r.stderr_text();
}

}  // namespace
