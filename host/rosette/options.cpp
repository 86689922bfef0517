#include "host/rosette/options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>

namespace rosette {

const std::string_view host_usage =
    "usage: rosette [--terminal[=MODE] | --window | --window-id=ID | --root]\n"
    "               [--pixels=CHOICE] [--look=crt]\n"
    "Runs a 1990s PC graphics demo on a model of the PC, in real time: in a\n"
    "window where a desktop is reachable, otherwise in this terminal. Any key\n"
    "ends it; it then prints its one sign-off line on standard output.\n"
    "\n"
    "  --terminal       draw in the terminal, even where a window could open.\n"
    "  --terminal=MODE  and in that mode: kitty, sixel, truecolor, 256, 16,\n"
    "                   ascii or blocks (as ROSETTE_TERMINAL=MODE); blocks is\n"
    "                   half blocks, as on the Linux console (TERM=linux).\n"
    "  --window         draw in a window, or fail if none opens.\n"
    "  --window-id=ID   draw in the X window ID (decimal, or hex after 0x), as a\n"
    "                   screen saver's hack: no key is read, SIGTERM ends it, and\n"
    "                   it prints no sign-off. --window-id ID is the same.\n"
    "  --root           the same in the saver's window (XSCREENSAVER_WINDOW), or\n"
    "                   else in the screen's root window.\n"
    "  --pixels=CHOICE  how the window shows the screen's pixels, centred on black:\n"
    "                   sharp (the default): the 4:3 of the monitors it was made\n"
    "                   for, as large as fits; enlarged by the largest whole number\n"
    "                   that fits, then filtered to that size, so each pixel's edge\n"
    "                   blends over at most one screen pixel.\n"
    "                   whole: every pixel the same whole number of screen pixels\n"
    "                   across and down, as near 4:3 as whole numbers allow.\n"
    "                   square: square pixels, 8:5, as large as fits, as sharp is.\n"
    "  --look=crt       the window as the VGA monitor showed it: each row scanned\n"
    "                   twice, 400 lines with dark gaps between them, a soft spot\n"
    "                   and a gentle glow, no curvature; best 800 screen pixels\n"
    "                   tall or more. --look=plain (the default) shows the pixels.\n"
    "  --help, -h       this text.\n"
    "  --version, -V    the version.\n"
    "\n"
    "environment:\n"
    "  ROSETTE_TERMINAL  the terminal's mode, as --terminal=MODE; an unknown value\n"
    "                    is reported and the terminal decides.\n"
    "  XSCREENSAVER_WINDOW  the window a screen saver gives: drawn in with\n"
    "                    --root, or where no other display is chosen.\n"
    "  NO_COLOR          changes nothing: the picture is its own grey levels and\n"
    "                    nothing else is coloured.\n"
    "\n"
    "exit status: 10 signed off, 255 the sign-off could not be written, 1 no\n"
    "display, 2 bad arguments, 128+N ended by signal N (Ctrl+C: 130), 0 the\n"
    "given window went away\n";

namespace {

std::string mode_list() {
    std::string out;
    for (const auto m : terminal::terminal_mode_names) {
        if (!out.empty()) out += ", ";
        out += m;
    }
    return out;
}

}  // namespace

std::string one_line(std::string_view text, std::size_t max_bytes) {
    std::string out;
    auto append = [&out](std::string_view part) {
        for (const char c : part) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    };
    if (text.size() <= max_bytes) {
        append(text);
        return out;
    }
    // The start and the end, where a message says what it is about and what happened.
    const std::size_t head = max_bytes * 2 / 3, tail = max_bytes - head;
    append(text.substr(0, head));
    out += "[... " + std::to_string(text.size() - head - tail) + " bytes ...]";
    append(text.substr(text.size() - tail));
    return out;
}

std::optional<std::uint32_t> window_id_named(std::string_view text) {
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint32_t id = 0;
    // from_chars takes no sign or prefix of its own: only digits of the base, every one of them.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id, base);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || id == 0) return std::nullopt;
    return id;
}

std::optional<terminal::TerminalMode> terminal_variable_mode(const char* value, std::string& warning) {
    warning.clear();
    if (value == nullptr || *value == '\0') return std::nullopt;
    const std::optional<terminal::TerminalMode> mode = terminal::terminal_mode_named(value);
    if (!mode)
        warning =
            "ROSETTE_TERMINAL=" + quoted(one_line(value, 40)) + " is not a mode (" + mode_list() + "); the terminal decides";
    return mode;
}

std::string terminal_variable_warning(const char* value) {
    std::string warning;
    (void)terminal_variable_mode(value, warning);
    return warning;
}

ParsedOptions<HostOptions> parse_host_options(int argc, const char* const* argv) {
    HostOptions o;
    bool chosen = false;
    auto choose = [&](DisplayChoice d) -> std::string {
        if (chosen && o.display != d) return "--terminal and --window cannot both be given";
        if (d == DisplayChoice::terminal && (o.window_id || o.root))
            return "--terminal and a saver's window cannot both be given";
        chosen = true;
        o.display = d;
        return {};
    };
    // A saver's window is a window, and only one.
    auto into = [&](std::optional<std::uint32_t> id, bool root) -> std::string {
        const bool taken = o.window_id || o.root;
        if (taken && (o.window_id != id || o.root != root)) return "--window-id and --root cannot both be given";
        if (o.display == DisplayChoice::terminal) return "--terminal and a saver's window cannot both be given";
        o.window_id = id;
        o.root = root;
        return {};
    };
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (const auto word = common_word(arg, options_ended)) {
            switch (*word) {
            case CommonWord::help: return HelpWanted{};
            case CommonWord::version: return VersionWanted{};
            case CommonWord::end_of_options: options_ended = true; continue;
            case CommonWord::operand:
                return "unexpected argument " + quoted(one_line(arg, 80)) + ": the program takes none, only these options";
            }
        }
        if (arg == "--window") {
            if (auto why = choose(DisplayChoice::window); !why.empty()) return why;
        } else if (arg == "--terminal" || arg.starts_with("--terminal=")) {
            if (auto why = choose(DisplayChoice::terminal); !why.empty()) return why;
            if (arg != "--terminal") {
                const std::string_view mode = arg.substr(arg.find('=') + 1);
                o.terminal_mode = terminal::terminal_mode_named(mode);
                if (!o.terminal_mode) return "unknown terminal mode " + quoted(one_line(mode, 40)) + " (" + mode_list() + ")";
            }
        } else if (arg == "--window-id" || arg.starts_with("--window-id=")) {
            std::string_view text;
            if (arg != "--window-id") {
                text = arg.substr(arg.find('=') + 1);
            } else if (i + 1 < argc) {
                text = argv[++i];
            } else {
                return std::string{"--window-id needs the window's id: --window-id=0x1a00003"};
            }
            const std::optional<std::uint32_t> id = window_id_named(text);
            if (!id) return "--window-id " + quoted(one_line(text, 40)) + " is not a window id (decimal, or hex after 0x)";
            if (auto why = into(id, false); !why.empty()) return why;
        } else if (arg == "--root") {
            if (auto why = into(std::nullopt, true); !why.empty()) return why;
        } else if (arg.starts_with("--pixels=")) {
            const std::string_view name = arg.substr(arg.find('=') + 1);
            const std::optional<PixelChoice> choice = pixel_choice_named(name);
            if (!choice) return "unknown --pixels choice " + quoted(name) + " (sharp, whole, square)";
            o.pixels = *choice;
        } else if (arg.starts_with("--look=")) {
            const std::string_view name = arg.substr(arg.find('=') + 1);
            const std::optional<Look> look = look_named(name);
            if (!look) return "unknown --look " + quoted(name) + " (plain, crt)";
            o.look = *look;
        } else if (arg == "--look") {
            return std::string{"--look needs a name: --look=crt or --look=plain"};
        } else if (arg == "--pixels") {
            return std::string{"--pixels needs a choice: --pixels=sharp, whole or square"};
        } else {
            return "unknown option " + quoted(one_line(arg, 80));
        }
    }
    return o;
}

}  // namespace rosette
