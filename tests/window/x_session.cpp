#include "x_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

namespace {

using namespace std::chrono_literals;

bool on_path(const std::string& tool) {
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
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& x : extra) replaced = replaced || x.substr(0, x.find('=')) == name;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Every descriptor here is close-on-exec; the child gets only the ones given,
// as its standard streams (and fd_3 as descriptor 3).
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int in_fd, int out_fd, int err_fd,
            int fd_3 = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (fd_3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd_3, 3);
    if (in_fd >= 0) posix_spawn_file_actions_adddup2(&actions, in_fd, STDIN_FILENO);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs a tool on the display; its standard output, or nullopt when it failed.
std::optional<std::string> run_tool(const std::string& display, const std::vector<std::string>& argv) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = spawn(argv, environment_with({"DISPLAY=" + display}), null_fd, out[1], null_fd);
    close(out[1]);
    close(null_fd);
    std::string text;
    char buf[65536];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    if (pid < 0) return std::nullopt;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string temp_file(int& fd) {
    char name[] = "/tmp/rosette-window-test-XXXXXX";
    fd = mkostemp(name, O_CLOEXEC);
    return name;
}

}  // namespace

std::optional<XServer> XServer::start(int width, int height, std::string& why) {
    if (!on_path("Xvfb")) {
        why = "Xvfb is not installed (Debian package xvfb)";
        return std::nullopt;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        why = "no pipe for Xvfb";
        return std::nullopt;
    }
    const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -displayfd: Xvfb picks a free display number and writes it when it is ready.
    const pid_t pid = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"}, environment_with({}),
                            null_fd, null_fd, null_fd, fds[1]);
    close(fds[1]);
    close(null_fd);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (pid < 0 || number.empty()) {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        why = "Xvfb did not start";
        return std::nullopt;
    }
    return XServer(":" + number, pid);
}

std::optional<XServer> XServer::shared(std::string& why) {
    // A server of our own where we can: a known screen, and no windows
    // flashing up on a person's desktop. Otherwise the one in DISPLAY (CI's).
    if (auto own = start(1920, 1080, why)) return own;
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') return XServer(display, -1);
    return std::nullopt;
}

XServer::XServer(XServer&& other) noexcept : display_(std::move(other.display_)), pid_(other.pid_) { other.pid_ = -1; }

XServer::~XServer() { stop(); }

bool XServer::freeze(bool frozen) { return pid_ > 0 && kill(pid_, frozen ? SIGSTOP : SIGCONT) == 0; }

void XServer::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string missing_x_tools() {
    std::string missing;
    for (const char* tool : {"xdotool", "import", "xwininfo"})
        if (!on_path(tool)) missing += std::string(missing.empty() ? "" : ", ") + tool;
    return missing;
}

Rosette::Rosette(const std::string& display, const std::vector<std::string>& extra_env) : display_(display) {
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    int out_fd = -1, err_fd = -1;
    out_path_ = temp_file(out_fd);
    err_path_ = temp_file(err_fd);
    std::vector<std::string> env = {"DISPLAY=" + display};
    // SDL and the X libraries keep some memory until exit: not ours to report.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    pid_ = spawn({ROSETTE_BINARY}, environment_with(env), in[0], out_fd, err_fd);
    close(in[0]);
    close(out_fd);
    close(err_fd);
    stdin_fd_ = in[1];
}

Rosette::~Rosette() {
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (stdin_fd_ >= 0) close(stdin_fd_);
    if (!out_path_.empty()) unlink(out_path_.c_str());
    if (!err_path_.empty()) unlink(err_path_.c_str());
}

unsigned long Rosette::find_window(std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end && running()) {
        const auto ids = run_tool(display_, {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid_), "--name", "^rosette$"});
        if (ids && !ids->empty()) return std::stoul(*ids);
        std::this_thread::sleep_for(50ms);
    }
    return 0;
}

bool Rosette::write_stdin(const std::string& bytes) {
    return write(stdin_fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

bool Rosette::running() {
    if (status_) return false;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return r == 0;
}

std::optional<int> Rosette::wait_exit(std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (running()) {
        if (std::chrono::steady_clock::now() >= end) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            status_ = -1;
            return std::nullopt;
        }
        std::this_thread::sleep_for(10ms);
    }
    return status_;
}

std::string Rosette::stdout_text() const { return read_file(out_path_); }
std::string Rosette::stderr_text() const { return read_file(err_path_); }

Image capture_window(const std::string& display, unsigned long window) {
    const auto ppm = run_tool(display, {"import", "-window", std::to_string(window), "-depth", "8", "ppm:-"});
    Image image;
    if (!ppm) return image;
    // P6, width, height, maxval 255, one whitespace, then the pixels.
    std::istringstream header(*ppm);
    std::string magic;
    int maxval = 0;
    header >> magic >> image.width >> image.height >> maxval;
    const auto start = static_cast<std::size_t>(header.tellg()) + 1;
    const std::size_t bytes = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3;
    if (magic != "P6" || maxval != 255 || ppm->size() < start + bytes) return Image{};
    image.rgb.assign(ppm->begin() + static_cast<std::ptrdiff_t>(start), ppm->begin() + static_cast<std::ptrdiff_t>(start + bytes));
    return image;
}

bool send_key(const std::string& display, unsigned long window, const std::string& keys) {
    return run_tool(display, {"xdotool", "key", "--window", std::to_string(window), keys}).has_value();
}

bool resize_window(const std::string& display, unsigned long window, int width, int height) {
    return run_tool(display, {"xdotool", "windowsize", std::to_string(window), std::to_string(width), std::to_string(height)})
        .has_value();
}

bool window_exists(const std::string& display, unsigned long window) {
    return run_tool(display, {"xwininfo", "-id", std::to_string(window)}).has_value();
}

bool request_close(const std::string& display, unsigned long window) {
#ifdef ROSETTE_HAS_XLIB
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(x, window, False, NoEventMask, &event) != 0;
    XCloseDisplay(x);
    return sent;
#else
    (void)display;
    (void)window;
    return false;
#endif
}
