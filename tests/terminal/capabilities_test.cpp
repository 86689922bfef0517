// What the environment says about the terminal, and the mode chosen from it.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "host/terminal/session/capabilities.h"
#include "host/terminal/session/console_font.h"

using namespace rosette;
using namespace rosette::terminal;

namespace {

// ROSETTE_TERMINAL in a case stands for the mode the person chose, as the program reads it.
Capabilities caps_of(std::map<std::string, std::string> env) {
    const auto chosen = env.find("ROSETTE_TERMINAL");
    const std::optional<TerminalMode> mode = chosen == env.end() ? std::nullopt : terminal_mode_named(chosen->second);
    return from_environment(
        [&env](const char* name) -> const char* {
            const auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        },
        mode);
}

TEST(Capabilities, FromTheEnvironment) {
    struct Case {
        std::map<std::string, std::string> env;
        bool dumb, kitty, sixel, utf8;
        ColourDepth depth;
        Graphics graphics;  // with room for pixels
    };
    const Case cases[] = {
        {{}, true, false, false, false, ColourDepth::palette16, Graphics::ascii},
        {{{"TERM", "dumb"}, {"LANG", "en_US.UTF-8"}}, true, false, false, true, ColourDepth::palette16, Graphics::braille},
        {{{"TERM", "xterm"}, {"LANG", "C"}}, false, false, false, false, ColourDepth::palette16, Graphics::ascii},
        {{{"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"}}, false, false, false, true, ColourDepth::palette256, Graphics::braille},
        {{{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}, {"LC_ALL", "de_DE.utf8"}}, false, false, false, true,
         ColourDepth::truecolor, Graphics::braille},
        {{{"TERM", "xterm-256color"}, {"LC_ALL", "C"}, {"LANG", "C.UTF-8"}}, false, false, false, false,
         ColourDepth::palette256, Graphics::ascii},  // LC_ALL wins
        {{{"TERM", "xterm-kitty"}, {"LANG", "C.UTF-8"}}, false, true, false, true, ColourDepth::truecolor, Graphics::kitty},
        {{{"TERM", "xterm-256color"}, {"KITTY_WINDOW_ID", "1"}, {"LANG", "C.UTF-8"}}, false, true, false, true,
         ColourDepth::truecolor, Graphics::kitty},
        {{{"TERM", "foot"}, {"LANG", "C.UTF-8"}}, false, false, true, true, ColourDepth::palette16, Graphics::sixel},
        {{{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "WezTerm"}, {"LANG", "C.UTF-8"}}, false, true, true, true,
         ColourDepth::palette256, Graphics::kitty},
        {{{"TERM", "xterm-256color"}, {"VTE_VERSION", "7200"}, {"LANG", "C.UTF-8"}}, false, false, false, true,
         ColourDepth::truecolor, Graphics::braille},
        {{{"TERM", "xterm-256color"}, {"VTE_VERSION", "3405"}, {"LANG", "C.UTF-8"}}, false, false, false, true,
         ColourDepth::palette256, Graphics::braille},  // too old for 24-bit colour
        {{{"TERM", "xterm-ghostty"}, {"LANG", "C.UTF-8"}}, false, true, false, true, ColourDepth::truecolor, Graphics::kitty},
        {{{"TERM", "xterm-256color"}, {"ROSETTE_TERMINAL", "16"}, {"LANG", "C.UTF-8"}}, false, false, false, true,
         ColourDepth::palette16, Graphics::braille},
        {{{"TERM", "xterm-kitty"}, {"ROSETTE_TERMINAL", "sixel"}, {"LANG", "C.UTF-8"}}, false, true, false, true,
         ColourDepth::truecolor, Graphics::sixel},
        {{{"TERM", "xterm-kitty"}, {"ROSETTE_TERMINAL", "ascii"}, {"LANG", "C.UTF-8"}}, false, true, false, true,
         ColourDepth::truecolor, Graphics::ascii},
        // The Linux console's fonts have half blocks and no braille; it shows 24-bit colours as its 16.
        {{{"TERM", "linux"}, {"LANG", "C.UTF-8"}}, false, false, false, true, ColourDepth::palette16, Graphics::blocks},
        {{{"TERM", "linux"}, {"LANG", "C"}}, false, false, false, false, ColourDepth::palette16, Graphics::ascii},
        {{{"TERM", "linux-16color"}, {"COLORTERM", "truecolor"}, {"LANG", "C.UTF-8"}}, false, false, false, true,
         ColourDepth::palette16, Graphics::blocks},
        {{{"TERM", "screen.linux"}, {"STY", "1.tty1.host"}, {"LANG", "C.UTF-8"}}, false, false, false, true,
         ColourDepth::palette16, Graphics::blocks},
        {{{"TERM", "linux"}, {"ROSETTE_TERMINAL", "256"}, {"LANG", "C.UTF-8"}}, false, false, false, true,
         ColourDepth::palette256, Graphics::blocks},
        {{{"TERM", "linux"}, {"ROSETTE_TERMINAL", "ascii"}, {"LANG", "C.UTF-8"}}, false, false, false, true,
         ColourDepth::palette16, Graphics::ascii},
        {{{"TERM", "xterm-256color"}, {"ROSETTE_TERMINAL", "blocks"}, {"LANG", "C"}}, false, false, false, false,
         ColourDepth::palette256, Graphics::blocks},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const auto& [k, v] : c.env) trace += k + "=" + v + " ";
        SCOPED_TRACE(trace);
        const Capabilities caps = caps_of(c.env);
        EXPECT_EQ(caps.dumb, c.dumb);
        EXPECT_EQ(caps.kitty, c.kitty);
        EXPECT_EQ(caps.sixel, c.sixel);
        EXPECT_EQ(caps.utf8, c.utf8);
        EXPECT_EQ(caps.depth, c.depth);
        EXPECT_EQ(choose_graphics(caps, true, true), c.graphics);
    }
}

TEST(Capabilities, PixelsThatDoNotFitFallBackToCells) {
    // The row for foot above shows what this starts from: sixel and UTF-8, but no kitty. The steps
    // below change the same object, so their order matters.
    Capabilities caps = caps_of({{"TERM", "foot"}, {"LANG", "C.UTF-8"}});
    // The last flag is the room for sixel. Without it the choice drops to cells, and UTF-8 makes
    // those braille.
    EXPECT_EQ(choose_graphics(caps, true, false), Graphics::braille);
    caps.kitty = true;
    // Kitty depends on the first flag alone, so it is chosen although sixel still does not fit.
    EXPECT_EQ(choose_graphics(caps, true, false), Graphics::kitty);
    // With the flags swapped kitty is passed over, and the sixel known from TERM=foot is taken
    // before any cells.
    EXPECT_EQ(choose_graphics(caps, false, true), Graphics::sixel);
    // Neither kind of pixels fits in the next check, so the locale alone decides between braille
    // and ascii.
    caps.utf8 = false;
    EXPECT_EQ(choose_graphics(caps, false, false), Graphics::ascii);
}

// Each row is laid over the same outer variables, which by themselves would give kitty, sixel and
// truecolor. What is expected must therefore come from TMUX, STY and TERM, not from the terminal
// outside.
TEST(Capabilities, AMultiplexerIsJudgedByItselfNotByTheTerminalAroundIt) {
    // The outer terminal's variables are inherited: kitty's, VTE's, WezTerm's.
    const std::map<std::string, std::string> outer = {{"KITTY_WINDOW_ID", "1"}, {"TERM_PROGRAM", "WezTerm"},
                                                      {"VTE_VERSION", "7200"},  {"COLORTERM", "truecolor"},
                                                      {"LANG", "C.UTF-8"}};
    struct Case {
        std::map<std::string, std::string> env;  // besides the outer ones
        Multiplexer multiplexer;
        bool alternate_screen;
        ColourDepth depth;
    };
    // TERM=screen is ambiguous, and the other variables settle it: with TMUX alone it is tmux,
    // with STY, or with both, it is screen. A TERM of tmux-256color means tmux even when STY is
    // set too. Under screen the depth follows TERM: 16 colours for plain screen, 256 when the name
    // ends in 256color.
    const Case cases[] = {
        {{{"TMUX", "/tmp/tmux-0/default,1,0"}, {"TERM", "tmux-256color"}}, Multiplexer::tmux, true, ColourDepth::truecolor},
        {{{"TMUX", "/tmp/tmux-0/default,1,0"}, {"TERM", "screen"}}, Multiplexer::tmux, true, ColourDepth::truecolor},
        {{{"TERM", "tmux-256color"}}, Multiplexer::tmux, true, ColourDepth::truecolor},  // over ssh
        // GNU screen drops 24-bit colours, whatever COLORTERM says.
        {{{"STY", "1234.pts-0.host"}, {"TERM", "screen"}}, Multiplexer::screen, false, ColourDepth::palette16},
        {{{"STY", "1234.pts-0.host"}, {"TERM", "screen.xterm-256color"}}, Multiplexer::screen, false, ColourDepth::palette256},
        {{{"TERM", "screen-256color"}}, Multiplexer::screen, false, ColourDepth::palette256},  // over ssh: either
        // Nested: the innermost sets TERM.
        {{{"STY", "1234.pts-0.host"}, {"TMUX", "/tmp/tmux-0/default,1,0"}, {"TERM", "screen"}}, Multiplexer::screen, false,
         ColourDepth::palette16},
        {{{"STY", "1234.pts-0.host"}, {"TMUX", "/tmp/tmux-0/default,1,0"}, {"TERM", "tmux-256color"}}, Multiplexer::tmux, true,
         ColourDepth::truecolor},
    };
    for (const Case& c : cases) {
        // A fresh copy for each row, so that TMUX or STY from one row cannot leak into the next.
        // The row's values replace any outer ones of the same name.
        std::map<std::string, std::string> env = outer;
        std::string trace;
        for (const auto& [k, v] : c.env) {
            env[k] = v;
            trace += k + "=" + v + " ";
        }
        SCOPED_TRACE(trace);
        const Capabilities caps = caps_of(env);
        EXPECT_EQ(caps.multiplexer, c.multiplexer);
        EXPECT_EQ(caps.alternate_screen, c.alternate_screen);
        EXPECT_EQ(caps.depth, c.depth);
        EXPECT_FALSE(caps.kitty);
        EXPECT_FALSE(caps.sixel);
        // Pixels are said to fit, so braille here shows that the multiplexer itself rules them
        // out; the UTF-8 that braille needs comes from the outer LANG.
        EXPECT_EQ(choose_graphics(caps, true, true), Graphics::braille);
        const StartupQueries q = startup_queries(caps);
        EXPECT_FALSE(q.kitty) << "an APC becomes tmux's title and screen's status line";
        EXPECT_FALSE(q.truecolor) << "screen sends a DCS on to the terminal around it";
        EXPECT_TRUE(q.cell_size);
        // The cursor is asked for exactly where there is no alternate screen, which in this table
        // means under screen and not under tmux.
        EXPECT_EQ(q.cursor, !c.alternate_screen);
    }
}

TEST(Capabilities, TheStartUpRoundAsksOnlyWhatIsNotKnownAndWhatTheTerminalCanTake) {
    struct Case {
        std::map<std::string, std::string> env;
        bool kitty, cell_size, truecolor, cursor;
    };
    // Truecolor is asked about only while it is still open: COLORTERM or xterm-kitty has already
    // answered it, and a forced 256 has closed it. The first row knows just 256 colours, so it
    // asks. Under screen only the cell size and the cursor remain, and on linux nothing is asked
    // at all.
    const Case cases[] = {
        {{{"TERM", "xterm-256color"}}, true, true, true, false},  // over ssh: COLORTERM not forwarded
        {{{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}}, true, true, false, false},
        {{{"TERM", "xterm-kitty"}}, true, true, false, false},
        {{{"TERM", "xterm-256color"}, {"ROSETTE_TERMINAL", "256"}}, true, true, false, false},  // the person chose
        {{{"TERM", "linux"}}, false, false, false, false},  // shows string sequences as text
        {{{"TERM", "screen"}, {"STY", "1.x"}}, false, true, false, true},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const auto& [k, v] : c.env) trace += k + "=" + v + " ";
        SCOPED_TRACE(trace);
        // No row sets a locale, so these queries are checked with utf8 false throughout; only the
        // multiplexer test above covers them with it true.
        const StartupQueries q = startup_queries(caps_of(c.env));
        EXPECT_EQ(q.kitty, c.kitty);
        EXPECT_EQ(q.cell_size, c.cell_size);
        EXPECT_EQ(q.truecolor, c.truecolor);
        EXPECT_EQ(q.cursor, c.cursor);
    }
}

}  // namespace

namespace {

// Code points as a console font's Unicode map lists them.
std::vector<std::uint16_t> code_points(std::initializer_list<std::pair<std::uint16_t, std::uint16_t>> ranges) {
    std::vector<std::uint16_t> out;
    for (const auto& [first, last] : ranges) {
        for (unsigned u = first; u <= last; ++u) out.push_back(static_cast<std::uint16_t>(u));
    }
    return out;
}

// The console's font decides, where it says: the kernel's own font (code
// page 437) has the half blocks; Debian's Lat15 fonts (its default) have
// █ ░ ▒ and box drawing but not ▀ ▄; no Debian font has braille.
TEST(ConsoleFonts, TheFontsMapDecidesBetweenBrailleHalfBlocksAndAscii) {
    struct Case {
        const char* what;
        std::vector<std::uint16_t> map;
        ConsoleFont font;
        Graphics graphics;
    };
    const Case cases[] = {
        {"code page 437", code_points({{0x20, 0x7E}, {0x2500, 0x2502}, {0x2580, 0x2580}, {0x2584, 0x2584}, {0x2588, 0x2588}, {0x2591, 0x2593}}),
         {false, true}, Graphics::blocks},
        {"Lat15", code_points({{0x20, 0x7E}, {0xA0, 0xFF}, {0x2500, 0x2502}, {0x2588, 0x2588}, {0x2591, 0x2592}}), {false, false},
         Graphics::ascii},
        {"a braille font", code_points({{0x20, 0x7E}, {0x2800, 0x28FF}}), {true, false}, Graphics::braille},
        {"part of braille", code_points({{0x20, 0x7E}, {0x2800, 0x283F}, {0x2580, 0x2580}, {0x2584, 0x2584}, {0x2588, 0x2588}}),
         {false, true}, Graphics::blocks},
        {"an empty map", {}, {false, false}, Graphics::ascii},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ConsoleFont font = font_from_map(c.map);
        EXPECT_EQ(font, c.font);
        Capabilities caps = caps_of({{"TERM", "linux"}, {"LANG", "C.UTF-8"}});
        caps.braille_font = font.braille;
        caps.half_block_font = font.half_blocks;
        EXPECT_EQ(choose_graphics(caps, false, false), c.graphics);
        caps.forced = TerminalMode::blocks;  // the person's choice stands
        EXPECT_EQ(choose_graphics(caps, false, false), Graphics::blocks);
    }
}

// A pseudo-terminal is no console: it says nothing, and TERM decides.
TEST(ConsoleFonts, APseudoTerminalSaysNothing) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    EXPECT_FALSE(read_console_font(slave).has_value());
    EXPECT_FALSE(read_console_font(master).has_value());
    close(slave);
    close(master);
}

}  // namespace
