#include "tests/common/process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>

namespace rosette::tests {

namespace {

std::vector<char*> c_strings(std::vector<std::string>& words) {
    std::vector<char*> out;
    for (auto& w : words) out.push_back(w.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

pid_t start_process(const std::vector<std::string>& argv, const std::function<void()>& in_child,
                    const std::vector<std::string>* env) {
    // Made before the fork: the child only sets itself up and executes.
    std::vector<std::string> words = argv, env_words = env ? *env : std::vector<std::string>{};
    std::vector<char*> c_argv = c_strings(words), c_env = c_strings(env_words);
    const pid_t pid = ::fork();
    if (pid == 0) {
        in_child();
        if (env) ::execvpe(c_argv[0], c_argv.data(), c_env.data());
        else ::execvp(c_argv[0], c_argv.data());
        ::_exit(127);
    }
    return pid;
}

int wait_bounded(pid_t pid, int limit_seconds, const char* what, int drain_fd, std::string* drained) {
    int status = 0;
    for (long waited_ms = 0;; waited_ms += 10) {
        // A terminal nobody reads would stop the writer for good.
        char buffer[65536];
        for (ssize_t n; drain_fd >= 0 && (n = ::read(drain_fd, buffer, sizeof buffer)) > 0;)
            drained->append(buffer, static_cast<std::size_t>(n));
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0) {
            ADD_FAILURE() << "waitpid failed for " << what;
            return -1;
        }
        if (waited_ms > limit_seconds * 1000L) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << what << " had not ended after " << limit_seconds << " s: killed";
            return -1;
        }
        ::usleep(10'000);
    }
}

Outcome collect(pid_t pid, int out_fd, int err_fd, int limit_seconds, const char* what) {
    Outcome r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
    std::array<pollfd, 2> fds{{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}}};
    std::array<std::string*, 2> into{&r.out, &r.err};
    int open_pipes = 2;
    while (open_pipes > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ADD_FAILURE() << what << " did not end within " << limit_seconds << " s; killed";
            ::kill(pid, SIGKILL);
            break;
        }
        if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0) break;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                into[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    for (const auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

int exit_status(int wait_status) { return wait_status >= 0 && WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }

}  // namespace rosette::tests
