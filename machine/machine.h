#pragma once
// The PC the program expects, in virtual time: a VGA in mode 0Dh, the BIOS
// mode set and the DOS console, with a clock that every bus access advances
// by what it would cost on an ISA card. A host runs the program on it and
// is called back at each vertical retrace and each key check.
//
// Not modelled: the VGA's parts that vga.h lists, the BIOS's modes but 0Dh
// and 03h, DOS's break handling (Ctrl+C is a key; breaks are the host's), and
// the exact moment within video-memory work that a retrace start is announced
// (it is announced at the next port access or DOS call; the program polls the
// status port before every frame, so it never notices).

#include <cstdint>
#include <string_view>

#include "machine/dos_console.h"
#include "machine/host_view.h"
#include "machine/timing.h"
#include "machine/vga.h"
#include "pc/pc.h"

namespace rosette {

// Called on the program's thread from inside its PC accesses, with only what
// a host needs: the frame, the clock and the keyboard.
class MachineHost {
public:
    virtual ~MachineHost() = default;
    // The beam reached the start of vertical retrace: the picture is complete.
    // A real-time host sleeps here until frame.ticks() in wall time.
    virtual void vertical_retrace(const Frame& /*frame*/) {}
    // The program asked DOS whether a key is waiting: the moment to type one.
    virtual void key_check(KeyCheck&) {}
    virtual void screen_mode_set(ScreenMode) {}
    // DOS standard output: the count written, or -1.
    virtual int write_stdout(std::string_view text) { return static_cast<int>(text.size()); }
};

class Machine final : public Pc, public KeyCheck {
public:
    explicit Machine(MachineHost& host) : host_(host) {}

    std::uint8_t in8(std::uint16_t port) override;
    void out8(std::uint16_t port, std::uint8_t value) override;
    void out16(std::uint16_t port, std::uint16_t value) override;
    // Video memory is the hot path (thousands of accesses a frame): inline,
    // and only counting time; retrace starts it passes are announced at the
    // next port access or DOS call, still with the clock on them. Forced
    // inline: clang (and so the page's WebAssembly) made each one a call,
    // which doubled a frame natively and made the page's four times as long.
    [[gnu::always_inline]] std::uint8_t video_read8(std::uint16_t offset) override {
        now_ticks_ += timing::memory_cycle_ticks;
        return vga_.read8(offset);
    }
    [[gnu::always_inline]] void video_write8(std::uint16_t offset, std::uint8_t value) override {
        now_ticks_ += timing::memory_cycle_ticks;
        vga_.write8(offset, value);
    }
    [[gnu::always_inline]] void video_write32(std::uint16_t offset, std::uint32_t value) override {
        now_ticks_ += timing::store32_ticks;  // two 16-bit bus cycles
        vga_.write32(offset, value);
    }
    void bios_set_mode(std::uint8_t mode) override;
    bool dos_key_waiting() override;
    std::uint8_t dos_read_key() override;
    int dos_write(std::string_view text) override;

    std::uint64_t now_ticks() const override { return now_ticks_; }
    std::uint64_t retraces() const override { return retraces_; }
    bool type_key(std::uint8_t ascii, std::uint8_t scan_code) override { return dos_.type_key(ascii, scan_code); }
    Frame screen() const override { return Frame(vga_, now_ticks_, retraces_); }
    std::uint8_t video_mode() const { return video_mode_; }
    Vga& vga() { return vga_; }
    const Vga& vga() const { return vga_; }
    DosConsole& dos() { return dos_; }

private:
    void advance(std::uint64_t ticks) {
        now_ticks_ += ticks;
        announce_retraces();
    }
    // Inline, since every port access checks it and it rarely has anything to announce.
    void announce_retraces() {
        if (now_ticks_ >= next_retrace_ticks_) announce_passed_retraces();
    }
    void announce_passed_retraces();
    void begin_service_call();

    MachineHost& host_;
    Vga vga_;
    DosConsole dos_;
    std::uint64_t now_ticks_ = 0;
    std::uint64_t retraces_ = 0;
    std::uint64_t next_retrace_ticks_ = timing::retrace_start_ticks;  // the first start not yet announced
    std::uint8_t video_mode_ = 0x03;  // DOS starts in text mode
    // When the last status read outside retrace ended: a read starting right
    // then, with no access between, is the program polling.
    std::uint64_t poll_ticks_ = ~std::uint64_t{0};
};

}  // namespace rosette
