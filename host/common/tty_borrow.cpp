#include "host/common/tty_borrow.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>

#include "host/common/process_signals.h"

namespace rosette {

namespace {

// What a dying signal gives back, one slot a borrow: a leave action takes
// no argument, so each slot has its own.
struct Slot {
    bool used = false;
    int fd = -1;
    termios saved{};
    char leave[512]{};
    std::size_t leave_size = 0;
    TtyBorrow::BeforeModes before_modes = nullptr;
    volatile std::sig_atomic_t armed = 0;
};
std::array<Slot, 2> slots;

template <std::size_t N>
void restore_slot() {
    Slot& s = slots[N];
    if (!s.armed) return;
    s.armed = 0;
    if (tcgetpgrp(s.fd) != getpgrp()) return;  // moved to the background: not ours to touch now
    (void)!::write(s.fd, s.leave, s.leave_size);
    if (s.before_modes != nullptr) s.before_modes(s.fd);
    (void)tcsetattr(s.fd, TCSAFLUSH, &s.saved);
}
constexpr std::array<LeaveAction, 2> restores{restore_slot<0>, restore_slot<1>};

termios raw_modes(termios modes, TtyBorrow::Raw raw) {
    // Signals stay on, so Ctrl+C and Ctrl+Z are still a break and a stop.
    modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    if (raw == TtyBorrow::Raw::screen) {
        modes.c_lflag &= static_cast<tcflag_t>(~IEXTEN);
        modes.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR));
        // Frames carry no line ends to translate (the one line feed, scrolling
        // the main screen, is at column 0): without output processing the
        // kernel passes them on whole instead of looking at every byte.
        modes.c_oflag &= static_cast<tcflag_t>(~OPOST);
    }
    modes.c_cc[VMIN] = 0;
    modes.c_cc[VTIME] = 0;
    return modes;
}

}  // namespace

TtyBorrow::TtyBorrow(int fd, Raw raw, BeforeModes before_modes) : fd_(fd), raw_(raw), slot_(-1) {
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].used) continue;
        slots[i] = Slot{};
        slots[i].used = true;
        slots[i].fd = fd;
        slots[i].before_modes = before_modes;
        slot_ = static_cast<int>(i);
        (void)add_leave_action(restores[i]);
        break;
    }
}

TtyBorrow::~TtyBorrow() {
    give_back(Restore::dropping_input);
    if (slot_ < 0) return;
    remove_leave_action(restores[static_cast<std::size_t>(slot_)]);
    slots[static_cast<std::size_t>(slot_)].used = false;
}

bool TtyBorrow::foreground() const { return tcgetpgrp(fd_) == getpgrp(); }

TtyBorrow::Take TtyBorrow::take(std::string_view leave) {
    if (taken_) return Take::taken;
    // A background job that changed the modes would be stopped (SIGTTOU), and they are not its to change.
    if (!foreground()) return Take::refused;
    if (!claim_.claim(fd_)) return Take::waiting;
    if (!saved_) {
        termios modes{};
        if (tcgetattr(fd_, &modes) != 0) {
            claim_.release();
            return Take::gone;
        }
        saved_ = modes;
    }
    const termios raw = raw_modes(*saved_, raw_);
    arm(leave);
    if (tcsetattr(fd_, TCSANOW, &raw) != 0) {
        lost();
        claim_.release();
        return Take::refused;
    }
    taken_ = true;
    return Take::taken;
}

void TtyBorrow::set_leave(std::string_view leave) {
    if (taken_) arm(leave);
}

void TtyBorrow::arm(std::string_view leave) {
    if (slot_ < 0) return;
    Slot& s = slots[static_cast<std::size_t>(slot_)];
    s.armed = 0;
    s.saved = *saved_;
    s.leave_size = std::min(leave.size(), sizeof s.leave);
    std::copy_n(leave.data(), s.leave_size, s.leave);
    s.armed = 1;
}

void TtyBorrow::lost() {
    taken_ = false;
    if (slot_ >= 0) slots[static_cast<std::size_t>(slot_)].armed = 0;
}

void TtyBorrow::give_back(Restore how) {
    if (!taken_ && !claim_.held()) return;
    if (taken_ && saved_) {
        switch (how) {
        case Restore::after_output: (void)tcsetattr(fd_, TCSADRAIN, &*saved_); break;
        case Restore::dropping_input: (void)tcsetattr(fd_, TCSAFLUSH, &*saved_); break;
        case Restore::at_once:
            (void)tcflush(fd_, TCIFLUSH);
            (void)tcsetattr(fd_, TCSANOW, &*saved_);
            break;
        case Restore::untouched: break;
        }
    }
    lost();
    claim_.release();
}

}  // namespace rosette
