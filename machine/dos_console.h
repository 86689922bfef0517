#pragma once
// The console as DOS offers it: the BIOS keyboard buffer of 15 keystrokes,
// read a character at a time (an extended key is 0, then its scan code),
// and standard output handed to whoever runs the machine. Ctrl+C is an
// ordinary character here: breaks are the host's business.

#include <array>
#include <cstdint>
#include <optional>

namespace rosette {

class DosConsole {
public:
    // A keystroke as the BIOS stores it; ascii 0 marks an extended key.
    // Returns false, dropping the key, when the buffer is full (the BIOS beeps).
    bool type_key(std::uint8_t ascii, std::uint8_t scan_code);
    bool type_extended_key(std::uint8_t scan_code) { return type_key(0, scan_code); }

    bool key_waiting() const { return pending_scan_code_.has_value() || count_ > 0; }
    std::uint8_t read_key();  // 0 when nothing is waiting; the machine does the waiting

private:
    struct BufferedKey {
        std::uint8_t ascii, scan_code;
    };
    static constexpr std::size_t capacity = 15;
    std::array<BufferedKey, capacity> buffer_{};
    std::size_t head_ = 0, count_ = 0;
    std::optional<std::uint8_t> pending_scan_code_;  // second half of an extended key
};

}  // namespace rosette
