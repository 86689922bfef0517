#include "host/record/output_file.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The temporary file being written, for the signal handler: at most one at a time.
const char* volatile pending_temp_path = nullptr;

extern "C" void remove_pending_and_reraise(int sig) {
    if (const char* path = pending_temp_path) ::unlink(path);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

void OutputFile::remove_on_signals() {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction action {};
        action.sa_handler = remove_pending_and_reraise;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, nullptr);
    }
}

OutputFile::~OutputFile() {
    if (pending_temp_path == temp_path_.c_str()) pending_temp_path = nullptr;
    if (file_ && !is_stdout_) std::fclose(file_);
    if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
}

void OutputFile::fail(std::string_view what) {
    error_ = std::string{what} + " " + path_ + ": " + std::strerror(errno);
}

bool OutputFile::open(const std::string& path) {
    path_ = path;
    // Through a symbolic link, the file it names is the one replaced.
    std::string target = path;
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        file_ = std::fopen(path.c_str(), "wb");
        if (!file_) fail("cannot write");
        return file_ != nullptr;
    }
    std::string temp = target + ".partial-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        fail("cannot write");
        return false;
    }
    temp_path_ = temp;
    target_path_ = target;
    pending_temp_path = temp_path_.c_str();
    // mkstemp makes the file private; the finished file gets the usual modes.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(fd, 0666 & ~mask);
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        ::close(fd);
        fail("cannot write");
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

bool OutputFile::commit() {
    if (!file_) return false;
    const bool flushed = std::fflush(file_) == 0;
    const bool closed = is_stdout_ || std::fclose(file_) == 0;
    file_ = nullptr;
    if (!flushed || !closed) {
        fail("cannot write");
        return false;
    }
    if (temp_path_.empty()) return true;
    if (::rename(temp_path_.c_str(), target_path_.c_str()) != 0) {
        fail("cannot write");
        return false;
    }
    pending_temp_path = nullptr;
    temp_path_.clear();
    return true;
}
