// rosette: the program on the modelled PC, in real time, for a person.

#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "driver/demo.h"
#include "host/common/display.h"
#include "host/common/fd_io.h"
#include "host/common/process_signals.h"
#include "host/common/standard_fds.h"
#include "host/common/stdin_keys.h"
#include "host/common/wall_clock.h"
#include "host/rosette/options.h"
#include "host/terminal/session/terminal_display.h"
#include "host/window/window_display.h"
#include "machine/machine.h"
#include "rosette_version.h"

namespace rosette {

namespace {

constexpr int exit_no_display = 1;

// Where the person sees the program: the display chosen, or else the first
// that can be opened. nullptr and the reason when none can (a refused window
// has already said why on standard error).
std::unique_ptr<Display> open_display(const HostOptions& options, std::optional<terminal::TerminalMode> mode,
                                      std::string& why_not) {
    const DisplayChoice choice = options.display;
    if (choice == DisplayChoice::terminal) return terminal::open_terminal_display(mode, why_not);
    std::string window_why;
    const window::WindowOptions window_options{options.pixels, options.look, options.window_id.value_or(0), options.root};
    if (auto w = window::open_window_display(window_options, window_why)) return w;  // a window first, where there is one
    if (window_options.given()) {
        why_not = !window_why.empty()                 ? one_line(window_why, 300)
                  : std::getenv("DISPLAY") == nullptr ? "no X display for the window (DISPLAY is unset)"
                                                      : "this build has no window (it needs SDL2)";
        return nullptr;
    }
    if (choice == DisplayChoice::window) {
        const bool named = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
        why_not = !window_why.empty() ? one_line(window_why, 300)
                  : named             ? "this build has no window (it needs SDL2)"
                                      : "no window system (DISPLAY and WAYLAND_DISPLAY are unset)";
        return nullptr;
    }
    // The reason may quote DISPLAY, which can be anything at all.
    if (!window_why.empty()) std::fprintf(stderr, "rosette: %s; using the terminal\n", one_line(window_why, 300).c_str());
    return terminal::open_terminal_display(mode, why_not);
}

class RealTimeHost final : public MachineHost {
public:
    // saver: in a screen saver's window, whose keys are the saver's: none is read, and the sign-off is not shown.
    RealTimeHost(Display& display, bool saver) : display_(display), saver_(saver) {
        // A terminal on standard input that the display reads itself is left to it.
        if (!saver && !(display_.reads_terminal_keys() && isatty(STDIN_FILENO))) keys_.emplace();
    }

    void vertical_retrace(const Frame& frame) override {
        clock_.sleep_until(frame.ticks());
        display_.show(frame);
        if (display_.take_resumed()) clock_.rebase(frame.ticks());
    }
    void key_check(KeyCheck& machine) override {
        if (keys_) keys_->poll(machine);
        display_.poll(machine);
        if (display_.take_resumed()) clock_.rebase(machine.now_ticks());
    }
    void screen_mode_set(ScreenMode mode) override {
        if (mode == ScreenMode::graphics) return;
        // Text mode: the window or terminal is the person's again.
        display_.close();
        if (keys_) keys_->restore();
    }
    int write_stdout(std::string_view text) override {
        if (saver_) return static_cast<int>(text.size());
        const int written = write_all(STDOUT_FILENO, text);
        if (written < 0) write_error_ = errno;
        return written;
    }
    // Why the program's output could not be written, or 0.
    int write_error() const { return write_error_; }

private:
    Display& display_;
    const bool saver_;
    WallClock clock_;
    std::optional<StdinKeys> keys_;
    int write_error_ = 0;
};

// A saver's window, when the saver gave one: --root means its XSCREENSAVER_WINDOW
// (the screen's root where there is none), and the variable alone is enough
// where no display was chosen. False, and why, for a variable that names no window.
bool take_saver_window(HostOptions& options, std::string& why) {
    const char* variable = std::getenv("XSCREENSAVER_WINDOW");
    if (options.window_id || variable == nullptr || *variable == '\0') return true;
    if (!options.root && options.display != DisplayChoice::any) return true;
    const std::optional<std::uint32_t> id = window_id_named(variable);
    if (!id) {
        why = "XSCREENSAVER_WINDOW=" + quoted(one_line(variable, 40)) + " is not a window id";
        return false;
    }
    options.window_id = id;
    options.root = false;
    return true;
}

int run(int argc, char** argv) {
    // The standard fds keep their numbers; a closed pipe is a failed write (status 255), not a silent death.
    reserve_standard_fds();
    install_process_signals(std::to_array({SIGPIPE}));
    const auto parsed = parse_host_options(argc, argv);
    const std::string version = std::string{"rosette "} + rosette_version + "\n" + rosette_copyright;
    if (const auto status = answer_command_line({"rosette", host_usage, version}, parsed)) return *status;
    HostOptions options = std::get<HostOptions>(parsed);
    if (std::string why; !take_saver_window(options, why)) {
        std::fprintf(stderr, "rosette: %s\n", why.c_str());
        return exit_usage;
    }
    const bool saver = options.window_id || options.root;
    // --terminal=MODE, else the variable, which names the same modes.
    std::optional<terminal::TerminalMode> mode = options.terminal_mode;
    if (!mode) {
        std::string warning;
        mode = terminal_variable_mode(std::getenv("ROSETTE_TERMINAL"), warning);
        if (!warning.empty()) std::fprintf(stderr, "rosette: %s\n", warning.c_str());
    }

    std::string why_not;
    const std::unique_ptr<Display> display = open_display(options, mode, why_not);
    if (!display) {
        std::fprintf(stderr, "rosette: no display: %s\n", why_not.c_str());
        return exit_no_display;
    }
    RealTimeHost host(*display, saver);
    Machine machine(host);
    Demo demo(machine);
    const int status = demo.run() & 0xFF;
    // In a saver's window the program ends only when the window went away: the saver's doing, not a failure.
    if (saver) return 0;
    // The program says only that it failed (its status); the reason is the host's to give.
    if (host.write_error() != 0)
        std::fprintf(stderr, "rosette: cannot write the sign-off to standard output: %s\n", std::strerror(host.write_error()));
    return status;
}

}  // namespace

}  // namespace rosette

int main(int argc, char** argv) { return rosette::run(argc, argv); }
