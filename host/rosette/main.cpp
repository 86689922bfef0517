// rosette: the program on the modelled PC, in real time, for a person.

#include <unistd.h>

#include <csignal>

#include "driver/demo.h"
#include "host/common/fd_io.h"
#include "host/common/stdin_keys.h"
#include "host/common/wall_clock.h"
#include "machine/machine.h"

namespace {

class RealTimeHost final : public MachineHost {
public:
    void vertical_retrace(Machine& m) override { clock_.sleep_until(m.now_ticks()); }
    void key_check(Machine& m) override { keys_.poll(m.dos()); }
    void video_mode_set(Machine&, std::uint8_t mode) override {
        if (mode != 0x0D) keys_.restore();  // text mode: the terminal is the shell's again
    }
    int write_stdout(std::string_view text) override { return write_all(STDOUT_FILENO, text); }

private:
    WallClock clock_;
    StdinKeys keys_;
};

}  // namespace

int main() {
    // A closed pipe is a failed write (status 255), not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    RealTimeHost host;
    Machine machine(host);
    Demo demo(machine);
    return demo.run() & 0xFF;
}
