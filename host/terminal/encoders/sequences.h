#pragma once
// Every sequence the terminal display writes, by name, and the builders of
// the ones that carry numbers, written straight into the frame's buffer: a
// terminal's quirk is answered here once, for every encoder.

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace rosette::terminal {

namespace seq {

// Taking the terminal: the alternate screen; cursor hidden, no autowrap (a
// cell in the last column must not scroll).
constexpr std::string_view enter_alternate = "\x1b[?1049h";
constexpr std::string_view modes = "\x1b[?25l\x1b[?7l";
// Giving it back: attributes, any update in progress ended, autowrap; then
// the screen; then the cursor (leaving the alternate screen may restore a hidden one).
constexpr std::string_view leave_modes = "\x1b[0m\x1b[?2026l\x1b[?7h";
constexpr std::string_view leave_alternate = "\x1b[?1049l";
constexpr std::string_view show_cursor = "\x1b[?25h";

// The start-up queries: kitty graphics (a 1x1 query image), cell and text
// area size in pixels, a 24-bit colour read back (attributes reset after), the
// cursor, and primary device attributes last, which every terminal answers: the sentinel.
// Each is followed by how its answer is known, once the input parser has
// taken the answer apart (a CSI's private byte, numbers and final byte; a
// string's body).

// APC G ... ;OK
constexpr std::string_view kitty_query = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
constexpr bool kitty_answer_ok(std::string_view apc_body) {
    return apc_body.starts_with('G') && apc_body.find(";OK") != std::string_view::npos;
}

// CSI 6 ; height ; width t, and CSI 4 ; height ; width t for the text area.
constexpr std::string_view cell_size_query = "\x1b[16t";
constexpr std::string_view text_area_query = "\x1b[14t";
constexpr char pixels_answer_final = 't';
constexpr unsigned cell_size_answer = 6, text_area_answer = 4;

// DCS 1 $ r ... m: the colour set before the query, as terminals write it
// back, with or without the colour-space field, in colons or semicolons.
constexpr std::string_view truecolor_query = "\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m";
constexpr bool truecolor_answer_ok(std::string_view dcs_body) {
    if (!dcs_body.starts_with("1$r") || !dcs_body.ends_with('m')) return false;
    for (const std::string_view rgb : {"48:2::1:2:3", "48:2:1:2:3", "48;2;1;2;3"}) {
        if (dcs_body.find(rgb) != std::string_view::npos) return true;
    }
    return false;
}

// CSI row ; column R, 1-based.
constexpr std::string_view cursor_query = "\x1b[6n";
constexpr char cursor_answer_final = 'R';

// CSI ? ... c; a 4 among them is sixel graphics.
constexpr std::string_view attributes_query = "\x1b[c";
constexpr char attributes_answer_private = '?', attributes_answer_final = 'c';
constexpr unsigned attributes_sixel = 4;
// The same answer found byte by byte in anything else, where no parser runs
// (a dying signal's handler).
class AttributesAnswerMatcher {
public:
    // Whether this byte ends the answer.
    constexpr bool feed(char c) {
        if (matched_ == 3 && c == attributes_answer_final) return true;
        if (matched_ == 3 && ((c >= '0' && c <= '9') || c == ';')) return false;
        matched_ = c == '\x1b' ? 1 : (matched_ == 1 && c == '[') ? 2 : (matched_ == 2 && c == attributes_answer_private) ? 3 : 0;
        return false;
    }

private:
    int matched_ = 0;  // of ESC [ ?, then parameters until the final byte
};

// Around each frame: a synchronized update, then a status report, answered
// once the terminal has read the frame.
constexpr std::string_view begin_update = "\x1b[?2026h";
constexpr std::string_view end_update = "\x1b[?2026l";
// The hidden cursor is left at the picture's top left, as full-screen programs
// leave theirs: a terminal that shrinks keeps the rows about its cursor (xterm
// moves the shell's screen along with the alternate one by it), and one without
// an alternate screen moves it with the shell's text when it grows.
constexpr std::string_view park_cursor = "\x1b[H";
constexpr std::string_view status_query = "\x1b[5n";
// CSI 0 n "ready" or CSI 3 n "malfunction": either way the report came back.
constexpr char status_answer_final = 'n';
constexpr bool status_answer_ok(unsigned code) { return code == 0 || code == 3; }

// Ends a string sequence (sixel DCS, kitty APC) or a CSI that a frame cut
// off left open, in every terminal (CAN is not honoured everywhere), and is
// nothing outside one.
constexpr std::string_view end_of_sequence = "\x1b\\";

constexpr std::string_view csi = "\x1b[";
constexpr std::string_view reset_attributes = "\x1b[0m";
constexpr std::string_view plain_grey = "\x1b[0;37m";  // light grey on the terminal's own background
constexpr std::string_view erase_below = "\x1b[J";
// A column to the left and a row down: the way down a column of cells after
// writing one, short of the last column (where the cursor stays in place).
constexpr std::string_view back_and_down = "\b\x1b[B";

// The main screen: the picture's rows as the scroll region, addressed from
// its corner (origin mode), and the whole screen again.
constexpr std::string_view origin_mode = "\x1b[?6h";
constexpr std::string_view whole_screen = "\x1b[0m\x1b[?6l\x1b[r";

// Sixel: P2 = 0 (the background is register 0), square pixels; the raster
// attributes follow.
constexpr std::string_view sixel_begin = "\x1bP0;0;0q\"1;1;";
// Kitty graphics: the command's start, and image 1 deleted quietly.
constexpr std::string_view kitty_begin = "\x1b_G";
constexpr std::string_view kitty_delete = "\x1b_Ga=d,d=I,i=1,q=2\x1b\\";

}  // namespace seq

// The builders below write into a buffer the caller has sized for the worst
// case, a pointer at a time, and return the end: the encoders' hot paths
// write a frame's thousands of moves and numbers this way. Each stores up to
// 4 bytes past what it writes.

// Decimal from a table of four bytes each, stored whole and advanced by the digits.
struct DecimalDigits {
    std::array<char, 4> text{};
    std::uint8_t size = 0;
};
constexpr unsigned decimal_tabled = 10000;
extern const std::array<DecimalDigits, decimal_tabled> decimal_digits;

// The digits of n < decimal_tabled.
inline int decimal_size(unsigned n) { return decimal_digits[n].size; }

inline char* put(char* p, std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
}
// n < decimal_tabled, as the cell encoder's rows, columns and moves always are.
inline char* put_small_number(char* p, unsigned n) {
    const DecimalDigits& d = decimal_digits[n];
    std::memcpy(p, d.text.data(), 4);
    return p + d.size;
}
[[gnu::noinline]] inline char* put_large_number(char* p, unsigned n) { return std::to_chars(p, p + 10, n).ptr; }
inline char* put_number(char* p, unsigned n) {
    if (n >= decimal_tabled) [[unlikely]]
        return put_large_number(p, n);
    return put_small_number(p, n);
}

// CUU, CUD, CUF or CUB (final A, B, C or D): n cells, n left out where it is 1.
inline char* put_cursor_relative(char* p, unsigned n, char final) {
    p = put(p, seq::csi);
    if (n > 1) p = put_small_number(p, n);
    *p++ = final;
    return p;
}
inline int cursor_relative_bytes(unsigned n) { return n > 1 ? 3 + decimal_size(n) : 3; }

// CUP to a 0-based row and column, the column left out where it is the first.
inline char* put_cursor_to(char* p, unsigned row, unsigned col) {
    p = put(p, seq::csi);
    p = put_small_number(p, row + 1);
    if (col > 0) {
        *p++ = ';';
        p = put_small_number(p, col + 1);
    }
    *p++ = 'H';
    return p;
}
inline int cursor_to_bytes(unsigned row, unsigned col) {
    return 3 + decimal_size(row + 1) + (col > 0 ? 1 + decimal_size(col + 1) : 0);
}

// CHA to a 0-based column.
inline char* put_cursor_column(char* p, unsigned col) {
    p = put(p, seq::csi);
    p = put_small_number(p, col + 1);
    *p++ = 'G';
    return p;
}
inline int cursor_column_bytes(unsigned col) { return 3 + decimal_size(col + 1); }

// Decimal, without a temporary string: the cell encoders write thousands a frame.
inline void append_number(std::string& out, unsigned n) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}
inline void append_number(std::string& out, int n) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

// CUP to a 0-based row and column, both written.
inline void append_cursor_to(std::string& out, int row, int col) {
    out += seq::csi;
    append_number(out, row + 1);
    out += ';';
    append_number(out, col + 1);
    out += 'H';
}

// CUF: n columns right on the same row (1 is the default, left out).
inline void append_cursor_forward(std::string& out, int n) {
    if (n <= 0) return;
    out += seq::csi;
    if (n > 1) append_number(out, n);
    out += 'C';
}

// DECSTBM over 1-based rows, first to last.
inline void append_scroll_region(std::string& out, int first, int last) {
    out += seq::csi;
    append_number(out, first);
    out += ';';
    append_number(out, last);
    out += 'r';
}

// SGR colours: 24-bit, 256-colour and 16-colour (0..15) foreground or background.
inline void append_sgr_rgb(std::string& out, std::uint32_t rgb, bool background) {
    out += seq::csi;
    out += background ? "48;2;" : "38;2;";
    append_number(out, rgb >> 16);
    out += ';';
    append_number(out, (rgb >> 8) & 0xFF);
    out += ';';
    append_number(out, rgb & 0xFF);
    out += 'm';
}
inline void append_sgr_256(std::string& out, unsigned index, bool background) {
    out += seq::csi;
    out += background ? "48;5;" : "38;5;";
    append_number(out, index);
    out += 'm';
}
inline void append_sgr_16(std::string& out, unsigned index, bool background) {
    out += seq::csi;
    append_number(out, (index < 8 ? 30 : 90 - 8) + index + (background ? 10 : 0));
    out += 'm';
}

}  // namespace rosette::terminal
