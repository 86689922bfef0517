#include "host/common/stdin_keys.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

#include "host/common/scan_codes.h"

namespace {

// The modes to give back if a signal ends the program while the terminal is raw.
termios saved_for_signal{};
volatile sig_atomic_t raw_for_signal = 0;

void restore_and_die(int sig) {
    if (raw_for_signal) (void)tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_for_signal);
    std::signal(sig, SIG_DFL);
    (void)raise(sig);
}

constexpr std::array fatal_signals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

StdinKeys::StdinKeys() {
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
        termios raw = saved_;
        // Signals stay on, so Ctrl+C is still a break.
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        saved_for_signal = saved_;
        raw_for_signal = 1;
        for (const int sig : fatal_signals) std::signal(sig, restore_and_die);
        raw_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
}

StdinKeys::~StdinKeys() { restore(); }

void StdinKeys::restore() {
    if (!raw_) return;
    raw_ = false;
    raw_for_signal = 0;
    (void)tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
}

void StdinKeys::poll(DosConsole& dos) {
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
            (void)dos.type_key(c, scan_code_for_ascii(c));
        }
    }
}
