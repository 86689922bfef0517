// The real program on a pseudo-terminal, read back through libvterm.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "driver/demo.h"
#include "host/terminal/encoders/layout.h"
#include "tests/terminal/cell_screen.h"
#include "tests/terminal/pty_checks.h"
#include "tests/terminal/pty_session.h"
#include "tests/terminal/sixel_decode.h"

using namespace rosette;
using namespace rosette::terminal;

namespace {

using namespace pty_checks;

struct Centroid {
    double col = 0, row = 0;
    int cells = 0;
};
Centroid centroid(const PtySession& s) {
    Centroid m;
    for (int r = 0; r < s.rows(); ++r) {
        for (int c = 0; c < s.cols(); ++c) {
            if (s.glyph(r, c) == U' ') continue;
            m.col += c + 0.5;
            m.row += r + 0.5;
            ++m.cells;
        }
    }
    if (m.cells > 0) {
        m.col /= m.cells;
        m.row /= m.cells;
    }
    return m;
}

TEST(TerminalSession, DrawsTheFigureCentredAndGivesTheTerminalBackOnAKey) {
    struct Case {
        int cols, rows;
    };
    for (const Case c : {Case{80, 24}, Case{160, 50}, Case{100, 60}}) {
        SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows);
        SessionOptions o;
        o.cols = c.cols;
        o.rows = c.rows;
        PtySession s(o);
        // The first frames: the figure starts as dots about the screen's centre.
        ASSERT_TRUE(s.pump_until([&] { return dot_cells(s) > 0; }, figure_ms)) << "no frame drawn";
        EXPECT_TRUE(s.alternate_screen());
        EXPECT_FALSE(s.cursor_visible());
        const CellArea area = fit_picture(c.cols, c.rows, CellShape{1, 2});
        const Centroid first = centroid(s);
        EXPECT_NEAR(first.col, area.left + area.cols / 2.0, 2.0);
        EXPECT_NEAR(first.row, area.top + area.rows / 2.0, 2.0);
        // Later: a figure of many dots, still about the centre, all inside the picture.
        EXPECT_TRUE(s.pump_until([&] { return dot_cells(s) > 100; }, figure_ms)) << "the figure did not grow";
        const Centroid later = centroid(s);
        EXPECT_NEAR(later.col, area.left + area.cols / 2.0, area.cols / 8.0);
        EXPECT_NEAR(later.row, area.top + area.rows / 2.0, area.rows / 8.0);
        EXPECT_EQ(cells_outside(s, area), 0) << "drawn outside the picture";
        s.send("q");
        expect_exit_status(s.wait_exit(exit_ms), 10);
        expect_terminal_given_back(s);
        EXPECT_EQ(s.stdout_text(), sign_off);  // the picture went to the terminal, only the sign-off to standard output
    }
}

TEST(TerminalSession, TheSignOffComesAfterThePictureIsGone) {
    SessionOptions o;
    o.stdout_to_pipe = false;  // standard output is the terminal too
    PtySession s(o);
    s.keep_received(true);
    ASSERT_TRUE(s.pump_until([&] { return dot_cells(s) > 0; }, figure_ms));
    s.send(" ");
    expect_exit_status(s.wait_exit(exit_ms), 10);
    expect_terminal_given_back(s);
    const std::string_view all = s.received();
    const std::string_view leave = "\x1b[?1049l\x1b[?25h";  // main screen, cursor shown
    const std::size_t left = all.rfind(leave);
    ASSERT_NE(left, std::string::npos);
    EXPECT_EQ(all.substr(left + leave.size()), on_tty(sign_off));
    EXPECT_EQ(s.row_text(0).substr(0, 8), U"Rosette:");  // on the main screen, as the shell left it
}

TEST(TerminalSession, AKeysWholeSequenceIsReadAndNoneOfItReachesTheShell) {
    // The last seven: Alt and a key that could begin a sequence, as terminals that send Alt as an Esc
    // prefix type it, with nothing after.
    for (const std::string_view key : {"\x1b[A", "\x1bOP", "\x1b[15~", "\x1b[1;5C", "\x1b", "\xc3\xa9", "\r", "\x1b[", "\x1bO",
                                       "\x1bP", "\x1b]", "\x1b_", "\x1b^", "\x1bX"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(key)));
        PtySession s(SessionOptions{});
        ASSERT_TRUE(s.pump_until([&] { return dot_cells(s) > 0; }, figure_ms));
        s.send(key);
        expect_exit_status(s.wait_exit(exit_ms), 10);
        expect_terminal_given_back(s);
        EXPECT_EQ(s.stdout_text(), sign_off);
    }
}

TEST(TerminalSession, QueryAnswersNeverReachTheShell) {
    // Answers at once, late, and so late that the program has drawn without them.
    for (const int delay_ms : {0, 300, 1200}) {
        SCOPED_TRACE(testing::Message() << "answers " << delay_ms << " ms late");
        SessionOptions o;
        o.answer_delay_ms = delay_ms;
        PtySession s(o);
        ASSERT_TRUE(s.pump_until([&] { return dot_cells(s) > 0; }, figure_ms + delay_ms));
        s.send("q");
        expect_exit_status(s.wait_exit(exit_ms), 10);
        expect_terminal_given_back(s);
    }
    // A key typed before the answers came still ends the program.
    SessionOptions o;
    o.answer_delay_ms = 400;
    PtySession s(o);
    s.pump(100);
    s.send("x");
    expect_exit_status(s.wait_exit(exit_ms), 10);
    expect_terminal_given_back(s);
}

TEST(TerminalSession, PixelModesSendWholeFramesAndGiveTheTerminalBack) {
    // libvterm draws neither, so the frames are read from the bytes sent.
    struct Case {
        const char* mode;
        std::string_view frame_start;
    };
    for (const Case c : {Case{"sixel", ""}, Case{"kitty", "\x1b_Ga=T,f=24,o=z,s=320,v=200"}}) {
        SCOPED_TRACE(c.mode);
        SessionOptions o;
        o.env = {"TERM=xterm-256color", "LANG=C.UTF-8", std::string("ROSETTE_TERMINAL=") + c.mode};
        PtySession s(o);
        s.keep_received(true);
        auto frames_sent = [&] { return c.frame_start.empty() ? sixel_count(s.received()) : count_of(s.received(), c.frame_start); };
        ASSERT_TRUE(s.pump_until([&] { return frames_sent() >= 20; }, figure_ms));
        s.send("q");
        expect_exit_status(s.wait_exit(exit_ms), 10);
        expect_terminal_given_back(s);
        const std::string all(s.received());
        // Every frame is whole inside its synchronized update.
        std::size_t begins = 0, ends = 0;
        for (std::size_t at = all.find("\x1b[?2026h"); at != std::string::npos; at = all.find("\x1b[?2026h", at + 1)) ++begins;
        for (std::size_t at = all.find("\x1b[?2026l"); at != std::string::npos; at = all.find("\x1b[?2026l", at + 1)) ++ends;
        EXPECT_EQ(begins + 1, ends);  // the shut-down ends one more, in case a frame was cut off
        if (std::string_view(c.mode) == "sixel") {
            const SixelImage first = decode_sixel(all.substr(next_sixel(all, 0)));
            EXPECT_TRUE(first.ok);
            EXPECT_EQ(first.width, 320);  // 80 x 24 cells of an assumed 10 x 20 pixels: once
            EXPECT_EQ(first.height, 240);
            // Later frames start where the figure does: the screen they leave holds it.
            SixelScreen screen(800, 480, 10, 20, 0);
            screen.feed(all);
            EXPECT_TRUE(screen.ok) << screen.fault;
            EXPECT_GT(std::count_if(screen.pixels.begin(), screen.pixels.end(), [](std::uint32_t p) { return p != 0; }), 100);
            // Konsole keeps a column and a row more than the image's 32 x 12 cells at
            // (24, 6) and clears them to its own background: every frame paints them black.
            const std::size_t second = next_sixel(all, next_sixel(all, 0) + 1);  // a frame drawn over the last
            const std::size_t st = all.find("\x1b\\", second), update_end = all.find("\x1b[?2026l", st);
            ASSERT_NE(update_end, std::string::npos);
            CellScreen after(80, 24);
            after.feed(std::string_view(all).substr(st + 2, update_end - st - 2));
            EXPECT_TRUE(after.ok) << after.fault;
            int not_black = 0;
            for (int r = 6; r <= 18; ++r) not_black += after.at(56, r).glyph != " " || after.at(56, r).bg != 0u;
            for (int col = 24; col < 56; ++col) not_black += after.at(col, 18).glyph != " " || after.at(col, 18).bg != 0u;
            EXPECT_EQ(not_black, 0);
        } else {
            EXPECT_NE(all.find("\x1b_Ga=d,d=I,i=1,q=2\x1b\\"), std::string::npos) << "the image is not deleted at the end";
        }
    }
}

TEST(TerminalSession, ATerminalThatListsSixelInItsAttributesGetsSixel) {
    std::string many = "\x1b[?65";  // a terminal that lists many features: sixel as the 64th
    for (int i = 1; i < 63; ++i) many += ";" + std::to_string(100 + i);
    struct Case {
        std::string attributes;
        bool sixel;
    };
    for (const Case& c : {Case{"\x1b[?62;4;22c", true}, Case{"\x1b[?62;22c", false}, Case{many + ";4c", true}}) {
        const bool sixel = c.sixel;
        SCOPED_TRACE(c.attributes);
        SessionOptions o;
        o.rewritten_answers = {{"\x1b[?", c.attributes}};
        PtySession s(o);
        s.keep_received(true);
        s.pump_until([&] { return sixel_count(s.received()) > 0 || dot_cells(s) > 0; }, figure_ms);
        EXPECT_EQ(sixel_count(s.received()) > 0, sixel);
        s.send("q");
        expect_exit_status(s.wait_exit(exit_ms), 10);
        expect_terminal_given_back(s);
    }
}

TEST(TerminalSession, BreaksAndSignalsRestoreTheTerminalAndEndWithoutSignOff) {
    struct Case {
        const char* how;
        int sig;           // sent from outside, or 0
        std::string_view typed;
        int dies_by;
    };
    const Case cases[] = {
        {"Ctrl+C typed", 0, "\x03", SIGINT},      // a shell reports 130
        {"SIGINT", SIGINT, "", SIGINT},
        {"SIGTERM", SIGTERM, "", SIGTERM},         // 143
        {"Ctrl+\\ typed", 0, "\x1c", SIGQUIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        PtySession s(SessionOptions{});
        ASSERT_TRUE(s.pump_until([&] { return dot_cells(s) > 0; }, figure_ms));
        if (c.sig != 0) s.signal(c.sig);
        if (!c.typed.empty()) s.send(c.typed);
        const auto status = s.wait_exit(exit_ms);
        ASSERT_TRUE(status.has_value());
        ASSERT_TRUE(WIFSIGNALED(*status)) << "exit status " << WEXITSTATUS(*status);
        EXPECT_EQ(WTERMSIG(*status), c.dies_by);
        expect_terminal_given_back(s);
        EXPECT_EQ(s.stdout_text(), "");
    }
}

TEST(TerminalSession, ACrashSignalRestoresTheTerminalBeforeDying) {
    // Delivered from outside, as a fault would be from inside. A sanitizer
    // may take the signal after the program's own handler and exit instead.
    // Also on a screen without an alternate screen, where the picture's rows are cleared.
    struct Case {
        int sig;
        bool main_screen;
    };
    for (const Case c : {Case{SIGSEGV, false}, Case{SIGABRT, false}, Case{SIGILL, false}, Case{SIGBUS, false}, Case{SIGSEGV, true}}) {
        const int sig = c.sig;
        SCOPED_TRACE(testing::Message() << strsignal(sig) << (c.main_screen ? " on the main screen" : ""));
        SessionOptions o;
        if (c.main_screen) o.env = {"TERM=screen", "STY=4242.pts-1.host", "LANG=C.UTF-8"};
        PtySession s(o);
        s.keep_received(true);
        ASSERT_TRUE(s.pump_until([&] { return dot_cells(s) > 0; }, figure_ms));
        s.signal(sig);
        const auto status = s.wait_exit(exit_ms);
        ASSERT_TRUE(status.has_value());
        if (WIFSIGNALED(*status)) {
            EXPECT_EQ(WTERMSIG(*status), sig);
        } else {
            EXPECT_NE(WEXITSTATUS(*status), 10) << "ended as if a key was pressed";
        }
        EXPECT_FALSE(s.alternate_screen());
        EXPECT_TRUE(s.cursor_visible());
        EXPECT_TRUE(same_modes(s.initial_modes(), s.current_modes()));
        EXPECT_EQ(s.stdout_text(), "");
        // A frame may have been cut off anywhere: its sequence is ended before the restore.
        EXPECT_NE(s.received().find("\x1b\\\x1b[0m\x1b[?2026l\x1b[?7h"), std::string_view::npos);
        EXPECT_EQ(dot_cells(s), 0);
    }
}

TEST(TerminalSession, HangUpEndsPromptly) {
    PtySession s(SessionOptions{});
    ASSERT_TRUE(s.pump_until([&] { return dot_cells(s) > 0; }, figure_ms));
    s.signal(SIGHUP);
    const auto status = s.wait_exit(exit_ms);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), SIGHUP);
    EXPECT_EQ(s.stdout_text(), "");
}

TEST(TerminalSession, StopGivesTheTerminalBackAndContinueTakesItAgain) {
    // In the alternate screen, and on a main screen, where the picture's rows are cleared and placed anew.
    for (const bool main_screen : {false, true}) {
        SCOPED_TRACE(main_screen ? "main screen" : "alternate screen");
        SessionOptions o;
        o.shell = true;  // a stop needs a shell to stop to
        if (main_screen) o.env = {"TERM=screen", "STY=4242.pts-1.host", "LANG=C.UTF-8"};
        PtySession s(o);
        ASSERT_TRUE(s.pump_until([&] { return dot_cells(s) > 50; }, figure_ms));
        EXPECT_EQ(s.alternate_screen(), !main_screen);
        s.send("\x1a");  // Ctrl+Z
        ASSERT_TRUE(s.wait_job_stopped(exit_ms)) << "did not stop";
        EXPECT_TRUE(s.pump_until([&] { return !s.alternate_screen() && dot_cells(s) == 0; }, exit_ms)) << "the picture is still there";
        EXPECT_TRUE(s.cursor_visible());
        EXPECT_TRUE(same_modes(s.initial_modes(), s.current_modes()));
        s.foreground_job();
        // Taken again and painted in full: many dots at once, not a figure that slowly fills.
        ASSERT_TRUE(s.pump_until([&] { return s.alternate_screen() == !main_screen && dot_cells(s) > 50; }, figure_ms));
        EXPECT_FALSE(s.cursor_visible());
        s.send("q");
        expect_exit_status(s.wait_exit(exit_ms), 10);
        expect_terminal_given_back(s);
        EXPECT_EQ(dot_cells(s), 0);
        EXPECT_EQ(s.stdout_text(), sign_off);
    }
}

TEST(TerminalSession, AfterAStopItCannotSeeItRepaintsInFullWhenContinued) {
    PtySession s(SessionOptions{});
    ASSERT_TRUE(s.pump_until([&] { return dot_cells(s) > 50; }, figure_ms));
    s.signal(SIGSTOP);
    ASSERT_TRUE(s.wait_job_stopped(exit_ms)) << "did not stop";
    s.pump(100);  // what it wrote before it stopped
    s.other_output("\x1b[2J");  // what another program might leave meanwhile: here, a cleared screen
    EXPECT_EQ(dot_cells(s), 0);
    s.pump(50);
    s.signal(SIGCONT);
    ASSERT_TRUE(s.pump_until([&] { return dot_cells(s) > 50; }, figure_ms)) << "not repainted";
    s.send("q");
    expect_exit_status(s.wait_exit(exit_ms), 10);
    expect_terminal_given_back(s);
}

TEST(TerminalSession, StartedInTheBackgroundItLeavesTheTerminalAloneUntilForeground) {
    SessionOptions o;
    o.background = true;
    PtySession s(o);
    s.pump(1500);
    EXPECT_EQ(s.bytes_received(), 0u) << "wrote to the terminal from the background";
    EXPECT_TRUE(same_modes(s.initial_modes(), s.current_modes())) << "changed modes from the background";
    s.foreground_job();
    ASSERT_TRUE(s.pump_until([&] { return dot_cells(s) > 0; }, figure_ms)) << "no frame once in the foreground";
    s.send("q");
    expect_exit_status(s.wait_exit(exit_ms), 10);
    expect_terminal_given_back(s);
}

TEST(TerminalSession, EverySizeFromTinyToVeryLarge) {
    struct Case {
        int cols, rows;
        bool picture, notice;
    };
    const Case cases[] = {
        {1, 1, false, true}, {10, 3, false, true}, {40, 3, false, true},
        {16, 8, true, false}, {40, 12, true, false}, {300, 100, true, false}, {600, 200, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows);
        SessionOptions o;
        o.cols = c.cols;
        o.rows = c.rows;
        PtySession s(o);
        const std::u32string notice = std::u32string(U"terminal too small").substr(0, static_cast<std::size_t>(std::max(c.cols, 0)));
        auto notice_shown = [&] { return s.row_text(c.rows / 2).find(notice) != std::u32string::npos; };
        if (c.picture) {
            ASSERT_TRUE(s.pump_until([&] { return dot_cells(s) > 0; }, figure_ms));
        } else {
            EXPECT_TRUE(s.pump_until(notice_shown, figure_ms)) << "no notice";
        }
        EXPECT_EQ(dot_cells(s) > 0, c.picture);
        s.send("q");
        expect_exit_status(s.wait_exit(exit_ms), 10);
        expect_terminal_given_back(s);
        EXPECT_EQ(s.stdout_text(), sign_off);
    }
}

TEST(TerminalSession, AResizeStormEndsInTheLastSizesLayout) {
    PtySession s(SessionOptions{});
    ASSERT_TRUE(s.pump_until([&] { return dot_cells(s) > 0; }, figure_ms));
    for (int i = 0; i < 200; ++i) {
        s.resize(20 + (i * 37) % 200, 5 + (i * 13) % 60);
        s.pump(i % 10 == 0 ? 10 : 0);
    }
    s.resize(120, 40);
    const CellArea area = fit_picture(120, 40, CellShape{1, 2});
    EXPECT_TRUE(s.pump_until([&] { return dot_cells(s) > 100 && cells_outside(s, area) == 0; }, figure_ms))
        << dot_cells(s) << " dots, " << cells_outside(s, area) << " cells left over from an old size";
    s.send("q");
    expect_exit_status(s.wait_exit(exit_ms), 10);
    expect_terminal_given_back(s);
}

TEST(TerminalSession, ASlowTerminalNeitherHoldsUpAKeyNorGrowsMemory) {
    SessionOptions o;
    o.cols = 160;
    o.rows = 50;
    o.read_chunk = 256;  // about 12 KB/s: far less than the frames need
    PtySession s(o);
    ASSERT_TRUE(s.pump_until([&] { return dot_cells(s) > 0; }, figure_ms));
    s.pump(1000);
    const long early_kib = s.resident_kib();
    s.pump(3000);
    const long late_kib = s.resident_kib();
    EXPECT_LT(late_kib - early_kib, 1024) << "resident memory grew from " << early_kib << " KiB to " << late_kib;
    s.send("q");
    expect_exit_status(s.wait_exit(exit_ms), 10);
    expect_terminal_given_back(s);
}

TEST(TerminalSession, ADumbOrUnnamedTerminalGetsOneLineAndNoEscapes) {
    const std::vector<std::string> envs[] = {{"TERM=dumb", "LANG=C.UTF-8"}, {"LANG=C.UTF-8"}};
    for (const auto& env : envs) {
        SCOPED_TRACE(env.front());
        SessionOptions o;
        o.env = env;
        PtySession s(o);
        expect_exit_status(s.wait_exit(exit_ms), 1);
        const std::string err = s.stderr_text();
        EXPECT_NE(err.find("no display: "), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(s.bytes_received(), 0u);
        EXPECT_EQ(s.stdout_text(), "");
    }
}

TEST(TerminalSession, ANonUtf8LocaleGetsPlainAscii) {
    SessionOptions o;
    o.env = {"TERM=xterm-256color", "LANG=C"};
    PtySession s(o);
    ASSERT_TRUE(s.pump_until([&] { return s.lit_cells() > 50; }, figure_ms));
    int non_ascii = 0;
    for (int r = 0; r < s.rows(); ++r) {
        for (int c = 0; c < s.cols(); ++c) non_ascii += s.glyph(r, c) >= 0x80;
    }
    EXPECT_EQ(non_ascii, 0);
    s.send("q");
    expect_exit_status(s.wait_exit(exit_ms), 10);
    expect_terminal_given_back(s);
}

TEST(TerminalSession, AHugeVariableIsCutShortInItsOneLine) {
    const std::string huge(100'000, 'x');
    for (const std::string var : {"ROSETTE_TERMINAL", "DISPLAY"}) {
        SCOPED_TRACE(var);
        SessionOptions o;
        o.env.push_back(var + "=" + huge + "\nsecond line");
        PtySession s(o);
        ASSERT_TRUE(s.pump_until([&] { return dot_cells(s) > 0; }, figure_ms));
        s.send("q");
        expect_exit_status(s.wait_exit(exit_ms), 10);
        expect_terminal_given_back(s);
        const std::string err = s.stderr_text();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err.substr(0, 300);
        EXPECT_LT(err.size(), 500u) << err.substr(0, 300);
        EXPECT_NE(err.find(var), std::string::npos) << err.substr(0, 300);
    }
}

TEST(TerminalSession, NoTerminalAndNoWindowSystemIsOneLineAndStatusOne) {
    SessionOptions o;
    o.no_terminal = true;
    PtySession s(o);
    expect_exit_status(s.wait_exit(exit_ms), 1);
    const std::string err = s.stderr_text();
    EXPECT_EQ(err.rfind("rosette: no display: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(s.stdout_text(), "");
}

}  // namespace
