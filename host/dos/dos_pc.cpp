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

std::uint8_t DosPc::key_check_function() {
    if (key_check_ == 0) {
        // The BIOS data area's keyboard flags at 0040:0096, bit 4: an enhanced keyboard is there.
        std::uint8_t flags;
        asm volatile("pushw %%es\n\tmovw $0x40, %%ax\n\tmovw %%ax, %%es\n\tmovb %%es:0x96, %0\n\tpopw %%es"
                     : "=q"(flags)
                     :
                     : "eax", "memory");
        key_check_ = (flags & 0x10) != 0 ? 0x11 : 0x01;
    }
    return key_check_;
}

bool DosPc::dos_key_waiting() {
    std::uint8_t none;
    asm volatile("int $0x16\n\tsetz %0" : "=qm"(none) : "a"(std::uint16_t{key_check_function()} << 8) : "cc");
    return !none;
}

std::uint8_t DosPc::dos_read_key() {
    std::uint16_t key = static_cast<std::uint16_t>((key_check_function() - 1) << 8);
    asm volatile("int $0x16" : "+a"(key) : : "cc");  // scan code in AH, character in AL
    return static_cast<std::uint8_t>(key);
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
