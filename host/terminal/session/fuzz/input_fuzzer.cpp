// libFuzzer target: what the terminal sends back is outside input. The
// parser must take any bytes, in any split, keep its state bounded and never
// report a key it did not see whole.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "host/terminal/session/terminal_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses where the input is cut into reads, as a pty would.
    const std::size_t cut = 1 + data[0] % 64;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    rosette::terminal::TerminalInput whole, pieces;
    std::vector<rosette::terminal::TerminalEvent> a, b;
    whole.feed(bytes, a);
    whole.finish(a);
    for (std::size_t at = 0; at < bytes.size(); at += cut) {
        pieces.feed(bytes.subspan(at, std::min(cut, bytes.size() - at)), b);
    }
    pieces.finish(b);
    // However the bytes were cut, the same events come out.
    if (a.size() != b.size()) __builtin_trap();
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind || a[i].keystroke != b[i].keystroke) __builtin_trap();
    }
    // No more events than bytes: nothing is invented.
    if (a.size() > bytes.size()) __builtin_trap();
    return 0;
}
