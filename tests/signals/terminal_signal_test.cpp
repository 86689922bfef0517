// Every signal that ends rosette, at every moment it can come, and the way a
// shell or parent may have started it (signals ignored, fds closed, two at
// once): the real binary on a pseudo-terminal read back through libvterm.

#include <sys/wait.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "tests/terminal/pty_checks.h"
#include "tests/terminal/pty_session.h"

using namespace rosette;
using namespace rosette::terminal;

namespace {

using namespace pty_checks;

// Every signal whose default ends the process, beside the crashes and QUIT
// that the terminal's own tests cover.
std::vector<int> ending_signals() {
    return {SIGHUP, SIGINT,  SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGTRAP, SIGXCPU,     SIGXFSZ,
            SIGVTALRM, SIGPROF, SIGSTKFLT, SIGPWR, SIGIO, SIGRTMIN + 3};
}

bool raw(const PtySession& s) { return (s.current_modes().c_lflag & ECHO) == 0; }

SessionOptions launched(std::vector<std::string> launch) {
    SessionOptions o;
    o.env.insert(o.env.end(), launch.begin(), launch.end());
    return o;
}

void expect_died_of(const std::optional<int>& status, int sig) {
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    ASSERT_TRUE(WIFSIGNALED(*status)) << "exit status " << WEXITSTATUS(*status);
    EXPECT_EQ(WTERMSIG(*status), sig);
}

enum class Moment { startup_query, mid_run };

void signal_at(Moment moment) {
    for (const int sig : ending_signals()) {
        SCOPED_TRACE(strsignal(sig));
        PtySession s(SessionOptions{});
        if (moment == Moment::startup_query) {
            // The terminal keeps its attributes answer back: rosette is waiting for it, raw.
            s.hold_answers("\x1b[?");
            ASSERT_TRUE(s.pump_until([&] { return raw(s); }, figure_ms)) << "waited for raw mode";
        } else {
            ASSERT_TRUE(s.pump_until([&] { return dot_cells(s) > 0; }, figure_ms)) << "waited for the figure";
        }
        s.signal(sig);
        expect_died_of(s.wait_exit(exit_ms), sig);
        expect_terminal_given_back(s);
        EXPECT_EQ(dot_cells(s), 0);
        EXPECT_EQ(s.stdout_text(), "");
    }
}

TEST(EverySignal, DuringTheStartUpQueryRestoresTheTerminalThenDiesOfIt) { signal_at(Moment::startup_query); }
TEST(EverySignal, MidRunRestoresTheTerminalThenDiesOfIt) { signal_at(Moment::mid_run); }

TEST(InheritedIgnores, StayIgnoredAndAKeyStillEndsIt) {
    struct Case {
        const char* ignored;  // as LAUNCH_IGNORE
        int sent;             // 0: typed
        std::string_view typed;
    };
    const Case cases[] = {
        {"1", SIGHUP, ""},  // nohup
        {"2,3", SIGINT, ""}, {"2,3", 0, "\x03"}, {"2,3", 0, "\x1c"},  // a job started without job control
        {"1,2,15", SIGTERM, ""}, {"10", SIGUSR1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ignored " << c.ignored << ", " << (c.sent ? strsignal(c.sent) : "typed"));
        PtySession s(launched({std::string("LAUNCH_IGNORE=") + c.ignored}));
        ASSERT_TRUE(s.pump_until([&] { return dot_cells(s) > 0; }, figure_ms)) << "waited for the figure";
        if (c.sent != 0) s.signal(c.sent);
        if (!c.typed.empty()) s.send(c.typed);
        const std::uint64_t before = s.bytes_received();
        // Still drawing after it: frames keep coming.
        EXPECT_TRUE(s.pump_until([&] { return s.bytes_received() > before + 4096; }, figure_ms)) << "waited for more frames";
        s.send("q");
        expect_exit_status(s.wait_exit(exit_ms), 10);
        expect_terminal_given_back(s);
    }
}

TEST(StandardFds, ClosedAtStartKeepTheirNumbers) {
    struct Case {
        const char* closed;
        int status;
    };
    // Standard output the terminal: closed, the sign-off cannot be written (255) and never shows.
    for (const Case c : {Case{"1", 255}, Case{"0", 10}, Case{"2", 10}, Case{"0,1,2", 255}}) {
        SCOPED_TRACE(testing::Message() << "closed " << c.closed);
        SessionOptions o = launched({std::string("LAUNCH_CLOSE=") + c.closed});
        o.stdout_to_pipe = false;
        PtySession s(o);
        ASSERT_TRUE(s.pump_until([&] { return dot_cells(s) > 0; }, figure_ms)) << "waited for the figure";
        s.send("q");
        expect_exit_status(s.wait_exit(exit_ms), c.status);
        expect_terminal_given_back(s);
        bool signed_off = false;
        for (int r = 0; r < s.rows(); ++r) signed_off = signed_off || s.row_text(r).find(U"Rosette") != std::u32string::npos;
        EXPECT_EQ(signed_off, c.status == 10) << "the sign-off on the terminal";
        // Where standard error is still open, a sign-off that could not be written says why, once.
        const std::string why = "rosette: cannot write the sign-off to standard output: ";
        EXPECT_EQ(s.stderr_text().find(why) != std::string::npos, std::string_view(c.closed) == "1") << s.stderr_text();
    }
}

TEST(TwoOnOneTerminal, TheSecondWaitsUntilTheFirstGivesItBack) {
    // Both in the foreground, in one process group, as a shell without job control starts them.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run);
        PtySession s(launched({"LAUNCH_TWICE=1"}));
        for (int shown = 0; shown < 2; ++shown) {
            SCOPED_TRACE(testing::Message() << "rosette " << shown + 1);
            ASSERT_TRUE(s.pump_until([&] { return dot_cells(s) > 0 && s.alternate_screen(); }, figure_ms))
                << "waited for the figure";
            s.send("q");
            ASSERT_TRUE(s.pump_until([&] { return !s.alternate_screen() || dot_cells(s) == 0; }, exit_ms))
                << "waited for the terminal to be given back";
        }
        expect_exit_status(s.wait_exit(exit_ms), 10);
        EXPECT_NE(s.stderr_text().find("launch: exit 10; exit 10;"), std::string::npos) << s.stderr_text();
        expect_terminal_given_back(s);
    }
}

}  // namespace
