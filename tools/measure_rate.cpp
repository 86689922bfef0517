// Frames shown each second with a fast reader: the real rosette on a
// pseudo-terminal whose other end reads everything at once and answers the
// program's queries as a terminal would (its attributes, each frame's status
// report), in each mode at each size, with cells of 8 x 16 pixels.
// A frame counts once it has reached the reader whole.
// Usage: terminal_measure_rate [seconds a run, default 5] [rosette binary]

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

double now_s() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

struct Result {
    double frames_per_s = 0, kib_per_frame = 0;
};

Result run(const char* binary, const char* mode, int cols, int rows, double seconds) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_xpixel = static_cast<unsigned short>(cols * 8);
    ws.ws_ypixel = static_cast<unsigned short>(rows * 16);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        setenv("ROSETTE_TERMINAL", mode, 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        execl(binary, binary, static_cast<char*>(nullptr));
        _exit(127);
    }
    // Frames begin a synchronized update and end it; the attributes and status queries are answered at once.
    constexpr std::string_view frame_end = "\x1b[?2026l", attributes = "\x1b[c", status = "\x1b[5n";
    std::string tail;
    std::vector<char> buf(1 << 16);
    long frames = 0, frames_at_start = 0;
    std::uint64_t bytes = 0, bytes_at_start = 0;
    const double t0 = now_s(), warm_up = 1.5, end = t0 + warm_up + seconds;
    bool counting = false;
    for (double t = now_s(); t < end; t = now_s()) {
        if (!counting && t >= t0 + warm_up) {
            counting = true;
            frames_at_start = frames;
            bytes_at_start = bytes;
        }
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        const ssize_t n = read(master, buf.data(), buf.size());
        if (n <= 0) break;
        bytes += static_cast<std::uint64_t>(n);
        const std::string text = tail + std::string(buf.data(), static_cast<std::size_t>(n));
        std::string answers;
        for (std::size_t at = text.find('\x1b'); at != std::string::npos; at = text.find('\x1b', at + 1)) {
            // A sequence wholly in the tail was seen in the last read.
            auto here = [&](std::string_view what) { return at + what.size() > tail.size() && text.compare(at, what.size(), what) == 0; };
            if (here(frame_end)) ++frames;
            if (here(attributes)) answers += "\x1b[?62;22c";
            if (here(status)) answers += "\x1b[0n";
        }
        if (!answers.empty()) write_all(master, answers);
        tail = text.substr(text.size() - std::min<std::size_t>(text.size(), 7));
    }
    kill(pid, SIGTERM);
    // Read what is left, so that its restore can go out, then reap it.
    for (int i = 0; i < 300 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10) > 0 && read(master, buf.data(), buf.size()) <= 0) usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
    Result r;
    const long counted = frames - frames_at_start;
    r.frames_per_s = static_cast<double>(counted) / seconds;
    r.kib_per_frame = counted > 0 ? static_cast<double>(bytes - bytes_at_start) / 1024.0 / static_cast<double>(counted) : 0;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const char* binary = argc > 2 ? argv[2] : ROSETTE_BINARY;
    if (seconds <= 0) {
        std::fprintf(stderr, "terminal_measure_rate: seconds must be a positive number\n");
        return 2;
    }
    std::printf("frames shown a second with a fast reader (the model draws 70.09), %s, %.0f s a run\n", binary, seconds);
    std::printf("%-10s %-10s %12s %12s\n", "mode", "size", "frames/s", "KiB/frame");
    struct Size {
        int cols, rows;
    };
    for (const char* mode : {"truecolor", "256", "16", "ascii", "blocks", "sixel", "kitty"}) {
        for (const Size s : {Size{80, 24}, Size{160, 50}, Size{320, 100}, Size{640, 200}}) {
            const Result r = run(binary, mode, s.cols, s.rows, seconds);
            char size[32];
            std::snprintf(size, sizeof size, "%d x %d", s.cols, s.rows);
            std::printf("%-10s %-10s %12.1f %12.1f\n", mode, size, r.frames_per_s, r.kib_per_frame);
            std::fflush(stdout);
        }
    }
    return 0;
}
