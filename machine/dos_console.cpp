#include "machine/dos_console.h"

namespace rosette {

bool DosConsole::type_key(std::uint8_t ascii, std::uint8_t scan_code) {
    if (count_ == capacity) return false;
    // With head_ 14 and count_ 2 the key lands in slot 1.
    buffer_[(head_ + count_) % capacity] = {ascii, scan_code};
    ++count_;
    return true;
}

std::uint8_t DosConsole::read_key() {
    if (pending_scan_code_) {
        const std::uint8_t scan = *pending_scan_code_;
        pending_scan_code_.reset();
        return scan;
    }
    if (count_ == 0) return 0;
    const BufferedKey k = buffer_[head_];
    head_ = (head_ + 1) % capacity;
    --count_;
    if (k.ascii == 0) pending_scan_code_ = k.scan_code;
    return k.ascii;
}

}  // namespace rosette
