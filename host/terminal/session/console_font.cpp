#include "host/terminal/session/console_font.h"

#include <bitset>
#include <cerrno>
#include <vector>

#if defined(__linux__)
#include <linux/kd.h>
#include <sys/ioctl.h>
#endif

namespace rosette::terminal {

ConsoleFont font_from_map(std::span<const std::uint16_t> unicodes) {
    std::bitset<256> braille;
    bool upper = false, lower = false, full = false;
    for (const std::uint16_t u : unicodes) {
        if (u >= 0x2800 && u <= 0x28FF) braille.set(u - 0x2800u);
        upper = upper || u == 0x2580;
        lower = lower || u == 0x2584;
        full = full || u == 0x2588;
    }
    return ConsoleFont{braille.all(), upper && lower && full};
}

std::optional<ConsoleFont> read_console_font(int fd) {
#if defined(__linux__)
    // A map holds a few thousand pairs at most; the kernel says how many when
    // the space given is too small.
    std::vector<unipair> pairs(4096);
    for (int attempt = 0; attempt < 2; ++attempt) {
        unimapdesc map{static_cast<unsigned short>(pairs.size()), pairs.data()};
        if (ioctl(fd, GIO_UNIMAP, &map) == 0) {
            std::vector<std::uint16_t> unicodes;
            unicodes.reserve(map.entry_ct);
            for (std::size_t i = 0; i < map.entry_ct && i < pairs.size(); ++i) unicodes.push_back(pairs[i].unicode);
            return font_from_map(unicodes);
        }
        if (errno != ENOMEM || map.entry_ct <= pairs.size()) return std::nullopt;
        pairs.resize(map.entry_ct);
    }
#else
    (void)fd;
#endif
    return std::nullopt;
}

}  // namespace rosette::terminal
