#pragma once
// The single random source shared by the spin and the pen; never reseeded,
// so the same key timing always shows the same figures.

#include <cstdint>

namespace rosette {

class Random {
public:
    std::uint16_t next_random() {
        state_ = state_ * 22695477u + 1u;  // uint32_t wraps modulo 2^32
        return static_cast<std::uint16_t>((state_ >> 16) & 0x7FFF);
    }
    std::uint32_t state() const { return state_; }

private:
    std::uint32_t state_ = 1;
};

}  // namespace rosette
