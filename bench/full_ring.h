#pragma once
// The model state the screen benchmarks share, and the plane reading any
// reader of that screen must do at least.

#include <cstdint>
#include <cstring>

#include "driver/demo.h"
#include "display/planes.h"
#include "machine/machine.h"

namespace rosette {

// The model 400 frames in, with a full ring of points on the screen.
struct FullRing {
    MachineHost host;
    Machine m{host};
    FullRing() {
        Demo demo(m);
        demo.start_up();
        for (int i = 0; i < 400; ++i) demo.frame();
    }
};

// Every byte of the four planes' screen, read eight at a time and ORed.
inline std::uint64_t read_every_plane_byte(const Vga& vga) {
    std::uint64_t seen = 0;
    for (unsigned p = 0; p < 4; ++p) {
        const std::uint8_t* plane = vga.plane(p).data();
        for (std::size_t at = 0; at < plane_bytes; at += 8) {
            std::uint64_t word;
            std::memcpy(&word, plane + at, 8);
            seen |= word;
        }
    }
    return seen;
}

}  // namespace rosette
