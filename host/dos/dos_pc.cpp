#include "host/dos/dos_pc.h"

namespace rosette::dos {

namespace {

// INT 21h, AH = 40h: bytes written, or -1 where DOS reports an error.
int write_handle(std::uint16_t handle, const char* bytes, std::uint16_t count) {
    std::uint16_t result;
    std::uint8_t failed;
    asm volatile("movb $0x40, %%ah\n\tint $0x21\n\tsetc %1"
                 : "=a"(result), "=qm"(failed)
                 : "b"(handle), "c"(count), "d"(bytes)
                 : "memory", "cc");
    return failed ? -1 : result;
}

}  // namespace

void DosPc::bios_set_mode(std::uint8_t mode) {
    // Some BIOSes return with BP, SI, DI or the upper halves of the 32-bit
    // registers changed, and a video BIOS may use any segment register: keep them all.
    asm volatile("pushal\n\tpushl %%ds\n\tpushl %%es\n\tpushl %%fs\n\tpushl %%gs\n\t"
                 "int $0x10\n\t"
                 "popl %%gs\n\tpopl %%fs\n\tpopl %%es\n\tpopl %%ds\n\tpopal"
                 :
                 : "a"(std::uint16_t{mode})  // AH = 00h: set mode
                 : "memory", "cc");
}

bool DosPc::dos_key_waiting() {
    if (held_key_ < 0) {
        std::uint16_t ax = 0x0600;  // AH = 06h with DL = FFh: a character if one is waiting, else ZF set
        std::uint8_t none;
        asm volatile("int $0x21\n\tsetz %1" : "+a"(ax), "=qm"(none) : "d"(std::uint16_t{0x00FF}) : "cc");
        if (!none) held_key_ = static_cast<std::uint8_t>(ax);
    }
    return held_key_ >= 0;
}

std::uint8_t DosPc::dos_read_key() {
    if (held_key_ >= 0) {
        const auto key = static_cast<std::uint8_t>(held_key_);
        held_key_ = -1;
        return key;
    }
    std::uint16_t ax = 0x0700;  // waits for a character, no echo
    asm volatile("int $0x21" : "+a"(ax) : : "cc");
    return static_cast<std::uint8_t>(ax);
}

int DosPc::dos_write(std::string_view text) {
    // A DOS console moves down a line on LF but back to the margin only on CR.
    static constexpr char crlf[] = "\r\n";
    int written = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size() && text[end] != '\n') ++end;
        const auto run = static_cast<std::uint16_t>(end - start);
        if (run > 0) {
            const int n = write_handle(1, text.data() + start, run);
            if (n < 0) return -1;
            written += n;
            if (n < run) return written;
        }
        if (end < text.size()) {
            const int n = write_handle(1, crlf, 2);
            if (n < 0) return -1;
            if (n < 2) return written;
            ++written;
        }
        start = end + 1;
    }
    return written;
}

}  // namespace rosette::dos
