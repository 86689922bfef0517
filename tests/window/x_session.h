#pragma once
// What the window tests need from a desktop: an X server of their own (Xvfb),
// the real rosette binary run on it, the X tools that find its window, type
// into it and take screenshots of it. Every wait is bounded: a tool or a
// condition that takes longer than `fault_bound` is a fault, reported by name
// as a test failure (the tool's process group is killed).

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rosette::window {

// Generous on a loaded machine under the sanitizers: only a fault takes longer.
inline constexpr std::chrono::seconds fault_bound{30};

// Calls `done` until it holds, at most `bound`; whether it held. On failure
// the test fails with "waited <bound> for <waited_for>".
bool wait_until(const std::function<bool()>& done, const std::string& waited_for,
                std::chrono::milliseconds bound = fault_bound);

// An Xvfb for the tests, on a display number it picks itself.
class XServer {
public:
    // An Xvfb of the given screen size; nullopt and why when none can be started.
    static std::optional<XServer> start(int width, int height, std::string& why);

    XServer(XServer&& other) noexcept;
    XServer& operator=(XServer&&) = delete;
    ~XServer();

    const std::string& display() const { return display_; }
    void stop();               // ends the server, as a desktop session's end would
    bool freeze(bool frozen);  // stops or continues the server: a stalled window system
    std::size_t open_descriptors() const;  // the server's: one more for each client it has accepted

private:
    XServer(std::string display, pid_t pid) : display_(std::move(display)), pid_(pid) {}
    std::string display_;
    pid_t pid_ = -1;
};

// The tools the window tests drive the desktop with; empty when all are there.
std::string missing_x_tools();

// Where pixel (x, y) of a row-order RGB image of the given width starts.
inline std::size_t rgb_offset(int x, int y, int width) { return static_cast<std::size_t>((y * width + x) * 3); }

// A screenshot: 8-bit RGB, row order.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* at(int x, int y) const { return &rgb[rgb_offset(x, y, width)]; }
    bool black_at(int x, int y) const { return at(x, y)[0] == 0 && at(x, y)[1] == 0 && at(x, y)[2] == 0; }
};

// The real rosette on a display, in a session of its own: standard input a
// pipe the test holds, or (on_terminal) a pseudo-terminal the test reads.
class Rosette {
public:
    // extra_env: NAME=value entries added to (or replacing in) the test's environment;
    // args: rosette's own arguments.
    Rosette(const std::string& display, const std::vector<std::string>& extra_env = {}, bool on_terminal = false,
            const std::vector<std::string>& args = {});
    ~Rosette();
    Rosette(const Rosette&) = delete;
    Rosette& operator=(const Rosette&) = delete;

    pid_t pid() const { return pid_; }
    // rosette's window (titled "rosette"), once mapped; 0 if none showed within the bound.
    unsigned long find_window();
    // To standard input: the pipe, or typed on the terminal.
    bool write_stdin(const std::string& bytes);
    // The exit status, or nullopt if it was still running at the bound (it is then killed).
    std::optional<int> wait_exit(std::chrono::milliseconds bound = fault_bound);
    bool running();
    std::string stdout_text() const;
    std::string stderr_text() const;
    // Everything rosette has sent to its terminal so far.
    const std::string& terminal_output();

private:
    std::string display_;
    pid_t pid_ = -1;
    int stdin_fd_ = -1;    // the pipe's end, or the terminal's master side
    bool on_terminal_ = false;
    std::string terminal_;
    std::string out_path_, err_path_;
    std::optional<int> status_;
};

// xdotool, import and xwininfo on the given display.
Image capture_window(const std::string& display, unsigned long window);
bool send_key(const std::string& display, unsigned long window, const std::string& keys);
// What the last tool that failed said: its command, exit status and standard error.
std::string tool_failure();
bool resize_window(const std::string& display, unsigned long window, int width, int height);
bool move_window(const std::string& display, unsigned long window, int x, int y);  // its top left, on the screen
bool window_exists(const std::string& display, unsigned long window);
// Asks the window to close, as a window manager's close button does; false where Xlib is missing.
bool request_close(const std::string& display, unsigned long window);

}  // namespace rosette::window
