// Starts rosette as a shell or a parent might leave it: some signals ignored,
// some standard fds closed, or two started at once in one process group (a
// shell without job control running `rosette & rosette`). Read from the
// environment, so that the sessions of the pty and window tests can run it
// in rosette's place; the variables are removed before rosette starts.
//   LAUNCH_IGNORE=2,15  signals set to SIG_IGN
//   LAUNCH_CLOSE=0,1    fds closed
//   LAUNCH_TWICE=1      two rosettes; exits 10 if both ended with 10, else 1,
//                       and says on standard error how each ended
//   LAUNCH_FLOCK=PATH   another program ("lock-holder") holds a flock on the
//                       terminal's device from before rosette starts until
//                       PATH exists (or rosette ends)

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::vector<int> numbers(const char* name) {
    std::vector<int> out;
    const char* text = std::getenv(name);
    if (text == nullptr) return out;
    std::string s(text);
    for (std::size_t at = 0; at < s.size();) {
        std::size_t end = s.find(',', at);
        if (end == std::string::npos) end = s.size();
        out.push_back(std::stoi(s.substr(at, end - at)));
        at = end + 1;
    }
    return out;
}

[[noreturn]] void run_rosette() {
    char* argv[] = {const_cast<char*>(ROSETTE_REAL_BINARY), nullptr};
    execve(argv[0], argv, environ);
    std::perror("launch: rosette");
    _exit(127);
}

std::string described(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "?";
}

// Returns once the lock is held by a child of this process, which lets it go
// when the file appears or this process (rosette, by then) ends.
void hold_terminal_lock(const char* release_path) {
    int ready[2];
    if (pipe(ready) != 0) return;
    if (fork() == 0) {
        (void)prctl(PR_SET_NAME, "lock-holder");
        (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
        const char* tty = ttyname(STDIN_FILENO);
        const int fd = tty != nullptr ? open(tty, O_RDONLY | O_NOCTTY) : -1;
        if (fd >= 0) (void)flock(fd, LOCK_EX);
        (void)!write(ready[1], "x", 1);
        struct stat st {};
        for (int waits = 0; waits < 12000 && stat(release_path, &st) != 0; ++waits) usleep(10000);  // at most 2 min
        _exit(0);
    }
    char c = 0;
    (void)!read(ready[0], &c, 1);
    close(ready[0]);
    close(ready[1]);
}

}  // namespace

int main() {
    const std::vector<int> ignored = numbers("LAUNCH_IGNORE"), closed = numbers("LAUNCH_CLOSE");
    const bool twice = std::getenv("LAUNCH_TWICE") != nullptr;
    const std::string lock_release = std::getenv("LAUNCH_FLOCK") != nullptr ? std::getenv("LAUNCH_FLOCK") : "";
    for (const char* name : {"LAUNCH_IGNORE", "LAUNCH_CLOSE", "LAUNCH_TWICE", "LAUNCH_FLOCK"}) unsetenv(name);
    if (!lock_release.empty()) hold_terminal_lock(lock_release.c_str());
    for (const int sig : ignored) (void)signal(sig, SIG_IGN);
    if (!twice) {
        for (const int fd : closed) (void)close(fd);
        run_rosette();
    }
    pid_t children[2];
    for (pid_t& child : children) {
        child = fork();
        if (child == 0) run_rosette();
    }
    bool both_signed_off = true;
    std::string report = "launch:";
    for (const pid_t child : children) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0) {
        }
        both_signed_off = both_signed_off && WIFEXITED(status) && WEXITSTATUS(status) == 10;
        report += " " + described(status) + ";";
    }
    std::fprintf(stderr, "%s\n", report.c_str());
    return both_signed_off ? 10 : 1;
}
