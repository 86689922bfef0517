// The real program in terminals of other kinds, on a pseudo-terminal read
// back through libvterm: multiplexers, a screen without an alternate screen,
// terminals that answer late or never or stop reading, and terminals that
// tell their shape and colours only when asked.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "host/terminal/session/frame_pacing.h"
#include "host/terminal/encoders/layout.h"
#include "host/terminal/encoders/main_screen.h"
#include "tests/terminal/pty_checks.h"
#include "tests/terminal/pty_session.h"
#include "tests/terminal/sixel_decode.h"

using namespace rosette;
using namespace rosette::terminal;

namespace {

using namespace pty_checks;
using Clock = std::chrono::steady_clock;

constexpr std::string_view frame_begin = "\x1b[?2026h";
constexpr std::string_view status_answer = "\x1b[0n";
constexpr std::string_view restore_begins = "\x1b[0m\x1b[?2026l\x1b[?7h";

int ms_since(Clock::time_point t0) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

TEST(TerminalKinds, InAMultiplexerTheOuterTerminalsVariablesCountForNothing) {
    struct Case {
        const char* what;
        std::vector<std::string> env;
        std::string attributes;  // the multiplexer's own answer, when not libvterm's
        bool sixel;
    };
    const Case cases[] = {
        {"tmux in kitty",
         {"TMUX=/tmp/tmux-1000/default,4242,0", "TERM=tmux-256color", "KITTY_WINDOW_ID=1", "TERM_PROGRAM=WezTerm", "LANG=C.UTF-8"},
         "",
         false},
        {"screen in kitty", {"STY=4242.pts-1.host", "TERM=screen", "KITTY_WINDOW_ID=1", "COLORTERM=truecolor", "LANG=C.UTF-8"}, "", false},
        {"tmux built with sixel", {"TMUX=/tmp/tmux-1000/default,4242,0", "TERM=tmux-256color", "KITTY_WINDOW_ID=1", "LANG=C.UTF-8"},
         "\x1b[?62;4;22c",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionOptions o;
        o.env = c.env;
        if (!c.attributes.empty()) o.rewritten_answers = {{"\x1b[?", c.attributes}};
        PtySession s(o);
        s.keep_received(true);
        ASSERT_TRUE(s.pump_until([&] { return dot_cells(s) > 0 || sixel_count(s.received()) > 0; }, figure_ms)) << "no frame";
        EXPECT_EQ(sixel_count(s.received()) > 0, c.sixel);
        s.send("q");
        expect_exit_status(s.wait_exit(exit_ms), 10);
        expect_terminal_given_back(s);
        const std::string_view all = s.received();
        EXPECT_EQ(all.find("\x1b_"), std::string_view::npos) << "an APC: tmux's title, screen's status line";
        EXPECT_EQ(all.find("\x1bP$q"), std::string_view::npos) << "a DCS query: screen passes it to the terminal around it";
        if (std::string_view(c.what).starts_with("screen")) {
            EXPECT_EQ(all.find("\x1b[38;2;"), std::string_view::npos) << "24-bit colours, which screen drops";
        }
    }
}

TEST(TerminalKinds, WithoutAnAlternateScreenTheShellsTextStaysAndTheSignOffFollowsIt) {
    // A few lines on a fresh screen, and a screen full that has to scroll.
    for (const int lines : {2, 40}) {
        SCOPED_TRACE(testing::Message() << lines << " lines of the shell's before");
        SessionOptions o;
        o.env = {"TERM=screen", "STY=4242.pts-1.host", "LANG=C.UTF-8"};
        o.stdout_to_pipe = false;  // the sign-off goes to the terminal too
        PtySession s(o);
        std::string text;
        for (int i = 1; i <= lines; ++i) text += "shell line " + std::to_string(i) + "\r\n";
        text += "$ rosette\r\n";
        s.other_output(text);  // before the program's first bytes are read
        std::vector<std::u32string> before;
        for (int r = 0; r < s.rows(); ++r) before.push_back(s.row_text(r));
        const MainScreenPlace place = place_on_main_screen(s.rows(), CursorPosition{std::min(lines + 1, s.rows() - 1), 0});
        auto text_kept = [&](int up_to_row) {
            for (int r = 0; r < up_to_row; ++r) {
                if (s.row_text(r) != before[static_cast<std::size_t>(r + place.scroll)]) return false;
            }
            return true;
        };

        ASSERT_TRUE(s.pump_until([&] { return dot_cells(s) > 50; }, figure_ms)) << "no figure";
        EXPECT_FALSE(s.alternate_screen());
        EXPECT_TRUE(text_kept(place.top)) << "the shell's text above the picture changed";
        int dots_above = 0;
        for (int r = 0; r < place.top; ++r) {
            for (int c = 0; c < s.cols(); ++c) dots_above += is_dot_cell(s.glyph(r, c));
        }
        EXPECT_EQ(dots_above, 0) << "drawn over the shell's text";

        s.send("q");
        expect_exit_status(s.wait_exit(exit_ms), 10);
        expect_terminal_given_back(s);
        EXPECT_EQ(dot_cells(s), 0) << "the picture is left";
        EXPECT_TRUE(text_kept(place.resume.row)) << "the shell's text changed";
        EXPECT_EQ(s.row_text(place.resume.row).substr(0, 8), U"Rosette:") << "the sign-off is not where the shell's text goes on";
    }
}

TEST(TerminalKinds, FramesWaitForTheTerminalToHaveReadTheLastOnes) {
    SessionOptions o;
    PtySession s(o);
    s.keep_received(true);
    ASSERT_TRUE(s.pump_until([&] { return dot_cells(s) > 0 && count_of(s.received(), "\x1b[5n") > 2; }, figure_ms))
        << "no frame asks for a status report";
    // Its reports held back: a few frames and no more, while no answer is written off.
    s.hold_answers(std::string(status_answer));
    const std::size_t mark = s.received().size();
    const auto t0 = Clock::now();
    s.pump(300);
    const int held_ms = ms_since(t0);
    const std::size_t frames = count_of(s.received(), frame_begin, mark);
    const auto bound_ms = static_cast<int>(FramePacing::answer_bound_ns / 1'000'000);
    if (held_ms < FramePacing::lost_to_give_up * bound_ms) {
        // One frame may have been on its way; each answer written off lets one more go.
        EXPECT_LE(frames, static_cast<std::size_t>(FramePacing::max_in_flight + 1 + FramePacing::max_in_flight * (held_ms / bound_ms)))
            << "frames sent in " << held_ms << " ms without an answer";
    }
    // Answered again, it goes on.
    s.release_answers();
    const std::size_t resumed = s.received().size();
    EXPECT_TRUE(s.pump_until([&] { return count_of(s.received(), frame_begin, resumed) > 10; }, figure_ms)) << "no frames after the answers came";
    // A key ends it while its reports are held back, and none of them reach the shell.
    s.hold_answers(std::string(status_answer));
    s.send("q");
    expect_exit_status(s.wait_exit(exit_ms), 10);
    expect_terminal_given_back(s);
}

TEST(TerminalKinds, AnswersThatComeInPiecesAreNoKey) {
    // As over a serial line, a slow link or a busy multiplexer; the cell's size is answered too.
    struct Case {
        const char* what;
        int gap_us;
        std::size_t split_after;
    };
    const Case cases[] = {
        {"a byte at a time, as at 9600 baud", 1040, 0},
        {"a byte every 5 ms", 5000, 0},
        {"the Esc, then the rest 20 ms later", 20000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionOptions o;
        o.answer_gap_us = c.gap_us;
        o.answer_split_after = c.split_after;
        o.extra_answers = {{"\x1b[16t", "\x1b[6;16;8t"}};
        PtySession s(o);
        s.keep_received(true);
        EXPECT_TRUE(s.pump_until([&] { return dot_cells(s) > 0 || !s.running(); }, figure_ms)) << "no frame";
        // Many frames, each answered in pieces, and no key among them.
        const std::size_t mark = s.received().size();
        s.pump_until([&] { return count_of(s.received(), "\x1b[5n", mark) > 200 || !s.running(); }, 4 * figure_ms);
        if (!s.running()) {
            ADD_FAILURE() << "ended by itself, with no key typed";
            continue;
        }
        s.send("q");
        expect_exit_status(s.wait_exit(exit_ms), 10);
        expect_terminal_given_back(s);
    }
}

TEST(TerminalKinds, ATerminalThatAnswersLateGetsFramesAtItsOwnPace) {
    SessionOptions o;
    o.answer_delay_ms = 100;
    PtySession s(o);
    s.keep_received(true);
    ASSERT_TRUE(s.pump_until([&] { return dot_cells(s) > 0; }, figure_ms));
    s.pump(500);  // frames are held back once its first report has come, and what went before it is read
    const std::size_t mark = s.received().size();
    const auto t0 = Clock::now();
    s.pump(2000);
    const int elapsed_ms = ms_since(t0);
    const std::size_t frames = count_of(s.received(), frame_begin, mark);
    EXPECT_GT(frames, 0u) << "no frames at all";
    // Two frames each time the answers come round, and one on its way.
    EXPECT_LE(frames, static_cast<std::size_t>(FramePacing::max_in_flight * (elapsed_ms / 100 + 1) + 1))
        << "frames sent in " << elapsed_ms << " ms to a terminal answering 100 ms late";
    s.send("q");
    expect_exit_status(s.wait_exit(exit_ms), 10);
    expect_terminal_given_back(s);
}

TEST(TerminalKinds, ATerminalThatNeverReportsIsNotLeftWithASlideshow) {
    SessionOptions o;
    PtySession s(o);
    s.hold_answers(std::string(status_answer));  // never released: its attributes come, its reports never
    s.keep_received(true);
    ASSERT_TRUE(s.pump_until([&] { return dot_cells(s) > 0; }, figure_ms));
    const std::size_t mark = s.received().size();
    EXPECT_TRUE(s.pump_until([&] { return count_of(s.received(), frame_begin, mark) > 40; }, figure_ms))
        << "still waiting for reports that never come";
    s.send("q");
    expect_exit_status(s.wait_exit(exit_ms), 10);
    expect_terminal_given_back(s);
}

TEST(TerminalKinds, ATerminalThatAnswersNoReportsHasNoFrameHeldBack) {
    // It answers its attributes, never a status report.
    SessionOptions o;
    o.rewritten_answers = {{std::string(status_answer), ""}};
    PtySession s(o);
    s.keep_received(true);
    ASSERT_TRUE(s.pump_until([&] { return count_of(s.received(), frame_begin) > 0; }, figure_ms));
    const std::size_t mark = s.received().size();
    // Waiting for its reports, frames would go two at a time, one answer bound apart.
    const auto bound_ms = static_cast<int>(FramePacing::answer_bound_ns / 1'000'000);
    s.pump(bound_ms);
    EXPECT_GT(count_of(s.received(), frame_begin, mark), static_cast<std::size_t>(2 * FramePacing::max_in_flight))
        << "frames held back for reports that never come";
    s.send("q");
    expect_exit_status(s.wait_exit(exit_ms), 10);
    expect_terminal_given_back(s);
}

// The bytes up to the restore: whether they end inside a frame.
bool inside_a_frame(std::string_view bytes) {
    const std::size_t begin = bytes.rfind(frame_begin), end = bytes.rfind("\x1b[?2026l");
    return begin != std::string_view::npos && (end == std::string_view::npos || end < begin);
}

TEST(TerminalKinds, AFrameCutOffByAStopIsEndedBeforeTheTerminalIsTakenAgain) {
    SessionOptions o;
    o.cols = 160;  // frames large beside the pty's buffer: the last is cut off almost always
    o.rows = 50;
    PtySession s(o);
    s.keep_received(true);
    ASSERT_TRUE(s.pump_until([&] { return dot_cells(s) > 50; }, figure_ms));
    // The terminal stops reading; once the program has filled the pty it is stopped where it cannot see it.
    ASSERT_TRUE(s.wait_output_blocked(figure_ms)) << "the program never filled the pty";
    s.signal(SIGSTOP);
    ASSERT_TRUE(s.wait_job_stopped(exit_ms, false)) << "did not stop";
    s.pump(200);  // everything it wrote
    const std::size_t mark = s.received().size();
    // The sequence is ended whether or not the stop came inside a frame: the program cannot know.
    if (!inside_a_frame(s.received())) std::printf("stopped between frames this time\n");
    s.signal(SIGCONT);
    constexpr std::string_view retake = "\x1b[?25l\x1b[?7l";
    ASSERT_TRUE(s.pump_until([&] { return s.received().find(retake, mark) != std::string_view::npos; }, figure_ms)) << "not taken again";
    // Whatever of the frame went out after the continue, the sequence is ended before anything else.
    const std::string_view after = s.received().substr(mark, s.received().find(retake, mark) - mark);
    EXPECT_TRUE(after.ends_with("\x1b\\")) << testing::PrintToString(std::string(after.substr(0, 40)));
    EXPECT_EQ(after.find(frame_begin), std::string_view::npos) << "a frame begun before the sequence was ended";
    ASSERT_TRUE(s.pump_until([&] { return dot_cells(s) > 50; }, figure_ms)) << "not repainted";
    s.send("q");
    expect_exit_status(s.wait_exit(exit_ms), 10);
    expect_terminal_given_back(s);
}

TEST(TerminalKinds, AtTheEndAFrameCutOffIsFinishedOrEndedBeforeTheRestore) {
    for (const int unread_ms : {0, 700}) {
        SCOPED_TRACE(testing::Message() << "the terminal reads again " << unread_ms << " ms after the key");
        SessionOptions o;
        PtySession s(o);
        s.keep_received(true);
        ASSERT_TRUE(s.pump_until([&] { return dot_cells(s) > 50; }, figure_ms));
        ASSERT_TRUE(s.wait_output_blocked(figure_ms)) << "the program never filled the pty";
        s.send("q");
        s.idle(unread_ms);  // past the bound for finishing the frame
        expect_exit_status(s.wait_exit(exit_ms), 10);
        EXPECT_FALSE(s.alternate_screen());
        EXPECT_TRUE(s.cursor_visible());
        EXPECT_TRUE(same_modes(s.initial_modes(), s.current_modes()));
        // Reports of frames a terminal has not read yet are waited for within a bound,
        // which a terminal that stops reading may outlast.
        if (unread_ms == 0) {
            EXPECT_EQ(s.leftover_input(), "");
        }
        const std::string_view all = s.received();
        const std::size_t restore = all.rfind(restore_begins);
        ASSERT_NE(restore, std::string_view::npos) << "no restore";
        std::string_view before = all.substr(0, restore);
        if (before.ends_with("\x1b[c")) before.remove_suffix(3);  // the attributes asked last, after every report
        EXPECT_TRUE(!inside_a_frame(before) || before.ends_with("\x1b\\")) << "the restore went into a cut-off frame";
    }
}

TEST(TerminalKinds, TheCellsShapeComesFromTheTextAreaWhereNothingElseTellsIt) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> answers;
        CellShape cell;
    };
    const Case cases[] = {
        {"no answer: 10 x 20 assumed", {}, {10, 20}},
        {"the text area", {{"\x1b[14t", "\x1b[4;960;1600t"}}, {20, 40}},  // over 80 x 24 cells
        {"the cell and the text area: the cell", {{"\x1b[16t", "\x1b[6;30;15t"}, {"\x1b[14t", "\x1b[4;960;1600t"}}, {15, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionOptions o;
        o.env = {"TERM=xterm-256color", "LANG=C.UTF-8", "ROSETTE_TERMINAL=sixel"};
        o.extra_answers = c.answers;
        PtySession s(o);
        s.keep_received(true);
        ASSERT_TRUE(s.pump_until([&] { return sixel_count(s.received()) > 1; }, figure_ms)) << "no sixel frame";
        s.send("q");
        expect_exit_status(s.wait_exit(exit_ms), 10);
        expect_terminal_given_back(s);
        const std::string all(s.received());
        const SixelImage img = decode_sixel(all.substr(next_sixel(all, 0)));
        const PixelArea want = fit_pixels(80, 24, c.cell);
        ASSERT_TRUE(img.ok);
        // Whole cells: the picture's size, rounded up to the cell.
        EXPECT_GE(img.width, want.width_px);
        EXPECT_LT(img.width, want.width_px + c.cell.width);
        EXPECT_GE(img.height, want.height_px);
        EXPECT_LT(img.height, want.height_px + c.cell.height);
    }
}

TEST(TerminalKinds, TwentyFourBitColourIsAskedForWhereTheEnvironmentDoesNotSayIt) {
    struct Case {
        const char* what;
        std::vector<std::string> env;
        std::vector<std::pair<std::string, std::string>> rewritten;
        bool asked, truecolor;
    };
    const std::vector<std::string> ssh = {"TERM=xterm-256color", "LANG=C.UTF-8"};  // COLORTERM not forwarded
    const Case cases[] = {
        {"read back with 24 bits (libvterm's own answer)", ssh, {}, true, true},
        {"read back as a palette colour", ssh, {{"\x1bP1$r", "\x1bP1$r0;48;5;16m\x1b\\"}}, true, false},
        {"not answered", ssh, {{"\x1bP1$r", ""}}, true, false},
        {"COLORTERM says so", {"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8"}, {}, false, true},
        {"inside tmux", {"TMUX=/tmp/tmux-1000/default,4242,0", "TERM=tmux-256color", "LANG=C.UTF-8"}, {}, false, false},
        // Terminals that answer no read-back: st, known to have 24 bits, and rxvt-unicode, which has 256 colours.
        {"st", {"TERM=st-256color", "LANG=C.UTF-8"}, {{"\x1bP1$r", ""}}, false, true},
        {"rxvt-unicode", {"TERM=rxvt-unicode-256color", "LANG=C.UTF-8"}, {{"\x1bP1$r", ""}}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionOptions o;
        o.env = c.env;
        o.rewritten_answers = c.rewritten;
        PtySession s(o);
        s.keep_received(true);
        ASSERT_TRUE(s.pump_until([&] { return dot_cells(s) > 50; }, figure_ms));
        s.send("q");
        expect_exit_status(s.wait_exit(exit_ms), 10);
        expect_terminal_given_back(s);
        const std::string_view all = s.received();
        EXPECT_EQ(all.find("\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m") != std::string_view::npos, c.asked);
        EXPECT_EQ(all.find("\x1b[38;2;") != std::string_view::npos, c.truecolor);
        EXPECT_EQ(all.find("\x1b[38;5;") != std::string_view::npos, !c.truecolor);
    }
}

}  // namespace
