#include "host/common/stdin_keys.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

#include "host/common/keystroke.h"
#include "host/common/process_signals.h"
#include "host/common/scan_codes.h"

namespace rosette {

namespace {

// The modes to give back if a signal ends the program while the terminal is raw.
termios saved_for_signal{};
volatile sig_atomic_t raw_for_signal = 0;

void restore_for_signal() {
    if (raw_for_signal) (void)tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_for_signal);
    raw_for_signal = 0;
}

}  // namespace

StdinKeys::StdinKeys() {
    if (!isatty(STDIN_FILENO)) return;
    terminal_ = true;
    (void)add_leave_action(restore_for_signal);
    // A stop gives the terminal back; being continued takes it again.
    (void)catch_as_flag(SIGTSTP);
    (void)catch_as_flag(SIGCONT);
    take_raw();
}

StdinKeys::~StdinKeys() { restore(); }

bool StdinKeys::foreground() const { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

void StdinKeys::take_raw() {
    // A background job that changed the modes would be stopped (SIGTTOU), and they are not its to change.
    if (raw_ || !foreground() || !claim_.claim(STDIN_FILENO)) return;
    // Read once claimed: before, they may be another rosette's raw modes.
    if (!have_saved_) {
        if (tcgetattr(STDIN_FILENO, &saved_) != 0) {
            claim_.release();
            return;
        }
        have_saved_ = true;
        saved_for_signal = saved_;
    }
    termios raw = saved_;
    // Signals stay on, so Ctrl+C is still a break.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    raw_for_signal = 1;
    raw_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    if (!raw_) {
        raw_for_signal = 0;
        claim_.release();
    }
}

void StdinKeys::give_back() {
    if (!raw_) return;
    raw_ = false;
    raw_for_signal = 0;
    (void)tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    claim_.release();
}

void StdinKeys::restore() {
    if (!terminal_) return;
    terminal_ = false;
    give_back();
    remove_leave_action(restore_for_signal);
    release_flag(SIGTSTP);
    release_flag(SIGCONT);
}

void StdinKeys::poll(Keyboard& keyboard) {
    if (terminal_) {
        if (take_flag(SIGTSTP)) {
            give_back();
            raise_default(SIGTSTP);  // returns once continued
        }
        // After a stop (ours or SIGSTOP's) the shell has had the terminal: raw again.
        if (take_flag(SIGCONT)) {
            raw_ = false;
            raw_for_signal = 0;
        }
        take_raw();
        if (!raw_) return;  // a background job may not read the terminal (SIGTTIN)
    }
    if (at_end_) return;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP)) != 0) {
        std::array<std::uint8_t, 64> bytes{};
        const ssize_t n = ::read(STDIN_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            at_end_ = true;  // no more keys will come; the program runs until a break
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            const std::uint8_t c = bytes[static_cast<std::size_t>(i)];
            type_keystroke(keyboard, Keystroke{c, scan_code_for_ascii(c)});
        }
    }
}

}  // namespace rosette
