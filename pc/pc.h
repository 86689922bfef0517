#pragma once
// The program's only way to the PC: I/O ports, the 64 KiB video window at
// segment A000h, the BIOS mode set and the DOS console. Shaped like the
// instructions it replaces, so a back end for real hardware is a page of
// in/out and far-pointer code.

#include <concepts>
#include <cstdint>
#include <string_view>

namespace rosette {

class Pc {
public:
    virtual ~Pc() = default;

    virtual std::uint8_t in8(std::uint16_t port) = 0;
    virtual void out8(std::uint16_t port, std::uint8_t value) = 0;
    virtual void out16(std::uint16_t port, std::uint16_t value) = 0;  // low byte to port, high byte to port + 1

    virtual std::uint8_t video_read8(std::uint16_t offset) = 0;
    virtual void video_write8(std::uint16_t offset, std::uint8_t value) = 0;
    virtual void video_write32(std::uint16_t offset, std::uint32_t value) = 0;  // four bytes, lowest address first

    virtual void bios_set_mode(std::uint8_t mode) = 0;  // INT 10h, AH = 00h

    virtual bool dos_key_waiting() = 0;                 // INT 21h, AH = 0Bh
    virtual std::uint8_t dos_read_key() = 0;            // INT 21h, AH = 07h: no echo
    virtual int dos_write(std::string_view text) = 0;   // standard output: count written, or -1
};

// What the program needs of a PC: the virtual Pc above, or a back end bound
// at compile time, whose accesses then inline into the frame loop.
template <class P>
concept PcPort = requires(P& pc, std::uint16_t port, std::uint8_t byte, std::uint16_t word, std::uint32_t dword,
                          std::string_view text) {
    { pc.in8(port) } -> std::same_as<std::uint8_t>;
    pc.out8(port, byte);
    pc.out16(port, word);
    { pc.video_read8(word) } -> std::same_as<std::uint8_t>;
    pc.video_write8(word, byte);
    pc.video_write32(word, dword);
    pc.bios_set_mode(byte);
    { pc.dos_key_waiting() } -> std::same_as<bool>;
    { pc.dos_read_key() } -> std::same_as<std::uint8_t>;
    { pc.dos_write(text) } -> std::same_as<int>;
};

}  // namespace rosette
