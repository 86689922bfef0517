#include "host/common/terminal_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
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
        node_ = device_node(tty_fd);
        if (!node_.empty()) lock_fd_ = open(node_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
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

std::string TerminalClaim::holder() const {
    struct stat st {};
    if (lock_fd_ < 0 || fstat(lock_fd_, &st) != 0) return "another program";
    // Each line: "1: FLOCK  ADVISORY  WRITE 4242 00:19:6 0 EOF", the file as major:minor:inode (hex, hex, decimal);
    // lines of programs waiting for a lock begin "1: ->".
    char file[64];
    std::snprintf(file, sizeof file, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev), static_cast<unsigned long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        char kind[16], mode[16], access[16], where[64];
        long pid = 0;
        if (line.find("->") != std::string::npos ||
            std::sscanf(line.c_str(), "%*d: %15s %15s %15s %ld %63s", kind, mode, access, &pid, where) != 5 || where != std::string(file)) {
            continue;
        }
        const std::string described = std::string(kind) == "FLOCK" ? "flock" : kind;
        if (pid <= 0) return "another program (" + described + ", in another PID namespace)";
        // Another rosette shows its own picture there: not a thing to talk over.
        char self[4096], other[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        const ssize_t m = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), other, sizeof other - 1);
        if (n > 0 && n == m && std::string_view(self, static_cast<std::size_t>(n)) == std::string_view(other, static_cast<std::size_t>(m))) return {};
        std::string name;
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::getline(comm, name);
        return (name.empty() ? "another program" : name) + " (" + described + ", PID " + std::to_string(pid) + ")";
    }
    return "another program";
}

}  // namespace rosette
