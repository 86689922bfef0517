// The borrow of a terminal's modes, on a real pseudo-terminal that is the
// controlling terminal of a child of its own session (a foreground job, as
// the program is when started from a shell).

#include "host/common/tty_borrow.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>

#include "host/common/process_signals.h"

using namespace rosette;

namespace {

struct Pty {
    int master = -1;
    std::string slave;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        slave = ptsname(master);
    }
    ~Pty() {
        if (master >= 0) close(master);
    }
};

struct Child {
    std::string complaint;  // what the child found wrong, or empty
    int status = 0;
};

// Runs `check` in a child whose controlling terminal is the pty's slave; it
// returns what is wrong, or empty. The child is killed after 10 s.
Child in_session(const Pty& pty, const std::function<std::string(int tty)>& check) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {"no pipe", 0};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        (void)setsid();
        const int tty = open(pty.slave.c_str(), O_RDWR);  // the session's controlling terminal now
        const std::string complaint = tty < 0 ? "cannot open the slave" : check(tty);
        (void)!write(pipe_fds[1], complaint.data(), complaint.size());
        _exit(0);
    }
    close(pipe_fds[1]);
    Child child;
    char buffer[512];
    pollfd p{pipe_fds[0], POLLIN, 0};
    for (int waited = 0; waited < 100 && poll(&p, 1, 100) >= 0;) {
        if ((p.revents & (POLLIN | POLLHUP)) == 0) {
            ++waited;
            continue;
        }
        const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        child.complaint.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipe_fds[0]);
    (void)kill(pid, SIGKILL);  // gone by now, unless it hung
    (void)waitpid(pid, &child.status, 0);
    return child;
}

termios modes_of(int fd) {
    termios t{};
    (void)tcgetattr(fd, &t);
    return t;
}

bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] &&
           a.c_cc[VTIME] == b.c_cc[VTIME];
}

// What each kind of borrow changes, and that giving back restores it all.
TEST(TtyBorrow, SetsItsModesAndGivesThemBack) {
    for (const TtyBorrow::Raw raw : {TtyBorrow::Raw::keys, TtyBorrow::Raw::screen}) {
        const bool screen = raw == TtyBorrow::Raw::screen;
        SCOPED_TRACE(screen ? "screen" : "keys");
        Pty pty;
        ASSERT_FALSE(pty.slave.empty());
        const Child child = in_session(pty, [raw, screen](int tty) -> std::string {
            const termios before = modes_of(tty);
            TtyBorrow borrow(tty, raw);
            if (!borrow.foreground()) return "not in the foreground";
            if (borrow.take() != TtyBorrow::Take::taken) return "not taken";
            const termios t = modes_of(tty);
            if ((t.c_lflag & (ICANON | ECHO)) != 0) return "still canonical or echoing";
            if ((t.c_lflag & ISIG) == 0) return "signals off: Ctrl+C would be no break";
            if (t.c_cc[VMIN] != 0 || t.c_cc[VTIME] != 0) return "reads block";
            if (screen != ((t.c_oflag & OPOST) == 0)) return "output processing not as the kind says";
            if (screen != ((t.c_iflag & (IXON | ICRNL)) == 0)) return "input processing not as the kind says";
            borrow.give_back(TtyBorrow::Restore::after_output);
            if (!same_modes(modes_of(tty), before)) return "not given back as they were";
            if (borrow.taken()) return "still taken";
            return {};
        });
        EXPECT_EQ(child.complaint, "");
    }
}

// A second borrow of the same terminal waits while the first holds it; the
// modes it saves are the terminal's own, not the first's raw ones.
TEST(TtyBorrow, OneAtATime) {
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    const Child child = in_session(pty, [&pty](int tty) -> std::string {
        const termios before = modes_of(tty);
        const int other_tty = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
        TtyBorrow first(tty, TtyBorrow::Raw::screen), second(other_tty, TtyBorrow::Raw::keys);
        if (first.take() != TtyBorrow::Take::taken) return "the first not taken";
        if (second.take() != TtyBorrow::Take::waiting) return "the second did not wait";
        if (!second.claim().holder().empty()) return "the holder, this program, was named: " + second.claim().holder();
        first.give_back(TtyBorrow::Restore::dropping_input);
        if (second.take() != TtyBorrow::Take::taken) return "the second not taken once given back";
        second.give_back(TtyBorrow::Restore::at_once);
        if (!same_modes(modes_of(tty), before)) return "not the terminal's own modes at the end";
        close(other_tty);
        return {};
    });
    EXPECT_EQ(child.complaint, "");
}

// Continued after a stop not seen coming, the shell may have set its own
// modes: the next take sets ours again, the claim still held.
TEST(TtyBorrow, TakesAgainAfterItsModesWereLost) {
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    const Child child = in_session(pty, [](int tty) -> std::string {
        const termios before = modes_of(tty);
        TtyBorrow borrow(tty, TtyBorrow::Raw::keys);
        if (borrow.take() != TtyBorrow::Take::taken) return "not taken";
        (void)tcsetattr(tty, TCSANOW, &before);  // as the shell leaves them
        borrow.lost();
        if (!borrow.claim().held()) return "the claim was let go";
        if (borrow.take() != TtyBorrow::Take::taken) return "not taken again";
        if ((modes_of(tty).c_lflag & ICANON) != 0) return "the modes not set again";
        return {};
    });
    EXPECT_EQ(child.complaint, "");
}

// A signal that ends the program gives the screen back (the leave bytes,
// then what comes before the modes), then the modes, and it dies by it.
TEST(TtyBorrow, ADyingSignalGivesItBack) {
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    // Kept open here too, so that the terminal outlives the child that dies.
    const int kept = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(kept, 0);
    const Child child = in_session(pty, [](int tty) -> std::string {
        install_process_signals();
        TtyBorrow borrow(tty, TtyBorrow::Raw::screen, [](int fd) { (void)!write(fd, "+then", 5); });
        if (borrow.take("bye") != TtyBorrow::Take::taken) return "not taken";
        borrow.set_leave("goodbye");
        (void)raise(SIGTERM);
        return "lived on after SIGTERM";
    });
    EXPECT_EQ(child.complaint, "");
    EXPECT_TRUE(WIFSIGNALED(child.status) && WTERMSIG(child.status) == SIGTERM) << child.status;
    std::string seen;
    char buffer[256];
    pollfd p{pty.master, POLLIN, 0};
    while (poll(&p, 1, 200) > 0 && (p.revents & POLLIN) != 0) {
        const ssize_t n = read(pty.master, buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(seen, "goodbye+then");
    EXPECT_NE(modes_of(kept).c_lflag & ICANON, 0u) << "the modes were not given back";
    close(kept);
}

}  // namespace
