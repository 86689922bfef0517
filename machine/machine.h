#pragma once
// The PC the program expects, in virtual time: a VGA in mode 0Dh, the BIOS
// mode set and the DOS console, with a clock that every bus access advances
// by what it would cost on an ISA card. A host runs the program on it and
// is called back at each vertical retrace and each key check.

#include <cstdint>
#include <string_view>

#include "machine/dos_console.h"
#include "machine/timing.h"
#include "machine/vga.h"
#include "pc/pc.h"

class Machine;

// Called on the program's thread from inside its PC accesses.
class MachineHost {
public:
    virtual ~MachineHost() = default;
    // The beam reached the start of vertical retrace: the picture is complete.
    // A real-time host sleeps here until now_ticks() in wall time.
    virtual void vertical_retrace(Machine&) {}
    // The program asked DOS whether a key is waiting: the moment to type one.
    virtual void key_check(Machine&) {}
    virtual void video_mode_set(Machine&, std::uint8_t /*mode*/) {}
    // DOS standard output: the count written, or -1.
    virtual int write_stdout(std::string_view text) { return static_cast<int>(text.size()); }
};

class Machine final : public Pc {
public:
    explicit Machine(MachineHost& host) : host_(host) {}

    std::uint8_t in8(std::uint16_t port) override;
    void out8(std::uint16_t port, std::uint8_t value) override;
    void out16(std::uint16_t port, std::uint16_t value) override;
    std::uint8_t video_read8(std::uint16_t offset) override;
    void video_write8(std::uint16_t offset, std::uint8_t value) override;
    void video_write32(std::uint16_t offset, std::uint32_t value) override;
    void bios_set_mode(std::uint8_t mode) override;
    bool dos_key_waiting() override;
    std::uint8_t dos_read_key() override;
    int dos_write(std::string_view text) override;

    std::uint64_t now_ticks() const { return now_ticks_; }
    std::uint64_t retraces() const { return retraces_; }  // retrace starts the clock has passed
    std::uint8_t video_mode() const { return video_mode_; }
    Vga& vga() { return vga_; }
    const Vga& vga() const { return vga_; }
    DosConsole& dos() { return dos_; }

private:
    void advance(std::uint64_t ticks);

    MachineHost& host_;
    Vga vga_;
    DosConsole dos_;
    std::uint64_t now_ticks_ = 0;
    std::uint64_t retraces_ = 0;
    std::uint8_t video_mode_ = 0x03;  // DOS starts in text mode
    bool status_read_outside_retrace_ = false;  // the last access was one: the next may be a poll
};
