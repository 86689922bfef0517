#include "host/common/terminal_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace rosette {

namespace {

bool names_device(const std::string& path, dev_t device) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device;
}

// The terminal's own device node: /dev/tty, which a display opens, is one
// node for every terminal, so a lock on it would be shared by all.
std::string device_node(int tty_fd) {
    unsigned int encoded = 0;
    if (ioctl(tty_fd, TIOCGDEV, &encoded) != 0) return {};
    const dev_t device = makedev((encoded >> 8) & 0xFFF, (encoded & 0xFF) | ((encoded >> 12) & 0xFFF00));
    for (int fd = 0; fd <= 2; ++fd) {
        char link[256];
        const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
        if (n > 0 && names_device(std::string(link, static_cast<std::size_t>(n)), device))
            return std::string(link, static_cast<std::size_t>(n));
    }
    const unsigned int major_number = major(device), minor_number = minor(device);
    for (const std::string& path : {"/dev/pts/" + std::to_string((major_number - 136) * 256 + minor_number),
                                    "/dev/tty" + std::to_string(minor_number)}) {
        if (names_device(path, device)) return path;
    }
    return {};
}

}  // namespace

TerminalClaim::~TerminalClaim() {
    if (lock_fd_ >= 0) (void)close(lock_fd_);
}

bool TerminalClaim::claim(int tty_fd) {
    if (held_) return true;
    if (!looked_) {
        looked_ = true;
        const std::string node = device_node(tty_fd);
        if (!node.empty()) lock_fd_ = open(node.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    if (lock_fd_ < 0) return true;
    if (flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) {
        held_ = true;
        return true;
    }
    return errno != EWOULDBLOCK;  // a device that takes no locks cannot be shared out either
}

void TerminalClaim::release() {
    if (!held_) return;
    held_ = false;
    (void)flock(lock_fd_, LOCK_UN);
}

}  // namespace rosette
