#include "host/terminal/session/capabilities.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "host/terminal/session/terminfo.h"

namespace rosette::terminal {

namespace {

std::string lower(const char* s) {
    std::string out = s ? s : "";
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return out;
}

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// The innermost multiplexer sets TERM; TMUX and STY may be inherited from
// one around it. TERM=screen alone is GNU screen, or tmux reached over
// ssh, which forwards TERM only.
Multiplexer multiplexer_of(const std::string& term, const Getenv& getenv) {
    const bool sty = getenv("STY") != nullptr;
    if (term.starts_with("tmux") || (getenv("TMUX") != nullptr && !(sty && term.starts_with("screen")))) return Multiplexer::tmux;
    if (sty || term.starts_with("screen")) return Multiplexer::screen;
    return Multiplexer::none;
}

// GNU screen (4.x) drops a 24-bit colour altogether, whatever COLORTERM
// the terminal around it set; tmux turns one into the nearest it can show.
ColourDepth depth_of(const std::string& term, Multiplexer multiplexer, const Getenv& getenv) {
    const std::string colorterm = lower(getenv("COLORTERM"));
    const bool colorterm_truecolor = colorterm == "truecolor" || colorterm == "24bit";
    if ((colorterm_truecolor && multiplexer != Multiplexer::screen) || contains(term, "direct")) return ColourDepth::truecolor;
    if (multiplexer != Multiplexer::screen && (term == "st-256color" || term == "st" || terminfo_has_direct_colour(term, getenv)))
        return ColourDepth::truecolor;  // st has it and answers no colour read-back; else the entry says so
    if (contains(term, "256color")) return ColourDepth::palette256;
    return ColourDepth::palette16;
}

// Terminals that name themselves in the environment: those that draw 24-bit
// colour, kitty graphics or sixel. Only the outermost terminal's count.
void named_terminal(const std::string& term, const Getenv& getenv, Capabilities& caps) {
    const std::string program = lower(getenv("TERM_PROGRAM"));
    const char* vte = getenv("VTE_VERSION");
    if ((vte != nullptr && std::atoi(vte) >= 3600) || getenv("KONSOLE_VERSION") != nullptr || getenv("WT_SESSION") != nullptr ||
        program == "iterm.app" || program == "vscode") {
        caps.depth = ColourDepth::truecolor;
    }
    if (contains(term, "kitty") || contains(term, "ghostty") || getenv("KITTY_WINDOW_ID") != nullptr || program == "ghostty") {
        caps.kitty = true;
        caps.depth = ColourDepth::truecolor;
    }
    if (program == "wezterm") caps.kitty = caps.sixel = true;
    if (contains(term, "foot") || contains(term, "mlterm") || contains(term, "contour")) caps.sixel = true;
}

}  // namespace

Capabilities from_environment(const Getenv& getenv, std::optional<TerminalMode> forced) {
    Capabilities caps;
    const std::string term = lower(getenv("TERM"));
    caps.dumb = term.empty() || term == "dumb";
    caps.multiplexer = multiplexer_of(term, getenv);
    caps.alternate_screen = caps.multiplexer != Multiplexer::screen;
    const bool outer = caps.multiplexer == Multiplexer::none;

    // The first locale variable that is set decides, as in setlocale.
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        locale = lower(getenv(name));
        if (!locale.empty()) break;
    }
    caps.utf8 = contains(locale, "utf-8") || contains(locale, "utf8");
    caps.depth = depth_of(term, caps.multiplexer, getenv);
    if (outer) named_terminal(term, getenv, caps);
    // The Linux console, and screen inside it. Not one of Debian's console
    // fonts has braille; the kernel's own has the half blocks (a console of
    // this machine says what its font has: console_font.h). It shows 256 and
    // 24-bit colours as its own 16, with 85 grey as a black background.
    if (term.starts_with("linux") || contains(term, ".linux")) {
        caps.braille_font = false;
        if (outer) caps.depth = ColourDepth::palette16;
    }
    // The Linux console and its kin show unknown string sequences as text.
    caps.may_query = !caps.dumb && term != "linux" && !term.starts_with("vt1") && !term.starts_with("screen.linux");

    caps.forced = forced;
    if (forced == TerminalMode::truecolor) caps.depth = ColourDepth::truecolor;
    if (forced == TerminalMode::palette256) caps.depth = ColourDepth::palette256;
    if (forced == TerminalMode::palette16) caps.depth = ColourDepth::palette16;
    return caps;
}

StartupQueries startup_queries(const Capabilities& caps) {
    StartupQueries q;
    if (!caps.may_query) return q;
    const bool outer = caps.multiplexer == Multiplexer::none;
    // tmux takes an APC for a title and screen for its status line; a DCS
    // reaches the terminal around screen, which does not speak for screen.
    q.kitty = outer;
    q.cell_size = true;
    q.truecolor = outer && !caps.forced && caps.depth != ColourDepth::truecolor;
    q.cursor = !caps.alternate_screen;
    return q;
}

Graphics choose_graphics(const Capabilities& caps, bool kitty_fits, bool sixel_fits) {
    if (caps.forced == TerminalMode::kitty) {
        if (kitty_fits) return Graphics::kitty;
    } else if (caps.forced == TerminalMode::sixel) {
        if (sixel_fits) return Graphics::sixel;
    } else if (caps.forced == TerminalMode::ascii) {
        return Graphics::ascii;
    } else if (caps.forced == TerminalMode::blocks) {
        return Graphics::blocks;
    } else if (!caps.forced) {
        if (caps.kitty && kitty_fits) return Graphics::kitty;
        if (caps.sixel && sixel_fits) return Graphics::sixel;
    }
    if (!caps.utf8) return Graphics::ascii;
    if (caps.braille_font) return Graphics::braille;
    return caps.half_block_font ? Graphics::blocks : Graphics::ascii;
}

}  // namespace rosette::terminal
