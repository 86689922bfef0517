#pragma once
// The PC itself, for the DOS build: each PcPort access is the instruction it
// stands for. Video memory is reached through FS, which the start-up points
// at A000h once; DS, ES and SS stay on the program's own segment, since the
// compiler's code (its inlined rep stos among it) assumes one flat segment.

#include <cstdint>
#include <string_view>

namespace rosette::dos {

class DosPc {
public:
    std::uint8_t in8(std::uint16_t port) {
        std::uint8_t value;
        asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
        return value;
    }
    void out8(std::uint16_t port, std::uint8_t value) { asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port)); }
    void out16(std::uint16_t port, std::uint16_t value) { asm volatile("outw %w0, %w1" : : "a"(value), "Nd"(port)); }

    // Video memory is not the program's memory, so no clobbers: volatile
    // keeps these accesses in program order among themselves.
    std::uint8_t video_read8(std::uint16_t offset) {
        std::uint8_t value;
        asm volatile("movb %%fs:(%k1), %b0" : "=q"(value) : "r"(std::uint32_t{offset}));
        return value;
    }
    void video_write8(std::uint16_t offset, std::uint8_t value) {
        asm volatile("movb %b0, %%fs:(%k1)" : : "q"(value), "r"(std::uint32_t{offset}));
    }
    void video_write32(std::uint16_t offset, std::uint32_t value) {
        asm volatile("movl %0, %%fs:(%k1)" : : "r"(value), "r"(std::uint32_t{offset}));
    }

    void bios_set_mode(std::uint8_t mode);

    // The keyboard through DOS's direct console input (functions 06h and 07h),
    // which checks for no break: Ctrl+C, and Ctrl+Break, which DOS's console
    // hands on as Ctrl+C, are keys like any other, where DOS's other input
    // would echo ^C into the picture. DOS keeps an extended key's scan code
    // for the next reader, this program's next run among them.
    bool dos_key_waiting();
    std::uint8_t dos_read_key();
    // Standard output, each LF as CR LF; the count is of the program's own text.
    int dos_write(std::string_view text);

private:
    // Function 06h takes the character it finds: held here for the read, or -1.
    std::int16_t held_key_ = -1;
};

}  // namespace rosette::dos
