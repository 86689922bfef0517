#pragma once
// The few pieces every terminal sequence is built from, written straight into
// the frame's buffer.

#include <string>

inline void append_number(std::string& out, int n) { out += std::to_string(n); }
inline void append_number(std::string& out, unsigned n) { out += std::to_string(n); }

// CUP to a 0-based row and column.
inline void append_cursor_to(std::string& out, int row, int col) {
    out += "\x1b[";
    append_number(out, row + 1);
    out += ';';
    append_number(out, col + 1);
    out += 'H';
}
