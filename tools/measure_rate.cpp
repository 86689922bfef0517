// Frames shown each second: the real rosette on a pseudo-terminal whose other
// end reads everything at once, or no faster than a link of so many bytes a
// second, and answers the program's queries as a terminal would (its
// attributes, each frame's status report), in each mode at each size, with
// cells of 8 x 16 pixels. A frame counts once it has reached the reader whole.
// With a second binary (say one built from an earlier commit) each row is run
// with both, one after the other, so that they are compared within one run.
// Usage: terminal_measure_rate [seconds a run, default 5] [another rosette binary, or -]
//          [reader's bytes a second, comma-separated, 0 for as fast as it comes; default 0]
//          [modes, comma-separated] [sizes as COLSxROWS, comma-separated]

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

std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        if (comma > at) out.push_back(list.substr(at, comma - at));
        at = comma + 1;
    }
    return out;
}

// bytes_per_s 0: read all there is at once.
Result run(const char* binary, const char* mode, int cols, int rows, double seconds, double bytes_per_s) {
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
        // A slow link: no more read than its rate allows since the start, in reads of a millisecond's bytes or more.
        std::size_t room = buf.size();
        if (bytes_per_s > 0) {
            const double allowed = bytes_per_s * (t - t0) - static_cast<double>(bytes);
            if (allowed < std::max(1.0, bytes_per_s / 1000)) {
                usleep(1000);
                continue;
            }
            room = std::min(room, static_cast<std::size_t>(allowed));
        }
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        const ssize_t n = read(master, buf.data(), room);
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
    std::vector<std::string> binaries{ROSETTE_BINARY};
    if (argc > 2 && std::string(argv[2]) != "-") binaries.emplace_back(argv[2]);
    const std::vector<std::string> rates = split(argc > 3 ? argv[3] : "0");
    const std::vector<std::string> modes = split(argc > 4 ? argv[4] : "truecolor,256,16,ascii,blocks,sixel,kitty");
    const std::vector<std::string> sizes = split(argc > 5 ? argv[5] : "80x24,160x50,320x100,640x200");
    if (seconds <= 0) {
        std::fprintf(stderr, "terminal_measure_rate: seconds must be a positive number\n");
        return 2;
    }
    std::printf("frames shown a second (the model draws 70.09), %.0f s a run\n", seconds);
    for (std::size_t i = 0; i < binaries.size(); ++i) std::printf("build %zu: %s\n", i + 1, binaries[i].c_str());
    std::printf("%-10s %-10s %-12s %5s %12s %12s\n", "mode", "size", "reader B/s", "build", "frames/s", "KiB/frame");
    for (const std::string& mode : modes) {
        for (const std::string& size : sizes) {
            int cols = 0, rows = 0;
            if (std::sscanf(size.c_str(), "%dx%d", &cols, &rows) != 2 || cols <= 0 || rows <= 0) {
                std::fprintf(stderr, "terminal_measure_rate: a size is COLSxROWS, not %s\n", size.c_str());
                return 2;
            }
            for (const std::string& rate : rates) {
                for (std::size_t i = 0; i < binaries.size(); ++i) {
                    const Result r = run(binaries[i].c_str(), mode.c_str(), cols, rows, seconds, std::atof(rate.c_str()));
                    char shown[32];
                    std::snprintf(shown, sizeof shown, "%d x %d", cols, rows);
                    std::printf("%-10s %-10s %-12s %5zu %12.1f %12.2f\n", mode.c_str(), shown, rate == "0" ? "fast" : rate.c_str(), i + 1,
                                r.frames_per_s, r.kib_per_frame);
                    std::fflush(stdout);
                }
            }
        }
    }
    return 0;
}
