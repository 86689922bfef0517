#pragma once
// Whether a 387 (or a 486's own unit) is there to run x87 instructions.

#include <cstdint>

namespace rosette::dos {

inline bool coprocessor_present() {
    // A BIOS that found none sets EM, and then every x87 instruction traps.
    std::uint16_t machine_status;
    asm volatile("smsw %0" : "=r"(machine_status));
    if (machine_status & 0x0004u) return false;
    // Without a coprocessor nothing answers: the status word keeps its
    // pattern and the control word is not the one FNINIT sets.
    std::uint16_t status = 0x5A5A, control = 0;
    asm volatile("fninit\n\tfnstsw %0" : "+m"(status));
    if ((status & 0x00FFu) != 0) return false;
    asm volatile("fnstcw %0" : "=m"(control));
    return (control & 0x103Fu) == 0x003Fu;
}

}  // namespace rosette::dos
