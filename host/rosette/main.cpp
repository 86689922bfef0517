// rosette: the program on the modelled PC, in real time, for a person.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "driver/demo.h"
#include "host/common/display.h"
#include "host/common/fd_io.h"
#include "host/common/stdin_keys.h"
#include "host/common/wall_clock.h"
#include "host/window/window_display.h"
#include "machine/machine.h"

namespace {

class RealTimeHost final : public MachineHost {
public:
    explicit RealTimeHost(Display* display) : display_(display) {}

    void vertical_retrace(Machine& m) override {
        clock_.sleep_until(m.now_ticks());
        if (display_) display_->show(m.vga());
    }
    void key_check(Machine& m) override {
        keys_.poll(m.dos());
        if (display_) display_->poll(m.dos());
    }
    void video_mode_set(Machine&, std::uint8_t mode) override {
        if (mode == 0x0D) return;
        // Text mode: the window or terminal is the person's again.
        if (display_) display_->close();
        keys_.restore();
    }
    int write_stdout(std::string_view text) override { return write_all(STDOUT_FILENO, text); }

private:
    Display* display_;
    WallClock clock_;
    StdinKeys keys_;
};

}  // namespace

int main() {
    // A closed pipe is a failed write (status 255), not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    std::string why_not;
    std::unique_ptr<Display> display = open_window_display(why_not);  // a window first, where there is one
    if (!display && !why_not.empty()) std::fprintf(stderr, "rosette: %s; using the terminal\n", why_not.c_str());
    RealTimeHost host(display.get());
    Machine machine(host);
    Demo demo(machine);
    return demo.run() & 0xFF;
}
