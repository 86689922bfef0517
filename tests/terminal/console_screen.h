#pragma once
// The Linux console's screen as libvterm shows it: the VGA's 16 colours,
// bold as the bright half of them, and SGR colours taken as the console
// takes them (drivers/tty/vt/vt.c): 90-97 set bold and a colour, bold stays
// through 30-37, 100-107 are 40-47, and 256 or 24-bit colours become one of
// the 16, a background one of the first 8.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
#include <vterm.h>
}

namespace rosette::terminal {

// The console's default palette, the VGA's: 0xAA and 0x55 levels.
constexpr std::array<std::uint32_t, 16> console_palette{
    0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
    0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};

class ConsoleScreen {
public:
    ConsoleScreen(int cols, int rows) : vt_(vterm_new(rows, cols)), cols_(cols), rows_(rows) {
        vterm_set_utf8(vt_, 1);
        VTermState* state = vterm_obtain_state(vt_);
        for (std::size_t i = 0; i < console_palette.size(); ++i) {
            const std::uint32_t rgb = console_palette[i];
            VTermColor c;
            vterm_color_rgb(&c, static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb));
            vterm_state_set_palette_color(state, static_cast<int>(i), &c);
        }
        vterm_state_set_bold_highbright(state, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
    }
    ~ConsoleScreen() { vterm_free(vt_); }
    ConsoleScreen(const ConsoleScreen&) = delete;
    ConsoleScreen& operator=(const ConsoleScreen&) = delete;

    // Whole sequences only: a CSI cut at the end is dropped.
    void feed(std::string_view bytes) {
        std::string out;
        for (std::size_t i = 0; i < bytes.size();) {
            if (bytes.substr(i, 2) != "\x1b[") {
                out += bytes[i++];
                continue;
            }
            const std::size_t end = bytes.find_first_not_of("0123456789;?", i + 2);
            if (end == std::string_view::npos) break;
            const std::string_view params = bytes.substr(i + 2, end - i - 2);
            if (bytes[end] == 'm' && !params.starts_with('?')) {
                out += "\x1b[";
                out += console_sgr(params);
                out += 'm';
            } else {
                out += bytes.substr(i, end + 1 - i);
            }
            i = end + 1;
        }
        vterm_input_write(vt_, out.data(), out.size());
    }

    char32_t glyph(int row, int col) const {
        const auto ch = cell(row, col).chars[0];
        return ch == 0 ? U' ' : static_cast<char32_t>(ch);
    }
    std::uint32_t fg(int row, int col) const { return rgb(cell(row, col).fg); }
    std::uint32_t bg(int row, int col) const { return rgb(cell(row, col).bg); }
    int cols() const { return cols_; }
    int rows() const { return rows_; }

private:
    VTermScreenCell cell(int row, int col) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
        return c;
    }
    std::uint32_t rgb(VTermColor c) const {
        vterm_screen_convert_color_to_rgb(screen_, &c);
        return std::uint32_t{c.rgb.red} << 16 | std::uint32_t{c.rgb.green} << 8 | c.rgb.blue;
    }

    // The console's rgb_from_256.
    static std::uint32_t rgb_of_256(unsigned i) {
        const auto grey = [](unsigned v) { return v << 16 | v << 8 | v; };
        if (i < 16) {
            const unsigned on = i < 8 ? 0xAA : 0xFF, off = i < 8 ? 0x00 : 0x55;
            return (i & 1 ? on : off) << 16 | (i & 2 ? on : off) << 8 | (i & 4 ? on : off);
        }
        if (i < 232) return (i - 16) / 36 * 85 / 2 << 16 | (i - 16) / 6 % 6 * 85 / 2 << 8 | (i - 16) % 6 * 85 / 2;
        return grey(i * 10 - 2312);
    }

    static std::string console_sgr(std::string_view params) {
        std::vector<unsigned> p{0};
        for (const char c : params) {
            if (c == ';') {
                p.push_back(0);
            } else {
                p.back() = p.back() * 10 + static_cast<unsigned>(c - '0');
            }
        }
        std::string out;
        auto add = [&](const std::string& s) {
            if (!out.empty()) out += ';';
            out += s;
        };
        for (std::size_t k = 0; k < p.size(); ++k) {
            const unsigned v = p[k];
            if (v >= 90 && v <= 97) {
                add("1;" + std::to_string(v - 60));
            } else if (v >= 100 && v <= 107) {
                add(std::to_string(v - 60));
            } else if ((v == 38 || v == 48) && k + 1 < p.size()) {
                std::uint32_t c = 0;
                if (p[k + 1] == 5 && k + 2 < p.size()) {
                    c = rgb_of_256(p[k + 2]);
                    k += 2;
                } else if (p[k + 1] == 2 && k + 4 < p.size()) {
                    c = p[k + 2] << 16 | p[k + 3] << 8 | p[k + 4];
                    k += 4;
                } else {
                    continue;
                }
                const unsigned r = c >> 16, g = c >> 8 & 0xFF, b = c & 0xFF;
                if (v == 48) {  // for backgrounds the console errs on the dark side
                    add(std::to_string(40 + (r >> 7 | (g >> 7) << 1 | (b >> 7) << 2)));
                    continue;
                }
                const unsigned max = std::max({r, g, b});
                unsigned hue = (r > max / 2 ? 1u : 0u) | (g > max / 2 ? 2u : 0u) | (b > max / 2 ? 4u : 0u);
                bool bold = max > 0xAA;
                if (hue == 7 && max <= 0x55) {
                    hue = 0;
                    bold = true;
                }
                add(std::string(bold ? "1;" : "22;") + std::to_string(30 + hue));
            } else {
                add(std::to_string(v));
            }
        }
        return out;
    }

    VTerm* vt_;
    VTermScreen* screen_ = nullptr;
    int cols_, rows_;
};

}  // namespace rosette::terminal
