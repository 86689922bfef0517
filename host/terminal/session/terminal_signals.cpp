#include "host/terminal/session/terminal_signals.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <string_view>

#include "host/common/process_signals.h"
#include "host/terminal/encoders/sequences.h"

namespace rosette::terminal {

namespace {

constexpr std::array handled{SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH};

int crash_fd = -1;
termios crash_saved{};
char crash_leave[256];
std::size_t crash_leave_size = 0;
volatile std::sig_atomic_t crash_armed = 0;
bool installed = false;

// Reads (and drops) what the terminal sends until its attributes answer
// (CSI ? ... c) has come, at most about half a second. Async-signal-safe.
void await_attributes(int fd) {
    (void)!::write(fd, seq::attributes_query.data(), seq::attributes_query.size());
    int matched = 0;  // of ESC [ ?, then parameters until 'c'
    for (int waits = 0; waits < 50;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) {
            ++waits;
            continue;
        }
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (matched == 3 && c == 'c') return;
            if (matched == 3 && ((c >= '0' && c <= '9') || c == ';')) continue;
            matched = c == '\x1b' ? 1 : (matched == 1 && c == '[') ? 2 : (matched == 2 && c == '?') ? 3 : 0;
        }
    }
}

// The leave action: runs on any signal that ends the program while the
// terminal is ours, and on a death the display did not give back first (a
// hang-up that was only a signal, the terminal still there).
void restore_terminal() {
    if (!crash_armed) return;
    crash_armed = 0;
    if (tcgetpgrp(crash_fd) != getpgrp()) return;  // moved to the background: not ours to touch now
    // A frame may have been cut off inside a sequence: end it first.
    (void)!::write(crash_fd, seq::end_of_sequence.data(), seq::end_of_sequence.size());
    (void)!::write(crash_fd, crash_leave, crash_leave_size);
    // Answers to the start-up queries may still be on their way even from a
    // terminal that has not answered yet: it is asked for its attributes
    // either way, which comes after them all.
    await_attributes(crash_fd);
    (void)tcsetattr(crash_fd, TCSAFLUSH, &crash_saved);
}

int number(Signal s) { return handled[static_cast<std::size_t>(s)]; }

}  // namespace

void install_terminal_signals(int tty_fd) {
    crash_fd = tty_fd;
    for (const int sig : handled) (void)catch_as_flag(sig);
    (void)add_leave_action(restore_terminal);
    installed = true;
}

void uninstall_terminal_signals() {
    if (!installed) return;
    installed = false;
    crash_armed = 0;
    remove_leave_action(restore_terminal);
    for (const int sig : handled) release_flag(sig);
}

bool take_signal(Signal s) { return take_flag(number(s)); }
bool signal_waiting(Signal s) { return flag_waiting(number(s)); }
void mark_signal(Signal s) { mark_flag(number(s)); }
int signal_number(Signal s) { return number(s); }

void set_crash_restore(const termios* saved, std::string_view leave) {
    crash_armed = 0;
    if (saved == nullptr) return;
    crash_saved = *saved;
    crash_leave_size = std::min(leave.size(), sizeof crash_leave);
    std::copy_n(leave.data(), crash_leave_size, crash_leave);
    crash_armed = 1;
}

void stop_now() { raise_default(SIGTSTP); }

void die_by_signal(int sig) { die_of_signal(sig); }

}  // namespace rosette::terminal
