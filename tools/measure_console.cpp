// The real rosette on a real Linux console: a free virtual terminal of this
// machine, taken as the program's controlling terminal. Its screen is read
// back from the kernel (the glyphs from /dev/vcsuN, the colours from
// /dev/vcsaN and the console's palette) while it runs, and held against the
// model's frames, as the pty stand-in's is, in half blocks or, where the
// font has none, ASCII; then a key ends it.
// Needs root (the screen devices and typing on another terminal).
// Usage: console_measure [/dev/ttyN, default /dev/tty1] [seconds, default 3]

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "host/terminal/session/console_font.h"
#include "host/terminal/encoders/layout.h"
#include "tests/terminal/console_frames.h"
#include "tests/terminal/pictures.h"

using namespace rosette;
using namespace rosette::terminal;

namespace {

std::vector<unsigned char> read_all(const std::string& path) {
    std::vector<unsigned char> out;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return out;
    unsigned char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + n);
    close(fd);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string tty = argc > 1 ? argv[1] : "/dev/tty1";
    const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
    const std::string number = tty.substr(tty.find_last_not_of("0123456789") + 1);
    const int probe = open(tty.c_str(), O_RDWR | O_NOCTTY);
    if (probe < 0) {
        std::perror(tty.c_str());
        return 1;
    }
    const std::optional<ConsoleFont> font = read_console_font(probe);
    std::array<unsigned char, 48> cmap{};
    if (!font || ioctl(probe, GIO_CMAP, cmap.data()) != 0) {
        std::fprintf(stderr, "%s is not a Linux console\n", tty.c_str());
        return 1;
    }
    std::printf("%s: font with braille %s, with half blocks %s; palette 7, 8, 15: %02x%02x%02x %02x%02x%02x %02x%02x%02x\n", tty.c_str(),
                font->braille ? "yes" : "no", font->half_blocks ? "yes" : "no", cmap[21], cmap[22], cmap[23], cmap[24], cmap[25],
                cmap[26], cmap[45], cmap[46], cmap[47]);

    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int fd = open(tty.c_str(), O_RDWR);
        if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0) _exit(126);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(fd, STDIN_FILENO);
        dup2(null_fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        char term[] = "TERM=linux", lang[] = "LANG=C.UTF-8";
        char* envp[] = {term, lang, nullptr};
        char* args[] = {const_cast<char*>(ROSETTE_BINARY), const_cast<char*>("--terminal"), nullptr};
        execve(ROSETTE_BINARY, args, envp);
        _exit(127);
    }
    usleep(static_cast<useconds_t>(seconds * 1e6));
    // Two reads, attributes then glyphs: a frame may come between, so both are read until they agree.
    std::vector<unsigned char> attrs, glyphs;
    for (int tries = 0; tries < 20; ++tries) {
        attrs = read_all("/dev/vcsa" + number);
        glyphs = read_all("/dev/vcsu" + number);
        if (read_all("/dev/vcsa" + number) == attrs) break;
    }
    const char key = 'q';
    (void)ioctl(probe, TIOCSTI, &key);
    int status = 0;
    waitpid(pid, &status, 0);
    if (attrs.size() < 4) {
        std::fprintf(stderr, "no screen read from /dev/vcsa%s\n", number.c_str());
        return 1;
    }
    const int rows = attrs[0], cols = attrs[1];
    const auto rgb_of = [&](unsigned index) {
        return std::uint32_t{cmap[3 * index]} << 16 | std::uint32_t{cmap[3 * index + 1]} << 8 | cmap[3 * index + 2];
    };
    const CellArea area = fit_picture(cols, rows, CellShape{8, 16});
    const bool ascii = !font->half_blocks;  // ' . : where the font has no ▀ ▄
    std::vector<Halves> shown;
    std::map<std::string, int> looks;
    int faults = 0;
    for (int row = area.top; row < area.top + area.rows; ++row) {
        for (int col = area.left; col < area.left + area.cols; ++col) {
            const std::size_t i = static_cast<std::size_t>(row * cols + col);
            const unsigned char attr = attrs[4 + 2 * i + 1];
            const auto g = static_cast<char32_t>(glyphs[4 * i] | glyphs[4 * i + 1] << 8 | glyphs[4 * i + 2] << 16);
            // Foreground and background indexes 0, 7, 8 and 15 name the same colours in the VGA's order and the palette's.
            const Halves h = halves_shown(g, rgb_of(attr & 0x0F), rgb_of(attr >> 4 & 0x07), ascii);
            faults += !h.ok;
            shown.push_back(h);
            char name[32];
            std::snprintf(name, sizeof name, "U+%04X fg %u bg %u", static_cast<unsigned>(g), attr & 0x0Fu, attr >> 4 & 0x07u);
            if (g != U' ') ++looks[name];
        }
    }
    DemoFrames model;
    int matched = -1;
    for (int f = 1; matched < 0 && f <= 70 * static_cast<int>(seconds + 5); ++f) {
        if (shown == expected_halves(model.next(), area, ascii)) matched = f;
    }
    std::printf("%d x %d cells, the picture %d x %d at (%d, %d); exit status %d\n", cols, rows, area.cols, area.rows, area.left, area.top,
                WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    for (const auto& [name, n] : looks) std::printf("  %-24s %5d cells\n", name.c_str(), n);
    std::printf("cells that are not the mode's: %d; the screen is %s\n", faults,
                matched > 0 ? ("the model's frame " + std::to_string(matched)).c_str() : "none of the model's frames");
    return matched > 0 && faults == 0 ? 0 : 1;
}
