#include "host/terminal/session/terminal_signals.h"

#include <array>
#include <csignal>

#include "host/common/process_signals.h"

namespace rosette::terminal {

namespace {

constexpr std::array handled{SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH};
bool installed = false;

}  // namespace

void install_terminal_signals() {
    for (const int sig : handled) (void)catch_as_flag(sig);
    installed = true;
}

void uninstall_terminal_signals() {
    if (!installed) return;
    installed = false;
    for (const int sig : handled) release_flag(sig);
}

int signal_number(Signal s) { return handled[static_cast<std::size_t>(s)]; }
bool take_signal(Signal s) { return take_flag(signal_number(s)); }
bool signal_waiting(Signal s) { return flag_waiting(signal_number(s)); }
void mark_signal(Signal s) { mark_flag(signal_number(s)); }

bool break_waiting() {
    return signal_waiting(Signal::interrupt) || signal_waiting(Signal::terminate) || signal_waiting(Signal::hang_up);
}

}  // namespace rosette::terminal
