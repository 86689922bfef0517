// The real program on a pseudo-terminal, read back through libvterm.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "driver/demo.h"
#include "tests/terminal/pty_session.h"

namespace {

bool is_braille(char32_t c) { return c >= 0x2800 && c <= 0x28FF; }

int picture_cells(const PtySession& s) {
    int n = 0;
    for (int r = 0; r < s.rows(); ++r) {
        for (int c = 0; c < s.cols(); ++c) n += is_braille(s.glyph(r, c)) && s.glyph(r, c) != 0x2800;
    }
    return n;
}

TEST(TerminalSession, DrawsTheFigureAndGivesTheTerminalBackOnAKey) {
    PtySession s(SessionOptions{});
    ASSERT_TRUE(s.pump_until([&] { return picture_cells(s) > 50; }, 10000)) << "no figure drawn";
    EXPECT_TRUE(s.alternate_screen());
    EXPECT_FALSE(s.cursor_visible());
    s.send("q");
    const auto status = s.wait_exit(10000);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 10);
    EXPECT_FALSE(s.alternate_screen());
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_TRUE(same_modes(s.initial_modes(), s.current_modes()));
    EXPECT_EQ(s.stdout_text(), sign_off);
    EXPECT_EQ(s.leftover_input(), "");
}

}  // namespace
