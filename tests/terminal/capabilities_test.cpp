// What the environment says about the terminal, and the mode chosen from it.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "host/terminal/capabilities.h"

namespace {

Capabilities caps_of(std::map<std::string, std::string> env) {
    return from_environment([&env](const char* name) -> const char* {
        const auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    });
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
    Capabilities caps = caps_of({{"TERM", "foot"}, {"LANG", "C.UTF-8"}});
    EXPECT_EQ(choose_graphics(caps, true, false), Graphics::braille);
    caps.kitty = true;
    EXPECT_EQ(choose_graphics(caps, true, false), Graphics::kitty);
    EXPECT_EQ(choose_graphics(caps, false, true), Graphics::sixel);
    caps.utf8 = false;
    EXPECT_EQ(choose_graphics(caps, false, false), Graphics::ascii);
}

TEST(Capabilities, TheLinuxConsoleIsNotQueriedWithStringsItWouldShow) {
    EXPECT_FALSE(caps_of({{"TERM", "linux"}}).may_query);
    EXPECT_TRUE(caps_of({{"TERM", "xterm-256color"}}).may_query);
}

}  // namespace
