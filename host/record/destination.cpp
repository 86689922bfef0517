#include "host/record/destination.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <vector>

namespace rosette::record {

namespace {

// As many links as the kernel follows before it says ELOOP.
constexpr int max_links = 40;
// Room for ".partial-<pid>-<n>" and a hash within the usual 255-byte name.
constexpr std::size_t max_kept_base = 200;

// The longest result is 200 + 1 + 8 + 9 = 218 bytes, which leaves 37 of 255 for the pid, the dash
// and the number.
std::string partial_prefix(const std::string& base) {
    if (base.size() <= max_kept_base) return base + ".partial-";
    std::uint32_t hash = 2'166'136'261u;  // FNV-1a: tells apart long names that share a beginning
    for (const char c : base) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16'777'619u;
    char hex[9] = {};
    const auto end = std::to_chars(hex, hex + 8, hash, 16).ptr;
    return base.substr(0, max_kept_base) + "." + std::string(hex, end) + ".partial-";
}

// One more than the highest process number this system gives, or than Linux ever does.
std::uint64_t pid_max() {
    std::uint64_t most = 4'194'304;
    std::ifstream in("/proc/sys/kernel/pid_max");
    if (std::uint64_t v = 0; in >> v && v > 0) most = v;
    return most;
}

// Whether `text` is a number as std::to_string writes it, below `limit`.
bool is_count_below(std::string_view text, std::uint64_t limit) {
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return !text.empty() && ec == std::errc{} && end == text.data() + text.size() &&
           (text.size() == 1 || text[0] != '0') && v < limit;
}

// Whether the name still holds the file open as `fd`.
bool names(int dir_fd, const std::string& name, int fd) {
    struct stat by_name {}, by_fd {};
    return ::fstatat(dir_fd, name.c_str(), &by_name, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &by_fd) == 0 &&
           by_name.st_dev == by_fd.st_dev && by_name.st_ino == by_fd.st_ino;
}

}  // namespace

std::optional<std::string> follow_links(const std::string& path) {
    std::string p = path;
    for (int links = 0;; ++links) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) {
            // A missing file is an answer, not a failure: it may be about to be created.
            if (errno == ENOENT) return p;
            return std::nullopt;
        }
        if (!S_ISLNK(st.st_mode)) return p;
        if (links == max_links) {
            errno = ELOOP;
            return std::nullopt;
        }
        // One byte more than the reported length, so a full buffer shows that the target grew; a
        // link whose size is reported as 0 gets 255.
        std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) == target.size()) {  // it changed while read
            errno = EAGAIN;
            return std::nullopt;
        }
        const std::string to(target.data(), static_cast<std::size_t>(n));
        // A relative target counts from the link's own directory: /a/l pointing to b/c becomes
        // /a/b/c.
        p = to.starts_with('/') ? to : directory_of(p) + "/" + to;
    }
}

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string partial_name(const std::string& base, unsigned n) {
    return partial_prefix(base) + std::to_string(::getpid()) + "-" + std::to_string(n);
}

bool lock_partial(int dir_fd, const std::string& name, int fd) {
    // Where there are no locks (ENOLCK), no clean-up can take one either, so nothing is removed.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    return names(dir_fd, name, fd);
}

void remove_stale_partials(int dir_fd, const std::string& base) {
    const std::string prefix = partial_prefix(base);
    const int list_fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list_fd < 0) return;  // then nothing can be judged there either
    DIR* dir = ::fdopendir(list_fd);
    if (!dir) {
        ::close(list_fd);
        return;
    }
    const std::uint64_t pids = pid_max();
    std::vector<std::string> candidates;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (!name.starts_with(prefix)) continue;
        const std::string_view rest = name.substr(prefix.size());
        const auto dash = rest.find('-');
        if (dash == std::string_view::npos || !is_count_below(rest.substr(0, dash), pids) ||
            !is_count_below(rest.substr(dash + 1), partial_names))
            continue;
        candidates.emplace_back(name);
    }
    ::closedir(dir);
    const auto ours = [](const struct stat& st) {
        return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
    };
    for (const auto& name : candidates) {
        // Judged before it is opened, so that no device or FIFO is, then opened
        // without following a link and judged again by what was opened.
        struct stat st {};
        if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !ours(st)) continue;
        const int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        // A free lock means its writer has gone; the lock is kept until the name is, so no
        // writer can take the file meanwhile, and the name is checked to be that file still.
        if (::fstat(fd, &st) == 0 && ours(st) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && names(dir_fd, name, fd))
            (void)::unlinkat(dir_fd, name.c_str(), 0);
        ::close(fd);
    }
}

}  // namespace rosette::record
