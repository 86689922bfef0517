#include "host/common/process_signals.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <vector>

namespace rosette {

namespace {

enum class Use : unsigned char { untouched, leave, flag, ignore };

constexpr int signal_limit = NSIG;
constexpr std::size_t max_actions = 8;

struct StartState {
    std::array<struct sigaction, signal_limit> action{};  // as found at start: SIG_DFL, SIG_IGN or a sanitizer's
    std::vector<int> terminating;
};

// Taken once, before anything here changes a disposition.
const StartState& at_start() {
    static const StartState state = [] {
        StartState s;
        for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV,
                              SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
#ifdef SIGSTKFLT
                              SIGSTKFLT,
#endif
                              SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
                              SIGPWR,
#endif
                              SIGSYS}) {
            s.terminating.push_back(sig);
        }
        for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) s.terminating.push_back(sig);
        for (int sig = 1; sig < signal_limit; ++sig) (void)sigaction(sig, nullptr, &s.action[static_cast<std::size_t>(sig)]);
        return s;
    }();
    return state;
}

std::array<Use, signal_limit> use{};             // what install and the flags chose
std::array<Use, signal_limit> installed_use{};   // what install chose, for release_flag
volatile sig_atomic_t seen[signal_limit] = {};
std::array<std::atomic<LeaveAction>, max_actions> actions{};
enum class Leaving : int { not_yet, running, done };
std::atomic<Leaving> leaving{Leaving::not_yet};

bool valid(int sig) { return sig > 0 && sig < signal_limit; }
std::size_t at(int sig) { return static_cast<std::size_t>(sig); }

bool is_terminating(int sig) {
    const auto& t = at_start().terminating;
    return std::find(t.begin(), t.end(), sig) != t.end();
}

// Once. A second dying signal can only come on another thread (the first
// blocks them): it waits, a bounded while, for the first to finish, so that
// the process does not end with the terminal half given back.
void run_leave_actions() {
    Leaving expected = Leaving::not_yet;
    if (!leaving.compare_exchange_strong(expected, Leaving::running)) {
        const timespec tick{0, 1'000'000};
        for (int waited_ms = 0; leaving.load() != Leaving::done && waited_ms < 5000; ++waited_ms) (void)nanosleep(&tick, nullptr);
        return;
    }
    for (std::size_t i = max_actions; i-- > 0;) {
        if (const LeaveAction a = actions[i].load()) a();
    }
    leaving.store(Leaving::done);
}

// The action a death takes: a sanitizer's report where one was installed, else the default.
void restore_start_action(int sig) {
    struct sigaction a = at_start().action[at(sig)];
    if (a.sa_handler == SIG_IGN) a.sa_handler = SIG_DFL;
    (void)sigaction(sig, &a, nullptr);
}

extern "C" void on_flag(int sig) {
    if (valid(sig)) seen[at(sig)] = 1;
}

extern "C" void on_leave(int sig) {
    run_leave_actions();
    restore_start_action(sig);
    // Blocked until this handler returns; then the restored action takes it.
    (void)raise(sig);
}

void apply(int sig, Use u) {
    use[at(sig)] = u;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    switch (u) {
    case Use::untouched: sa = at_start().action[at(sig)]; break;
    case Use::ignore: sa.sa_handler = SIG_IGN; break;
    case Use::flag:
        sa.sa_handler = on_flag;
        sa.sa_flags = SA_RESTART;
        break;
    case Use::leave:
        sa.sa_handler = on_leave;
        // No second dying signal interrupts the leave actions.
        for (const int t : at_start().terminating) sigaddset(&sa.sa_mask, t);
        break;
    }
    (void)sigaction(sig, &sa, nullptr);
}

}  // namespace

void install_process_signals(std::span<const int> ignored) {
    for (const int sig : at_start().terminating) {
        if (ignored_at_start(sig)) continue;
        const bool ignore = std::find(ignored.begin(), ignored.end(), sig) != ignored.end();
        installed_use[at(sig)] = ignore ? Use::ignore : Use::leave;
        if (use[at(sig)] != Use::flag) apply(sig, installed_use[at(sig)]);
    }
}

bool ignored_at_start(int sig) { return valid(sig) && at_start().action[at(sig)].sa_handler == SIG_IGN; }

bool catch_as_flag(int sig) {
    // An ignored resize or continue tells nothing; an ignored stop is kept, as a job without job control has it.
    if (!valid(sig) || (ignored_at_start(sig) && (is_terminating(sig) || sig == SIGTSTP))) return false;
    if (use[at(sig)] != Use::flag) apply(sig, Use::flag);
    return true;
}

void release_flag(int sig) {
    if (!valid(sig) || use[at(sig)] != Use::flag) return;
    apply(sig, installed_use[at(sig)]);
}

bool take_flag(int sig) {
    if (!valid(sig) || !seen[at(sig)]) return false;
    seen[at(sig)] = 0;
    return true;
}

bool flag_waiting(int sig) { return valid(sig) && seen[at(sig)] != 0; }

void mark_flag(int sig) {
    if (valid(sig)) seen[at(sig)] = 1;
}

bool add_leave_action(LeaveAction action) {
    for (auto& slot : actions) {
        LeaveAction empty = nullptr;
        if (slot.compare_exchange_strong(empty, action)) return true;
    }
    return false;
}

void remove_leave_action(LeaveAction action) {
    for (auto& slot : actions) {
        LeaveAction expected = action;
        (void)slot.compare_exchange_strong(expected, nullptr);
    }
}

void raise_default(int sig) {
    if (!valid(sig)) return;
    if (is_terminating(sig)) die_of_signal(sig);
    const Use before = use[at(sig)];
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    (void)sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    (void)sigprocmask(SIG_UNBLOCK, &set, nullptr);
    (void)raise(sig);
    // Continued (or the default was to ignore): ours again.
    if (before != Use::untouched) apply(sig, before);
}

void die_of_signal(int sig) {
    sigset_t all;
    sigemptyset(&all);
    for (const int t : at_start().terminating) sigaddset(&all, t);
    (void)sigprocmask(SIG_BLOCK, &all, nullptr);
    run_leave_actions();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    (void)sigaction(sig, &dfl, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    (void)sigprocmask(SIG_UNBLOCK, &one, nullptr);
    (void)raise(sig);
    std::_Exit(128 + sig);
}

}  // namespace rosette
