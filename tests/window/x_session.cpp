#include "x_session.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#ifdef ROSETTE_HAS_XLIB
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

extern char** environ;

namespace rosette::window {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Whole seconds, rounded down: 30000 ms gives "30 s" and 1500 ms gives "1 s".
std::string seconds(std::chrono::milliseconds bound) { return std::to_string(bound.count() / 1000) + " s"; }

bool on_path(const std::string& tool) {
    // With PATH unset, two usual directories are searched instead.
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
    return false;
}

// The test's environment with the given NAME=value entries put in.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // An entry without '=' counts as all name, since find then gives npos and substr takes the
        // whole string.
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& x : extra) replaced = replaced || x.substr(0, x.find('=')) == name;
        // The old value is dropped, not shadowed: with "DISPLAY=:7" in extra, an inherited
        // "DISPLAY=:0" is left out, so a program can't find the wrong one first.
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The argv or envp form that exec wants, ended by a null pointer. The pointers borrow from
// `strings`, which must outlive the result and stay unchanged while it is used.
std::vector<char*> c_strings(const std::vector<std::string>& strings) {
    std::vector<char*> c;
    for (const std::string& s : strings) c.push_back(const_cast<char*>(s.c_str()));
    c.push_back(nullptr);
    return c;
}

// Every descriptor here is close-on-exec; the child gets only the ones given,
// as its standard streams (and fd_3 as descriptor 3). It leads a process
// group of its own (a session, with new_session), so that it and anything it
// starts can be killed together, and it never reaches the test's terminal.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int in_fd, int out_fd, int err_fd,
            int fd_3 = -1, bool new_session = false) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (fd_3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd_3, 3);
    if (in_fd >= 0) posix_spawn_file_actions_adddup2(&actions, in_fd, STDIN_FILENO);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    // The test ignores SIGPIPE for itself; what it starts gets the default, as from a shell.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes,
                             static_cast<short>((new_session ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP) | POSIX_SPAWN_SETSIGDEF));
    std::vector<char*> args = c_strings(argv), envp = c_strings(env);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data()) != 0) pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// For a child that leads its own group, as those from spawn and forkpty do; the negative pid
// reaches everything still in that group. The wait then reaps the leader, so no zombie stays
// behind.
void kill_group(pid_t pid) {
    (void)kill(-pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Waits for a child, at most `bound`; its wait status, or nullopt if it is still running.
std::optional<int> reap_within(pid_t pid, std::chrono::milliseconds bound) {
    // The child is checked before the clock, so a bound of 0 ms still makes one check;
    // XServer::stop uses that to ask whether the server has already ended.
    const auto end = Clock::now() + bound;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        // There is no such child to wait for, for instance because it was reaped before; the
        // caller sees the same nullopt as for a timeout.
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (Clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
}

// A file that can't be opened reads as an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// mkostemp replaces the X's in `name` with the unique part. The caller owns both the descriptor
// and the file, and has to close one and unlink the other.
std::string temp_file(int& fd) {
    char name[] = "/tmp/rosette-window-test-XXXXXX";
    fd = mkostemp(name, O_CLOEXEC);
    return name;
}

// Why the last tool that failed did, for a test to say.
std::string last_tool_failure;

std::string command_line(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& a : argv) line += (line.empty() ? "" : " ") + a;
    return line;
}

// Runs a tool on the display; its standard output, or nullopt when it
// failed. One that has not finished within the bound is killed, and the
// test fails saying so.
std::optional<std::string> run_tool(const std::string& display, const std::vector<std::string>& argv) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    int err_fd = -1;
    const std::string err_path = temp_file(err_fd);
    const pid_t pid = spawn(argv, environment_with({"DISPLAY=" + display}), null_fd, out[1], err_fd);
    close(out[1]);
    close(null_fd);
    close(err_fd);
    struct Unlink {
        const std::string& path;
        ~Unlink() { unlink(path.c_str()); }
    } unlink_err{err_path};
    if (pid < 0) {
        close(out[0]);
        return std::nullopt;
    }
    std::string text;
    char buf[65536];
    const auto end = Clock::now() + fault_bound;
    bool hung = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p{out[0], POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) == 0) {
            hung = true;
            break;
        }
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    std::optional<int> status;
    if (!hung) status = reap_within(pid, std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()) + 1s);
    if (!status) {
        kill_group(pid);
        ADD_FAILURE() << "\"" << command_line(argv) << "\" on " << display << " hung: killed after " << seconds(fault_bound);
        return std::nullopt;
    }
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        last_tool_failure = "\"" + command_line(argv) + "\" exited " +
                            (WIFEXITED(*status) ? std::to_string(WEXITSTATUS(*status)) : "by a signal") + ": " + read_file(err_path);
        return std::nullopt;
    }
    return text;
}

}  // namespace

std::string tool_failure() { return last_tool_failure; }

// The condition is tested before the clock, so it runs at least once. The bound is looked at
// between calls: a slow `done` is not interrupted and can stretch the wait.
bool wait_until(const std::function<bool()>& done, const std::string& waited_for, std::chrono::milliseconds bound) {
    const auto end = Clock::now() + bound;
    while (!done()) {
        if (Clock::now() >= end) {
            ADD_FAILURE() << "waited " << seconds(bound) << " for " << waited_for;
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

namespace {

// Whether the server `pid` holds the abstract socket of display `number`, or no
// server does. That socket is shared by every root on this network (a chroot or
// a container beside this one, with lock files of its own), and clients try it
// first: where another root's server holds it, this test's clients reach that
// server, and its windows are not there.
bool holds_its_abstract_socket(pid_t pid, const std::string& number) {
    std::ifstream table("/proc/net/unix");
    const std::string name = "@/tmp/.X11-unix/X" + number;
    std::vector<std::string> inodes;
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot, refs, protocol, flags, type, state, inode, path;
        if (fields >> slot >> refs >> protocol >> flags >> type >> state >> inode >> path && path == name &&
            flags == "00010000")  // listening
            inodes.push_back("socket:[" + inode + "]");
    }
    if (inodes.empty()) return true;  // clients go on to the file system's socket, which is this root's
    const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(fd_dir.c_str());
    if (d == nullptr) return true;
    bool held = false;
    while (const dirent* e = readdir(d)) {
        char link[64];
        const ssize_t n = readlink((fd_dir + "/" + e->d_name).c_str(), link, sizeof link);
        if (n > 0 && std::find(inodes.begin(), inodes.end(), std::string(link, static_cast<std::size_t>(n))) != inodes.end())
            held = true;
    }
    closedir(d);
    return held;
}

// Starts Xvfb on a display number it picks; the number and its pid, or no number.
std::pair<std::string, pid_t> launch_xvfb(const std::string& screen) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {"", -1};
    const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    // -displayfd: Xvfb picks a free display number and writes it when it is ready.
    // -noreset: by default the server resets each time its last client leaves
    // (every short-lived xdotool), and a client that connects meanwhile is
    // dropped or left waiting.
    const pid_t pid = spawn({"Xvfb", "-displayfd", "3", "-noreset", "-screen", "0", screen, "-nolisten", "tcp"}, environment_with({}),
                            null_fd, null_fd, null_fd, fds[1]);
    close(fds[1]);
    close(null_fd);
    std::string number;
    const auto end = Clock::now() + fault_bound;
    for (char c = 0; pid > 0 && c != '\n';) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p{fds[0], POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) == 0) {
            ADD_FAILURE() << "Xvfb hung: no display number within " << seconds(fault_bound) << "; killed";
            number.clear();
            break;
        }
        const ssize_t n = read(fds[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) break;
        if (c != '\n') number += c;
    }
    close(fds[0]);
    if (pid > 0 && number.empty()) kill_group(pid);
    return {number, pid};
}

void end_xvfb(pid_t pid) {
    (void)kill(pid, SIGTERM);
    if (!reap_within(pid, fault_bound)) kill_group(pid);
}

}  // namespace

std::optional<XServer> XServer::start(int width, int height, std::string& why) {
    if (!on_path("Xvfb")) {
        why = "Xvfb is not installed (Debian package xvfb)";
        return std::nullopt;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // A server whose number another root holds is kept running until one is found,
    // so that each next one picks another number.
    std::vector<pid_t> aside;
    std::optional<XServer> server;
    for (int attempt = 0; attempt < 8 && !server; ++attempt) {
        const auto [number, pid] = launch_xvfb(screen);
        if (number.empty()) break;
        if (holds_its_abstract_socket(pid, number))
            server.emplace(XServer(":" + number, pid));
        else
            aside.push_back(pid);
    }
    for (const pid_t pid : aside) end_xvfb(pid);
    if (!server) why = aside.empty() ? "Xvfb did not start" : "every display Xvfb picked was another root's";
    return server;
}

// The source must give up the pid: start() moves a temporary into the optional, and that
// temporary's destructor would otherwise stop the server just started.
XServer::XServer(XServer&& other) noexcept : display_(std::move(other.display_)), pid_(other.pid_) { other.pid_ = -1; }

XServer::~XServer() { stop(); }

bool XServer::freeze(bool frozen) { return pid_ > 0 && kill(pid_, frozen ? SIGSTOP : SIGCONT) == 0; }

// Counts directory entries, "." and ".." included, so compare two results rather than read one as
// an exact number. 0 means the directory could not be opened.
std::size_t XServer::open_descriptors() const {
    std::size_t n = 0;
    if (DIR* d = opendir(("/proc/" + std::to_string(pid_) + "/fd").c_str())) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

void XServer::stop() {
    // Makes a second call harmless, such as the destructor's after an explicit stop(), and covers
    // a moved-from object.
    if (pid_ <= 0) return;
    // A server that ended before it was asked to explains any failure before this.
    if (const std::optional<int> status = reap_within(pid_, 0ms)) {
        ADD_FAILURE() << "Xvfb on " << display_ << " ended by itself during the test ("
                      << (WIFSIGNALED(*status) ? "signal " + std::to_string(WTERMSIG(*status))
                                               : "status " + std::to_string(WEXITSTATUS(*status)))
                      << ")";
        pid_ = -1;
        return;
    }
    (void)kill(pid_, SIGCONT);
    (void)kill(pid_, SIGTERM);
    // SIGCONT went out as well because a server stopped by freeze(true) would leave SIGTERM
    // pending and run into the bound.
    if (!reap_within(pid_, fault_bound)) {
        ADD_FAILURE() << "Xvfb on " << display_ << " did not end within " << seconds(fault_bound) << " of SIGTERM; killed";
        kill_group(pid_);
    }
    pid_ = -1;
}

std::string missing_x_tools() {
    std::string missing;
#ifdef ROSETTE_X_CAPTURE
    // With ROSETTE_X_CAPTURE defined, capture_window runs that program, so import is not required.
    for (const char* tool : {"xdotool", "xwininfo"})
#else
    for (const char* tool : {"xdotool", "import", "xwininfo"})
#endif
        if (!on_path(tool)) missing += std::string(missing.empty() ? "" : ", ") + tool;
    return missing;
}

Rosette::Rosette(const std::string& display, const std::vector<std::string>& extra_env, bool on_terminal,
                 const std::vector<std::string>& args)
    : display_(display), on_terminal_(on_terminal) {
    std::signal(SIGPIPE, SIG_IGN);  // writing to a rosette that has ended is a failed write, not the test's end
    std::vector<std::string> argv = {ROSETTE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    int out_fd = -1, err_fd = -1;
    out_path_ = temp_file(out_fd);
    err_path_ = temp_file(err_fd);
    std::vector<std::string> env = {"DISPLAY=" + display};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    const std::vector<std::string> full_env = environment_with(env);
    if (on_terminal) {
        // A terminal of its own, as a person's: standard output stays a file for the sign-off.
        const std::vector<char*> c_args = c_strings(argv), envp = c_strings(full_env);
        winsize size{24, 80, 0, 0};
        int master = -1;
        pid_ = forkpty(&master, nullptr, nullptr, &size);
        if (pid_ == 0) {
            dup2(out_fd, STDOUT_FILENO);
            dup2(err_fd, STDERR_FILENO);
            execve(c_args[0], c_args.data(), envp.data());
            _exit(127);
        }
        if (master >= 0) (void)fcntl(master, F_SETFL, O_NONBLOCK);
        stdin_fd_ = master;
    } else {
        int in[2];
        if (pipe2(in, O_CLOEXEC) == 0) {
            pid_ = spawn(argv, full_env, in[0], out_fd, err_fd, -1, true);
            close(in[0]);
            stdin_fd_ = in[1];
        }
    }
    close(out_fd);
    close(err_fd);
}

Rosette::~Rosette() {
    // A set status_ means the child was already reaped, and its pid may no longer be ours to
    // signal.
    if (pid_ > 0 && !status_) kill_group(pid_);
    if (stdin_fd_ >= 0) close(stdin_fd_);
    if (!out_path_.empty()) unlink(out_path_.c_str());
    if (!err_path_.empty()) unlink(err_path_.c_str());
}

unsigned long Rosette::find_window() {
    unsigned long id = 0;
    (void)wait_until(
        [&] {
            // Returning true ends the wait without a timeout failure; id is still 0, which tells
            // the caller that no window came.
            if (!running()) return true;  // said why on standard error
            const auto ids =
                run_tool(display_, {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid_), "--name", "^rosette$"});
            // xdotool prints one id per line and stoul stops at the first newline, so the first
            // match is taken: "4194305\n4194310\n" gives 4194305.
            if (ids && !ids->empty()) id = std::stoul(*ids);
            return id != 0;
        },
        "rosette's window to be mapped on " + display_);
    return id;
}

// One write call, without a retry: a partial write counts as failure even though some bytes went
// in.
bool Rosette::write_stdin(const std::string& bytes) {
    return write(stdin_fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

bool Rosette::running() {
    (void)terminal_output();  // a terminal nobody reads would hold the program up
    if (status_) return false;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        // A death by signal is reported as a shell does: SIGKILL, 9, becomes 137.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return r == 0;
}

std::optional<int> Rosette::wait_exit(std::chrono::milliseconds bound) {
    if (!wait_until([this] { return !running(); }, "rosette to exit", bound)) {
        kill_group(pid_);
        // kill_group has reaped the process, so a status is recorded to keep the destructor and
        // running() from using the pid again.
        status_ = -1;
        return std::nullopt;
    }
    return status_;
}

const std::string& Rosette::terminal_output() {
    if (!on_terminal_) return terminal_;
    char buf[65536];
    // Stops when the terminal has nothing more for now or its other side is closed. Text is
    // appended, so the result grows over the object's life, and the returned reference sees later
    // additions.
    for (ssize_t n; (n = read(stdin_fd_, buf, sizeof buf)) > 0;) terminal_.append(buf, static_cast<std::size_t>(n));
    return terminal_;
}

std::string Rosette::stdout_text() const { return read_file(out_path_); }
std::string Rosette::stderr_text() const { return read_file(err_path_); }

Image capture_window(const std::string& display, unsigned long window) {
#ifdef ROSETTE_X_CAPTURE
    const auto ppm = run_tool(display, {ROSETTE_X_CAPTURE, std::to_string(window)});
#else
    const auto ppm = run_tool(display, {"import", "-window", std::to_string(window), "-depth", "8", "ppm:-"});
#endif
    Image image;
    if (!ppm) return image;
    // P6, width, height, maxval 255, one whitespace, then the pixels.
    std::istringstream header(*ppm);
    std::string magic;
    int maxval = 0;
    header >> magic >> image.width >> image.height >> maxval;
    // tellg() stands just after the maxval, and the 1 skips its whitespace. For "P6\n2 1\n255\n"
    // that is 10 + 1 = 11; a 2x1 picture then needs 6 more bytes, 17 in all.
    const auto start = static_cast<std::size_t>(header.tellg()) + 1;
    const std::size_t bytes = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3;
    // A short or unexpected file gives an empty 0x0 image, as a failed tool does, so callers have
    // one case to check.
    if (magic != "P6" || maxval != 255 || ppm->size() < start + bytes) return Image{};
    image.rgb.assign(ppm->begin() + static_cast<std::ptrdiff_t>(start), ppm->begin() + static_cast<std::ptrdiff_t>(start + bytes));
    return image;
}

bool send_key(const std::string& display, unsigned long window, const std::string& keys) {
    // A key that ends the program takes its window with it, and on a busy machine before xdotool
    // has done with the window (sent the release, or the next key of a chord): xdotool then
    // fails with BadWindow. That is no failure to send; whether the key arrived is for the test
    // to see, by how the program ended.
    if (run_tool(display, {"xdotool", "key", "--window", std::to_string(window), keys})) return true;
    if (tool_failure().find("BadWindow") == std::string::npos || window_exists(display, window)) return false;
    // xdotool gave up between the press and the release, and the server keeps the key down and
    // repeats it into whichever window comes next: release it, on no window in particular.
    (void)run_tool(display, {"xdotool", "keyup", keys});
    return true;
}

// Does not wait for the window to take the new size; a test that depends on it has to wait itself.
bool resize_window(const std::string& display, unsigned long window, int width, int height) {
    return run_tool(display, {"xdotool", "windowsize", std::to_string(window), std::to_string(width), std::to_string(height)})
        .has_value();
}

bool move_window(const std::string& display, unsigned long window, int x, int y) {
    return run_tool(display, {"xdotool", "windowmove", std::to_string(window), std::to_string(x), std::to_string(y)})
        .has_value();
}

// Rests on xwininfo failing for an id it can't find. A hang also gives false, but with a test
// failure added.
bool window_exists(const std::string& display, unsigned long window) {
    return run_tool(display, {"xwininfo", "-id", std::to_string(window)}).has_value();
}

bool request_close(const std::string& display, unsigned long window) {
#ifdef ROSETTE_HAS_XLIB
    // In a child of its own, so that a server that does not answer is bounded like any tool.
    const pid_t pid = fork();
    if (pid == 0) {
        // Xlib's default error handler exits the process, so a window that is already gone ends
        // this child and not the test.
        Display* x = XOpenDisplay(display.c_str());
        if (x == nullptr) _exit(1);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        // For WM_PROTOCOLS the first data item names the protocol and the second is a timestamp.
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask, the server sends the event to the client that created the
        // window.
        const bool sent = XSendEvent(x, window, False, NoEventMask, &event) != 0;
        // Closing flushes the queued event to the server; _exit alone would lose it.
        XCloseDisplay(x);
        _exit(sent ? 0 : 1);
    }
    if (pid < 0) return false;
    const std::optional<int> status = reap_within(pid, fault_bound);
    // The child was forked without a group of its own, so it is killed by its pid; kill_group
    // would look for a group that does not exist.
    if (!status) {
        (void)kill(pid, SIGKILL);
        (void)waitpid(pid, nullptr, 0);
        ADD_FAILURE() << "asking window " << window << " on " << display << " to close (WM_DELETE_WINDOW) hung: killed after "
                      << seconds(fault_bound);
        return false;
    }
    return WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
#else
    (void)display;
    (void)window;
    return false;
#endif
}

}  // namespace rosette::window
