#pragma once
// What the pty tests check of a session: the figure's dots on libvterm's
// screen, the bytes sent, and the terminal given back as it was.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "host/terminal/encoders/layout.h"
#include "tests/terminal/pty_session.h"

namespace rosette::terminal {

namespace pty_checks {

constexpr int figure_ms = 10000;  // a generous bound for the first frames under a sanitizer
constexpr int exit_ms = 10000;

// Text as the terminal receives it: the tty turns each line feed into CR LF.
inline std::string on_tty(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

inline bool is_dot_cell(char32_t c) { return c > 0x2800 && c <= 0x28FF; }

inline int dot_cells(const PtySession& s) {
    int n = 0;
    for (int r = 0; r < s.rows(); ++r) {
        for (int c = 0; c < s.cols(); ++c) n += is_dot_cell(s.glyph(r, c));
    }
    return n;
}

inline int cells_outside(const PtySession& s, const CellArea& area) {
    int n = 0;
    for (int r = 0; r < s.rows(); ++r) {
        for (int c = 0; c < s.cols(); ++c) {
            const bool inside = r >= area.top && r < area.top + area.rows && c >= area.left && c < area.left + area.cols;
            n += !inside && s.glyph(r, c) != U' ';
        }
    }
    return n;
}

inline std::size_t count_of(std::string_view text, std::string_view what, std::size_t from = 0) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what, from); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Where a sixel image begins: DCS, its numeric parameters, q.
inline std::size_t next_sixel(std::string_view text, std::size_t from) {
    for (std::size_t at = text.find("\x1bP", from); at != std::string_view::npos; at = text.find("\x1bP", at + 1)) {
        const std::size_t end = text.find_first_not_of("0123456789;", at + 2);
        if (end != std::string_view::npos && text[end] == 'q') return at;
    }
    return std::string_view::npos;
}
inline std::size_t sixel_count(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t at = next_sixel(text, 0); at != std::string_view::npos; at = next_sixel(text, at + 1)) ++n;
    return n;
}

// Everything about the terminal that must be as it was before the program ran.
inline void expect_terminal_given_back(PtySession& s) {
    EXPECT_FALSE(s.alternate_screen());
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_TRUE(same_modes(s.initial_modes(), s.current_modes())) << "the terminal's modes changed";
    EXPECT_EQ(s.leftover_input(), "") << "bytes left for the shell to read";
}

inline void expect_exit_status(const std::optional<int>& status, int code) {
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), code);
}

}  // namespace pty_checks

}  // namespace rosette::terminal
