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

StdinKeys::StdinKeys() {
    if (!isatty(STDIN_FILENO)) return;
    tty_.emplace(STDIN_FILENO, TtyBorrow::Raw::keys);
    // A stop gives the terminal back; being continued takes it again.
    (void)catch_as_flag(SIGTSTP);
    (void)catch_as_flag(SIGCONT);
    (void)tty_->take();
}

StdinKeys::~StdinKeys() { restore(); }

void StdinKeys::restore() {
    if (!tty_) return;
    tty_.reset();  // gives the modes back
    release_flag(SIGTSTP);
    release_flag(SIGCONT);
}

void StdinKeys::poll(Keyboard& keyboard) {
    if (tty_) {
        if (take_flag(SIGTSTP)) {
            tty_->give_back(TtyBorrow::Restore::dropping_input);
            raise_default(SIGTSTP);  // returns once continued
        }
        // After a stop (ours or SIGSTOP's) the shell has had the terminal: raw again.
        if (take_flag(SIGCONT)) tty_->lost();
        // A background job may not read the terminal (SIGTTIN).
        if (tty_->take() != TtyBorrow::Take::taken) return;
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
