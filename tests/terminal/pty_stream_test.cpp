// The stream to the terminal under strain, through the real program on a
// pseudo-terminal: a terminal that stops reading at the end, sizes no screen
// has, Alt and a key that could begin a sequence, and answers that come late.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <string_view>

#include "driver/demo.h"
#include "host/terminal/encoders/layout.h"
#include "tests/terminal/pty_checks.h"
#include "tests/terminal/pty_session.h"

using namespace rosette;
using namespace rosette::terminal;

namespace {

using namespace pty_checks;

constexpr std::string_view frame_begin = "\x1b[?2026h";
// Attributes, update ended, autowrap; main screen; cursor shown.
constexpr std::string_view restore = "\x1b[0m\x1b[?2026l\x1b[?7h\x1b[?1049l\x1b[?25h";
constexpr int stall_ms = 3000;  // longer than a break waits for the terminal, well within the wait for its last answer

// Whether the bytes end inside a frame or inside a string sequence (a sixel
// image): the restore would then be read as part of it.
bool left_open(std::string_view bytes) {
    if (bytes.ends_with("\x1b[c")) bytes.remove_suffix(3);  // the attributes asked last, after every report
    const std::size_t begin = bytes.rfind(frame_begin), end = bytes.rfind("\x1b[?2026l");
    const bool in_frame = begin != std::string_view::npos && (end == std::string_view::npos || end < begin);
    const std::size_t dcs = bytes.rfind("\x1bP"), st = bytes.rfind("\x1b\\");
    const bool in_string = dcs != std::string_view::npos && (st == std::string_view::npos || st < dcs);
    return (in_frame || in_string) && !bytes.ends_with("\x1b\\");
}

// Braille glyphs received: frames drawn, wherever libvterm's screen shows them.
std::size_t braille_sent(std::string_view bytes) { return count_of(bytes, "\xe2\xa0") + count_of(bytes, "\xe2\xa1") + count_of(bytes, "\xe2\xa2") + count_of(bytes, "\xe2\xa3"); }

TEST(TerminalStream, ATerminalThatStopsReadingAcrossTheKeyGetsTheRestoreWholeThenTheSignOff) {
    struct Case {
        const char* mode;
        int cols, rows;
    };
    for (const Case c : {Case{"truecolor", 160, 50}, Case{"sixel", 160, 50}, Case{"256", 80, 24}}) {
        SCOPED_TRACE(c.mode);
        SessionOptions o;
        o.cols = c.cols;
        o.rows = c.rows;
        o.stdout_to_pipe = false;  // the sign-off goes to the same terminal
        o.env = {"TERM=xterm-256color", "LANG=C.UTF-8", std::string("ROSETTE_TERMINAL=") + c.mode};
        PtySession s(o);
        s.keep_received(true);
        ASSERT_TRUE(s.pump_until([&] { return braille_sent(s.received()) > 50 || count_of(s.received(), "\x1bP") > 2; }, figure_ms))
            << "no frames";
        ASSERT_TRUE(s.wait_output_blocked(figure_ms)) << "the program never filled the pty";
        s.send("q");
        s.idle(stall_ms);
        expect_exit_status(s.wait_exit(exit_ms), 10);
        EXPECT_FALSE(s.alternate_screen());
        EXPECT_TRUE(s.cursor_visible());
        EXPECT_TRUE(same_modes(s.initial_modes(), s.current_modes())) << "the terminal's modes changed";
        // The restore can reach the pty's buffer before the terminal has read the frames ahead of it:
        // their reports come once it reads again, and none of them reaches the shell.
        EXPECT_EQ(s.leftover_input(), "") << "bytes left for the shell to read";
        const std::string_view all = s.received();
        const std::size_t at = all.rfind(restore);
        ASSERT_NE(at, std::string_view::npos) << "the restore is not there whole";
        EXPECT_TRUE(all.substr(at + restore.size()).starts_with(on_tty(sign_off))) << "the sign-off does not follow the restore at once";
        EXPECT_FALSE(left_open(all.substr(0, at))) << "the restore went into a cut-off frame: "
                                                   << testing::PrintToString(std::string(all.substr(at > 40 ? at - 40 : 0, 40)));
    }
}

TEST(TerminalStream, ABreakOnATerminalThatStopsReadingWaitsABoundThenEnds) {
    struct Case {
        const char* how;
        int sig;
        std::string_view typed;
    };
    for (const Case c : {Case{"SIGTERM", SIGTERM, ""}, Case{"Ctrl+C typed", 0, "\x03"}}) {
        SCOPED_TRACE(c.how);
        SessionOptions o;
        o.cols = 160;
        o.rows = 50;
        PtySession s(o);
        s.keep_received(true);
        ASSERT_TRUE(s.pump_until([&] { return dot_cells(s) > 50; }, figure_ms));
        ASSERT_TRUE(s.wait_output_blocked(figure_ms)) << "the program never filled the pty";
        if (c.sig != 0) s.signal(c.sig);
        if (!c.typed.empty()) s.send(c.typed);
        // Never read again until it has ended: it must not wait for the terminal for ever.
        const auto status = s.wait_exit(exit_ms, false);
        ASSERT_TRUE(status.has_value()) << "still waiting for a terminal that does not read, after a break";
        ASSERT_TRUE(WIFSIGNALED(*status)) << "exit status " << WEXITSTATUS(*status);
        EXPECT_EQ(WTERMSIG(*status), c.sig != 0 ? c.sig : SIGINT);
        EXPECT_TRUE(same_modes(s.initial_modes(), s.current_modes())) << "the terminal's modes were not restored";
        EXPECT_EQ(s.stdout_text(), "");
    }
}

TEST(TerminalStream, AnySizeDrawsWithFlatMemoryAndAKeyEndsIt) {
    // Sizes no screen has are drawn on a screen of 80 x 24; what goes beyond it is read, not shown.
    long small_peak_kib = 0;
    struct Case {
        int cols, rows;
    };
    for (const Case c : {Case{80, 24}, Case{1000, 500}, Case{10000, 10000}, Case{65535, 65535}, Case{65535, 3}, Case{3, 65535}}) {
        SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows);
        SessionOptions o;
        o.cols = c.cols;
        o.rows = c.rows;
        o.screen_cols = 80;
        o.screen_rows = 24;
        PtySession s(o);
        s.keep_received(true);
        const bool notice = c.cols < min_picture_cols || c.rows < min_picture_rows;
        const std::string notice_text = std::string("terminal too small").substr(0, static_cast<std::size_t>(std::min(c.cols, 18)));
        auto drawn = [&] { return notice ? s.received().find(notice_text) != std::string_view::npos : braille_sent(s.received()) > 100; };
        ASSERT_TRUE(s.pump_until(drawn, figure_ms))
            << (notice ? "no notice" : "no figure drawn");
        s.pump(500);
        const long peak_kib = s.peak_resident_kib();
        ASSERT_GT(peak_kib, 0);
        if (small_peak_kib == 0) small_peak_kib = peak_kib;
        // The same picture at any size: a fault grows by gigabytes.
        EXPECT_LT(peak_kib - small_peak_kib, 64 * 1024) << "peak resident memory " << peak_kib << " KiB against " << small_peak_kib;
        s.send("q");
        expect_exit_status(s.wait_exit(exit_ms), 10);
        expect_terminal_given_back(s);
        EXPECT_EQ(s.stdout_text(), sign_off);
    }
}

TEST(TerminalStream, AnUnknownSizeIsTakenAsEightyByTwentyFour) {
    SessionOptions o;
    o.cols = 0;
    o.rows = 0;
    o.screen_cols = 80;
    o.screen_rows = 24;
    PtySession s(o);
    ASSERT_TRUE(s.pump_until([&] { return dot_cells(s) > 100; }, figure_ms)) << "a blank screen";
    EXPECT_EQ(cells_outside(s, fit_picture(80, 24, CellShape{1, 2})), 0) << "not laid out as 80 x 24";
    s.send("q");
    expect_exit_status(s.wait_exit(exit_ms), 10);
    expect_terminal_given_back(s);
}

TEST(TerminalStream, AnswersThatComeLateAfterAQuickKeyNeverReachTheShell) {
    for (const int delay_ms : {1700, 2500}) {
        SCOPED_TRACE(testing::Message() << "answers " << delay_ms << " ms late");
        SessionOptions o;
        o.answer_delay_ms = delay_ms;
        PtySession s(o);
        ASSERT_TRUE(s.pump_until([&] { return dot_cells(s) > 0; }, figure_ms + delay_ms));
        s.send("q");
        expect_exit_status(s.wait_exit(exit_ms), 10);
        s.pump(delay_ms + 500);  // the terminal answers whether or not the program is still there
        expect_terminal_given_back(s);
    }
}

}  // namespace
