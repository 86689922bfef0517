#include "host/record/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "host/record/destination.h"

namespace rosette::record {

namespace {

// The partial file being written, for a signal handler: at most one at a
// time, copied so that the handler reads no string that may be moving.
std::array<char, 8192> pending_path{};
volatile sig_atomic_t pending = 0;

void set_pending(const std::string& path) {
    pending = 0;
    if (path.size() >= pending_path.size()) return;  // then too long for the system to create
    std::memcpy(pending_path.data(), path.c_str(), path.size() + 1);
    pending = 1;
}

// Tries `attempt` under successive partial names until one is free.
template <typename Attempt>
bool under_partial_name(const std::string& target, std::string& chosen, Attempt attempt) {
    const std::string dir = directory_of(target), base = base_name(target);
    for (unsigned n = 0; n < 1000; ++n) {
        chosen = dir + "/" + partial_name(base, n);
        set_pending(chosen);  // before it exists: the name holds our process number, so no one else's is lost
        if (attempt(chosen)) return true;
        if (errno != EEXIST) break;
    }
    pending = 0;
    chosen.clear();
    return false;
}

std::string proc_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

void OutputFile::remove_partial() {
    if (pending) (void)::unlink(pending_path.data());
}

OutputFile::~OutputFile() {
    if (file_ && !is_stdout_) std::fclose(file_);
    if (!partial_path_.empty()) {
        pending = 0;
        ::unlink(partial_path_.c_str());
    }
}

void OutputFile::fail(std::string_view what) {
    error_ = std::string{what} + " " + path_ + ": " + std::strerror(errno);
}

bool OutputFile::open(const std::string& path) {
    path_ = path;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return open_directly(path);
    const auto target = follow_links(path);
    if (!target) {
        fail("cannot write");
        return false;
    }
    return open_beside(*target);
}

bool OutputFile::open_directly(const std::string& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ >= 0) file_ = ::fdopen(fd_, "wb");
    if (!file_) {
        fail("cannot write");
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    return file_ != nullptr;
}

bool OutputFile::open_beside(const std::string& target) {
    target_path_ = target;
    struct stat st {};
    target_exists_ = ::stat(target.c_str(), &st) == 0;
    if (!target_exists_ && errno != ENOENT) {
        fail("cannot write");
        return false;
    }
    if (target_exists_) {
        if (!S_ISREG(st.st_mode)) return open_directly(target);
        // Writable as `>` would find it: the same open, for this user, on this file system.
        const int probe = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (probe < 0) {
            fail("cannot write");
            return false;
        }
        ::close(probe);
        if (st.st_nlink > 1) {
            error_ = "cannot write " + path_ + ": it has other hard links, which a new file would part from it";
            return false;
        }
    }
    const std::string dir = directory_of(target);
    remove_stale_partials(dir, base_name(target));
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd_ >= 0 && ::access(proc_path(fd_).c_str(), F_OK) == 0) {
        unnamed_ = true;
    } else if (fd_ >= 0 || errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        // No O_TMPFILE on this file system (or no /proc to link it by): a partial name.
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!under_partial_name(target, partial_path_, [&](const std::string& p) {
                fd_ = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
                return fd_ >= 0;
            })) {
            fail("cannot write");
            return false;
        }
    } else {
        fail("cannot write");
        return false;
    }
    if (target_exists_) {
        // The owner only where permitted (root, or a group of our own); the mode after, as chown clears set-id bits.
        if (::fchown(fd_, st.st_uid, st.st_gid) != 0 && ::fchown(fd_, static_cast<uid_t>(-1), st.st_gid) != 0) {
            // Neither may be given: the file stays this user's, as `>` would leave a new one.
        }
        (void)::fchmod(fd_, st.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        (void)::fchmod(fd_, 0666 & ~mask);
    }
    file_ = ::fdopen(fd_, "wb");
    if (!file_) {
        fail("cannot write");
        ::close(fd_);
        fd_ = -1;
    }
    return file_ != nullptr;
}

bool OutputFile::open_stdout() {
    path_ = "standard output";
    file_ = stdout;
    is_stdout_ = true;
    return true;
}

bool OutputFile::write(const void* data, std::size_t size) {
    if (!file_) return false;
    if (std::fwrite(data, 1, size, file_) == size) return true;
    fail("cannot write");
    return false;
}

bool OutputFile::link_into_place() {
    const std::string proc = proc_path(fd_);
    const auto link_as = [&](const std::string& name) {
        return ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    };
    if (!target_exists_ && link_as(target_path_)) return true;
    if (!target_exists_ && errno != EEXIST) return false;
    // A name can only be replaced by renaming onto it: linked under a partial name first.
    std::string partial;
    if (!under_partial_name(target_path_, partial, link_as)) return false;
    const bool renamed = ::rename(partial.c_str(), target_path_.c_str()) == 0;
    const int saved = errno;
    if (!renamed) ::unlink(partial.c_str());
    pending = 0;
    errno = saved;
    return renamed;
}

bool OutputFile::commit() {
    if (!file_) return false;
    const bool flushed = std::fflush(file_) == 0;
    if (is_stdout_) {
        file_ = nullptr;
        if (!flushed) fail("cannot write");
        return flushed;
    }
    bool ok = flushed;
    if (ok && unnamed_) ok = link_into_place();  // while the descriptor still names it
    if (!ok) fail("cannot write");
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    fd_ = -1;
    if (ok && !closed) {
        fail("cannot write");
        ok = false;
    }
    if (ok && !partial_path_.empty()) {
        ok = ::rename(partial_path_.c_str(), target_path_.c_str()) == 0;
        if (!ok) fail("cannot write");
    }
    if (ok) {
        pending = 0;
        partial_path_.clear();
    }
    return ok;
}

}  // namespace rosette::record
