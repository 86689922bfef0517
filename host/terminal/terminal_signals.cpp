#include "host/terminal/terminal_signals.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <string_view>

namespace {

constexpr std::size_t slot_count = 6;
constexpr std::array<int, slot_count> handled{SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH};
volatile std::sig_atomic_t seen[slot_count] = {};
std::array<struct sigaction, slot_count> previous_handled{};

constexpr std::array<int, 7> crash_signals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGSYS};
std::array<struct sigaction, crash_signals.size()> previous_crash{};
int crash_fd = -1;
termios crash_saved{};
char crash_leave[256];
std::size_t crash_leave_size = 0;
bool crash_answers = false;
volatile std::sig_atomic_t crash_armed = 0;
bool installed = false;

void note(int sig) {
    for (std::size_t i = 0; i < slot_count; ++i) {
        if (handled[i] == sig) seen[i] = 1;
    }
}

// Reads (and drops) what the terminal sends until its attributes answer
// (CSI ? ... c) has come, at most about half a second. Async-signal-safe.
void await_attributes(int fd) {
    constexpr std::string_view query = "\x1b[c";
    (void)!::write(fd, query.data(), query.size());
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

void restore_on_crash(int sig) {
    if (crash_armed) {
        crash_armed = 0;
        // A frame may have been cut off inside a sequence: end it first.
        (void)!::write(crash_fd, end_of_sequence.data(), end_of_sequence.size());
        (void)!::write(crash_fd, crash_leave, crash_leave_size);
        if (crash_answers) await_attributes(crash_fd);
        (void)tcsetattr(crash_fd, TCSAFLUSH, &crash_saved);
    }
    for (std::size_t i = 0; i < crash_signals.size(); ++i) {
        if (crash_signals[i] == sig) (void)sigaction(sig, &previous_crash[i], nullptr);
    }
    // Blocked until this handler returns; then the previous action (a
    // sanitizer's report, or the default death) takes it.
    (void)raise(sig);
}

void set_action(int sig, void (*handler)(int), struct sigaction* previous) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    (void)sigaction(sig, &sa, previous);
}

std::size_t slot(Signal s) { return static_cast<std::size_t>(s); }

}  // namespace

void install_terminal_signals(int tty_fd) {
    crash_fd = tty_fd;
    for (std::size_t i = 0; i < slot_count; ++i) set_action(handled[i], note, &previous_handled[i]);
    for (std::size_t i = 0; i < crash_signals.size(); ++i) set_action(crash_signals[i], restore_on_crash, &previous_crash[i]);
    installed = true;
}

void uninstall_terminal_signals() {
    if (!installed) return;
    installed = false;
    crash_armed = 0;
    for (std::size_t i = 0; i < slot_count; ++i) (void)sigaction(handled[i], &previous_handled[i], nullptr);
    for (std::size_t i = 0; i < crash_signals.size(); ++i) (void)sigaction(crash_signals[i], &previous_crash[i], nullptr);
}

bool take_signal(Signal s) {
    if (!seen[slot(s)]) return false;
    seen[slot(s)] = 0;
    return true;
}

bool signal_waiting(Signal s) { return seen[slot(s)] != 0; }
void mark_signal(Signal s) { seen[slot(s)] = 1; }
int signal_number(Signal s) { return handled[slot(s)]; }

void set_crash_restore(const termios* saved, std::string_view leave, bool answers) {
    crash_armed = 0;
    if (saved == nullptr) return;
    crash_saved = *saved;
    crash_answers = answers;
    crash_leave_size = std::min(leave.size(), sizeof crash_leave);
    std::copy_n(leave.data(), crash_leave_size, crash_leave);
    crash_armed = 1;
}

void stop_now() {
    std::signal(SIGTSTP, SIG_DFL);
    (void)raise(SIGTSTP);
    // Continued: stopping is ours to do again.
    set_action(SIGTSTP, note, nullptr);
}

void die_by_signal(int sig) {
    uninstall_terminal_signals();
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    (void)sigprocmask(SIG_UNBLOCK, &set, nullptr);
    (void)raise(sig);
    std::_Exit(128 + sig);
}
