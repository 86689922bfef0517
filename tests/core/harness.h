#pragma once
// A scripted host for whole runs: it presses keys at chosen key checks,
// logs what the program did in order, and answers standard-output writes.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace rosette {

struct ScriptedHost final : MachineHost {
    // Called at every key check with the number of frames drawn so far.
    std::function<void(KeyCheck&, std::uint64_t)> on_key_check;
    std::vector<std::string> events;
    std::string stdout_text;
    int write_result = -2;  // -2: the real count

    void key_check(KeyCheck& machine) override {
        if (on_key_check) on_key_check(machine, machine.retraces());
    }
    void screen_mode_set(ScreenMode mode) override { events.push_back(mode == ScreenMode::graphics ? "graphics" : "text"); }
    int write_stdout(std::string_view text) override {
        events.push_back("write");
        stdout_text += text;
        return write_result == -2 ? static_cast<int>(text.size()) : write_result;
    }
};

// Presses a key once the given number of frames has been drawn.
inline std::function<void(KeyCheck&, std::uint64_t)> key_after(std::uint64_t frames, std::uint8_t ascii = ' ',
                                                              std::uint8_t scan = 0x39) {
    return [=, pressed = false](KeyCheck& machine, std::uint64_t drawn) mutable {
        if (!pressed && drawn >= frames) pressed = machine.type_key(ascii, scan);
    };
}

// Passes every access on to the model, letting a test watch chosen ones.
struct Tap final : Pc {
    explicit Tap(Machine& machine) : m(machine) {}
    Machine& m;
    std::function<void(std::uint16_t port, std::uint16_t value)> on_out16;
    std::function<void(std::uint16_t offset)> on_video_access;
    std::function<void(std::uint16_t offset, std::uint8_t value)> on_video_write8;

    std::uint8_t in8(std::uint16_t port) override { return m.in8(port); }
    void out8(std::uint16_t port, std::uint8_t value) override { m.out8(port, value); }
    void out16(std::uint16_t port, std::uint16_t value) override {
        if (on_out16) on_out16(port, value);
        m.out16(port, value);
    }
    std::uint8_t video_read8(std::uint16_t offset) override {
        if (on_video_access) on_video_access(offset);
        return m.video_read8(offset);
    }
    void video_write8(std::uint16_t offset, std::uint8_t value) override {
        if (on_video_access) on_video_access(offset);
        if (on_video_write8) on_video_write8(offset, value);
        m.video_write8(offset, value);
    }
    void video_write32(std::uint16_t offset, std::uint32_t value) override { m.video_write32(offset, value); }
    void bios_set_mode(std::uint8_t mode) override { m.bios_set_mode(mode); }
    bool dos_key_waiting() override { return m.dos_key_waiting(); }
    std::uint8_t dos_read_key() override { return m.dos_read_key(); }
    int dos_write(std::string_view text) override { return m.dos_write(text); }
};

}  // namespace rosette
