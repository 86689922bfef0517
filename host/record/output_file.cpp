#include "host/record/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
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
std::array<char, 256> pending_name{};
volatile sig_atomic_t pending_dir_fd = -1;

void set_pending(int dir_fd, const std::string& name) {
    pending_dir_fd = -1;
    if (name.size() >= pending_name.size()) return;  // then too long for the system to create
    std::memcpy(pending_name.data(), name.c_str(), name.size() + 1);
    pending_dir_fd = dir_fd;
}

std::string proc_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Tries `attempt` under successive partial names until one is free and
// locked by us; `chosen` is then that name.
template <typename Attempt>
bool under_partial_name(int dir_fd, const std::string& base, std::string& chosen, Attempt attempt) {
    for (unsigned n = 0; n < partial_names; ++n) {
        chosen = partial_name(base, n);
        // Only once it is ours: the same name may be another's, made by a process
        // of the same number in another PID namespace.
        if (attempt(chosen)) {
            set_pending(dir_fd, chosen);
            return true;
        }
        if (errno != EEXIST) break;
    }
    chosen.clear();
    return false;
}

mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

void OutputFile::remove_partial() {
    if (pending_dir_fd >= 0) (void)::unlinkat(pending_dir_fd, pending_name.data(), 0);
}

OutputFile::~OutputFile() {
    if (file_ && !is_stdout_) std::fclose(file_);
    if (!partial_name_.empty()) {
        pending_dir_fd = -1;
        (void)::unlinkat(dir_fd_, partial_name_.c_str(), 0);
    }
    if (dir_fd_ >= 0) ::close(dir_fd_);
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
    dir_ = directory_of(target);
    base_ = base_name(target);
    // Every later step goes by this descriptor, never by the path again:
    // a directory renamed away and replaced by a link takes the file with it.
    const int dir_fd = ::open(dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) {
        fail("cannot write");
        return false;
    }
    struct stat st {};
    const bool exists = ::fstatat(dir_fd, base_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) {
        fail("cannot write");
        ::close(dir_fd);
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        ::close(dir_fd);
        if (S_ISLNK(st.st_mode)) {  // made a link since its links were followed
            error_ = "cannot write " + path_ + ": it changed while it was being opened";
            return false;
        }
        return open_directly(target);
    }
    if (exists) {
        // Writable as `>` would find it: the same open, for this user, on this file system.
        const int probe =
            ::openat(dir_fd, base_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
        if (probe < 0) {
            fail("cannot write");
            ::close(dir_fd);
            return false;
        }
        ::close(probe);
        if (st.st_nlink > 1) {
            error_ = "cannot write " + path_ + ": it has other hard links, which a new file would part from it";
            ::close(dir_fd);
            return false;
        }
    }
    dir_fd_ = dir_fd;
    remove_stale_partials(dir_fd_, base_);
    fd_ = ::openat(dir_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd_ >= 0 && ::access(proc_path(fd_).c_str(), F_OK) == 0) {
        unnamed_ = true;
        (void)::flock(fd_, LOCK_EX);  // no one else can reach it before it has a name
    } else if (fd_ >= 0 || errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        // No O_TMPFILE on this file system (or no /proc to link it by): a partial name.
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!create_partial()) return false;
    } else {
        fail("cannot write");
        return false;
    }
    file_ = ::fdopen(fd_, "wb");
    if (!file_) {
        fail("cannot write");
        ::close(fd_);
        fd_ = -1;
    }
    patch_fd_ = fd_;
    return file_ != nullptr;
}

bool OutputFile::create_partial() {
    const bool created = under_partial_name(dir_fd_, base_, partial_name_, [&](const std::string& name) {
        fd_ = ::openat(dir_fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) return false;
        if (lock_partial(dir_fd_, name, fd_)) return true;
        // Removed by another recording's clean-up before it was locked: on to the next name.
        ::close(fd_);
        fd_ = -1;
        errno = EEXIST;
        return false;
    });
    if (created) return true;
    struct stat dir {};
    if (errno == ENOENT && ::fstat(dir_fd_, &dir) == 0 && dir.st_nlink > 0) {
        // As in /proc: the directory is there but makes no files (a plain ENOENT would say it is missing).
        error_ = "cannot write " + path_ + ": " + dir_ +
                 " takes no new files, and a recording is written as a new file that then replaces it";
    } else {
        error_ = "cannot write " + path_ + ": cannot make a file in " + dir_ + ": " + std::strerror(errno);
    }
    return false;
}

bool OutputFile::open_stdout() {
    path_ = "standard output";
    file_ = stdout;
    is_stdout_ = true;
    struct stat st {};
    const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
    const off_t at = ::lseek(STDOUT_FILENO, 0, SEEK_CUR);
    // pwrite on an O_APPEND descriptor appends, whatever the offset.
    if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 && !(flags & O_APPEND) && at >= 0) {
        patch_fd_ = STDOUT_FILENO;
        patch_base_ = at;
    }
    return true;
}

bool OutputFile::write(const void* data, std::size_t size) {
    if (!file_) return false;
    if (std::fwrite(data, 1, size, file_) == size) return true;
    fail("cannot write");
    return false;
}

bool OutputFile::patch(std::uint64_t offset, const void* data, std::size_t size) {
    if (!can_patch()) return false;
    if (std::fflush(file_) == 0 &&
        ::pwrite(patch_fd_, data, size, patch_base_ + static_cast<off_t>(offset)) == static_cast<ssize_t>(size))
        return true;
    fail("cannot write");
    return false;
}

// The mode and owner of the file it replaces, or a new file's; never wider:
// no set-id bits, and no group's bits for a group it could not keep.
bool OutputFile::set_owner_and_mode(int fd, bool replacing, const struct ::stat& replaced) {
    mode_t mode = replacing ? replaced.st_mode & 0777 : new_file_mode();
    if (replacing && ::fchown(fd, replaced.st_uid, replaced.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid) != 0)
        mode &= ~mode_t{070};
    return ::fchmod(fd, mode) == 0;
}

bool OutputFile::link_as_partial(int fd) {
    const std::string proc = proc_path(fd);
    return under_partial_name(dir_fd_, base_, partial_name_, [&](const std::string& name) {
        return ::linkat(AT_FDCWD, proc.c_str(), dir_fd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    });
}

// Takes its name from what that name holds now, in the directory resolved
// at the start: a file renamed or linked there since is what it replaces,
// and a link or a directory there now is refused rather than followed.
bool OutputFile::put_into_place(int fd) {
    for (int tries = 0; tries < 3; ++tries) {
        struct stat st {};
        const bool replacing = ::fstatat(dir_fd_, base_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!replacing && errno != ENOENT) return false;
        if (replacing && !S_ISREG(st.st_mode)) {
            error_ = "cannot write " + path_ + ": it was replaced while recording by something not a plain file";
            return false;
        }
        if (replacing && st.st_nlink > 1) {
            error_ = "cannot write " + path_ + ": it has other hard links, which a new file would part from it";
            return false;
        }
        if (!set_owner_and_mode(fd, replacing, st)) return false;
        if (unnamed_ && !replacing) {
            if (::linkat(AT_FDCWD, proc_path(fd).c_str(), dir_fd_, base_.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return true;
            if (errno == EEXIST) continue;  // made meanwhile: judged again
            return false;
        }
        // A name can only be replaced by renaming onto it: linked under a partial name first.
        if (unnamed_ && partial_name_.empty() && !link_as_partial(fd)) return false;
        const unsigned flags = replacing ? 0 : RENAME_NOREPLACE;
        int renamed = ::renameat2(dir_fd_, partial_name_.c_str(), dir_fd_, base_.c_str(), flags);
        if (renamed != 0 && errno == EINVAL && flags != 0)  // a file system without it
            renamed = ::renameat(dir_fd_, partial_name_.c_str(), dir_fd_, base_.c_str());
        if (renamed == 0) {
            pending_dir_fd = -1;
            partial_name_.clear();
            return true;
        }
        if (errno != EEXIST) return false;
    }
    errno = EAGAIN;
    return false;
}

bool OutputFile::commit() {
    if (!file_) return false;
    const bool flushed = std::fflush(file_) == 0;
    if (is_stdout_) {
        file_ = nullptr;
        if (!flushed) fail("cannot write");
        return flushed;
    }
    // A second descriptor keeps the file and its lock while the first is
    // closed, so that a write error that only the close reports comes first.
    const int kept = dir_fd_ >= 0 && flushed ? ::fcntl(fd_, F_DUPFD_CLOEXEC, 0) : -1;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    fd_ = patch_fd_ = -1;
    bool ok = flushed && closed;
    if (!ok) fail("cannot write");
    if (ok && dir_fd_ >= 0) {
        ok = kept >= 0 && put_into_place(kept);
        if (!ok && error_.empty()) fail("cannot write");
    }
    if (kept >= 0) ::close(kept);
    return ok;
}

}  // namespace rosette::record
